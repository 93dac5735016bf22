#pragma once

#include "io/output_file.h"

// The picture of --plot, a file beside the conversion's outputs.
namespace morvel {

// Refuses a plot path that names the input or one of the outputs, with the message that says
// which; returns 1 then, else 0.
int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path);

// Opens the plot's file before any output is emptied, refused as check_plot_path refuses it,
// when it cannot be written, when the file that it names now is the input or an output (the
// standard output included), or when another conversion holds it. A temporary that it made is
// guarded, and removed by the caller after a refusal. Returns the exit status, after the
// message of a refusal.
int open_plot_file(output_file& plot, int input_fd, const char* plot_path, const char* stream_path,
                   const char* preview_path);

// The heading of the plot's failures.
constexpr const char* plot_failure = "couldn't write to plot file\n";

// Writes the SVG text to the plot's file and closes it; commit_output puts it in place with the
// other outputs. Returns the exit status, after the message of a failure.
int write_plot_file(output_file& plot, const unsigned char* svg, unsigned long size);

}  // namespace morvel
