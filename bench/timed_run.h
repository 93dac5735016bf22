#pragma once

#include <string>
#include <vector>

// Whole runs of a program, timed, for the benchmarks.
namespace morvel::bench {

struct timing {
  double seconds = 0;
  long peak_kib = 0;  // the child's peak resident memory
};

// Seconds on the monotonic clock.
double now();

// Runs args in directory, its standard output into stdout_path ("" throws it away, with its
// standard error), and exits the benchmark named bench when the run fails.
timing run_timed(const char* bench, const std::vector<std::string>& args,
                 const std::string& directory, const std::string& stdout_path = "");

}  // namespace morvel::bench
