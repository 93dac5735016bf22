#pragma once

namespace morvel {

struct options;

// One run from the command line: every message and the exit status come from here and from
// the runs it starts.
int run(int argc, char** argv);

// A conversion, and a decoding, of the files that args (after the options) names.
int run_conversion(const options& chosen, int count, char** args);
int run_decoding(const options& chosen, int count, char** args);

}  // namespace morvel
