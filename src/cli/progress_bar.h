#pragma once

#include <ctime>

#include "morvel/morvel.h"

namespace morvel {

// A bar on the standard error stream for a conversion that runs longer than a second, drawn
// only when that stream is a terminal, and cleared when the work ends.
struct progress_bar {
  timespec start{};
  int shown = -1;  // the percentage drawn last; -1 before the first
};

// Has the converter tell the bar how far it is, when the standard error stream is a terminal
// that carries no output.
void start_progress_bar(progress_bar& bar, morvel_converter* converter, bool stderr_is_output);

// Clears the bar, if it was drawn, so that what follows starts a clean line.
void end_progress_bar(progress_bar& bar);

}  // namespace morvel
