#pragma once

#include "morvel/morvel.h"

namespace morvel {

struct options;

// One run from the command line: every message and the exit status come from here and from
// the runs it starts.
int run(int argc, char** argv);

// A conversion, and a decoding, of the files that args (after the options) names, by a
// converter that holds the options' settings.
int run_conversion(morvel_converter* converter, const options& chosen, char** args);
int run_decoding(morvel_converter* converter, int count, char** args);

// morvel plan, from its own arguments: argv[0] is "plan".
int run_plan(int argc, char** argv);
int print_plan_help();

}  // namespace morvel
