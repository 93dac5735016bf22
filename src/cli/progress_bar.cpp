/*
 * Draws a bar on the standard error stream from the converter's progress calls. start_progress_bar
 * hands over draw and the bar's address, so the bar must stay in place as long as the converter
 * may call. draw repaints one line, and end_progress_bar blanks it; shown tells both what is on
 * the screen.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace morvel {
namespace {

constexpr int bar_width = 40;
constexpr double quiet_seconds = 1;

double seconds_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanoseconds' difference may be negative and still adds up: from 1.9 s to 3.1 s it is 2 -
  // 0.8 = 1.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Draws the bar; the command line never cancels, so it always goes on.
int draw(void* client, double done) {
  progress_bar& bar = *static_cast<progress_bar*>(client);
  const int percent = static_cast<int>(done * 100);
  if (done >= 1) {
    end_progress_bar(bar);
    return 0;
  }
  if (percent == bar.shown || seconds_since(bar.start) < quiet_seconds) {
    return 0;
  }
  bar.shown = percent;
  char line[bar_width + 16];
  // Rounded down: 37 percent gives 37 * 40 / 100 = 14 marks and 26 dots.
  const int filled = percent * bar_width / 100;
  int at = std::snprintf(line, sizeof line, "\r[");
  for (int i = 0; i < bar_width; ++i) {
    line[at++] = i < filled ? '#' : '.';
  }
  std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "] %3d%%", percent);
  std::fputs(line, stderr);
  std::fflush(stderr);
  return 0;
}

}  // namespace

void start_progress_bar(progress_bar& bar, morvel_converter* converter, bool stderr_is_output) {
  if (stderr_is_output || isatty(STDERR_FILENO) == 0) {
    return;
  }
  clock_gettime(CLOCK_MONOTONIC, &bar.start);
  static_cast<void>(morvel_set_progress(converter, draw, &bar));
}

void end_progress_bar(progress_bar& bar) {
  if (bar.shown < 0) {
    return;
  }
  bar.shown = -1;
  // The drawn line is 47 columns wide, the bar's 40 and 7 around them, so 48 spaces cover it.
  std::fprintf(stderr, "\r%*s\r", bar_width + 8, "");
  std::fflush(stderr);
}

}  // namespace morvel
