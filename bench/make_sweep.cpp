// make_sweep out.wav bits rate frames: writes the sweep that the sample and the benchmark use.
#include <cstdio>
#include <cstdlib>

#include "sweep.h"

int main(int argc, char** argv) {
  const int bits = argc == 5 ? std::atoi(argv[2]) : 0;
  const long rate = argc == 5 ? std::atol(argv[3]) : 0;
  const long long frames = argc == 5 ? std::atoll(argv[4]) : 0;
  if ((bits != 8 && bits != 16 && bits != 24) || rate <= 0 || frames <= 0) {
    std::fputs("usage: make_sweep out.wav bits rate frames (bits 8, 16 or 24)\n", stderr);
    return 1;
  }
  if (morvel::bench::write_sweep(argv[1], bits, rate, frames) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
