#pragma once

#include <cstdio>
#include <string>

#include "io/file_identity.h"

// Every text that morvel prints, and the helpers that print them.
namespace morvel {

constexpr const char* usage_text =
    "morvel by Orrisk: compresses pcm wav file to vesk\n"
    "usage: morvel infile outfile [upsample_pct [amplitude]]\n"
    "example: morvel song.wav song.dmc 100 24\n";

constexpr const char* read_failure = "couldn't read wave file\n";
constexpr const char* stream_failure = "couldn't write to dmc file\n";
constexpr const char* preview_failure = "couldn't write to output wave file\n";

// A message, then the system's reason prefixed with the file's path, as perror has it.
// Returns the exit status of a failure.
int report(const char* message, const char* path, int error);

// "same file as the ..." for the clash, under the message of the output that clashes.
int report_clash(file_clash clash, const char* stream_path, const char* preview_path);

int report_in_use(const char* preview_path);

// A mistake on the command line: one line that names it, then the usage.
int report_usage_error(const std::string& line);

void print_help(std::FILE* to);
void print_version(std::FILE* to);

}  // namespace morvel
