// morvel_bench [runs [directory]]: times morvel against the cost of its own I/O.
//
// It writes sweep inputs into the directory (default /dev/shm, RAM-backed, so that write-back
// does not blur the figures), then for each case alternates a morvel run with a reference run
// and reports the medians and the median of the pair-by-pair ratios. The reference is
// `cat input > copy` when morvel writes no more than it reads, otherwise
// `head -c N /dev/zero > file` for the N bytes that morvel writes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "sweep.h"
#include "timed_run.h"

namespace {

using morvel::bench::run_timed;
using morvel::bench::timing;

long long file_size(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct bench_case {
  const char* name;
  const char* input;
  int upsample_pct;
  int amplitude;
};

struct outcome {
  bool writes_more = false;  // measured against writing, not against copying
  double ratio = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  std::string directory = argc > 2 ? argv[2] : "/dev/shm";
  directory += "/morvel-bench-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    std::perror("morvel_bench: mkdtemp");
    return 1;
  }
  const std::string morvel = MORVEL_BINARY;
  const long rate = 44100;
  const long long frames = 128LL * 1024 * 1024 / 2;  // 128 MiB of 16-bit samples
  struct input {
    const char* name;
    int bits;
    long long frames;
  };
  const std::vector<input> inputs = {{"in16.wav", 16, frames},
                                     {"in8.wav", 8, frames},
                                     {"in24.wav", 24, frames},
                                     {"short16.wav", 16, 10 * rate}};
  for (const input& in : inputs) {
    if (morvel::bench::write_sweep((directory + "/" + in.name).c_str(), in.bits, rate, in.frames) !=
        0) {
      std::perror(in.name);
      return 1;
    }
  }

  const std::vector<bench_case> cases = {
      {"16-bit P=100 A=24", "in16.wav", 100, 24}, {"16-bit P=1000 A=24", "in16.wav", 1000, 24},
      {"16-bit P=150 A=24", "in16.wav", 150, 24}, {"16-bit P=333 A=24", "in16.wav", 333, 24},
      {"16-bit P=100 A=40", "in16.wav", 100, 40}, {"8-bit P=100 A=24", "in8.wav", 100, 24},
      {"24-bit P=100 A=24", "in24.wav", 100, 24},
  };
  const std::string log = directory + "/stdout.txt";
  std::printf("%d runs each, in %s\n\n", runs, directory.c_str());
  std::printf("%-20s %-10s %10s %12s %7s %10s\n", "case", "reference", "morvel ms", "reference ms",
              "ratio", "peak KiB");
  std::vector<outcome> outcomes;
  long peak_128 = 0;
  for (const bench_case& c : cases) {
    const std::string in = directory + "/" + c.input;
    const std::vector<std::string> args = {morvel, in, "out.dmc", std::to_string(c.upsample_pct),
                                           std::to_string(c.amplitude)};
    run_timed("morvel_bench", args, directory, log);
    const long long written =
        file_size(directory + "/out.dmc") + file_size(directory + "/decomp.wav");
    outcome result;
    result.writes_more = written > file_size(in);
    const std::vector<std::string> reference =
        result.writes_more
            ? std::vector<std::string>{"head", "-c", std::to_string(written), "/dev/zero"}
            : std::vector<std::string>{"cat", in};
    const std::string reference_out = directory + (result.writes_more ? "/zero.bin" : "/copy.wav");
    // Untimed, like the first morvel run, so that every timed run replaces a file of its size.
    run_timed("morvel_bench", reference, directory, reference_out);
    std::vector<double> morvel_times, reference_times, ratios;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
      const timing m = run_timed("morvel_bench", args, directory, log);
      const timing r = run_timed("morvel_bench", reference, directory, reference_out);
      morvel_times.push_back(m.seconds);
      reference_times.push_back(r.seconds);
      ratios.push_back(m.seconds / r.seconds);
      peak = std::max(peak, m.peak_kib);
    }
    unlink(reference_out.c_str());
    result.ratio = median(ratios);
    if (c.upsample_pct == 100 && c.amplitude == 24 && std::string(c.input) == "in16.wav") {
      peak_128 = peak;
    }
    std::printf("%-20s %-10s %10.1f %12.1f %7.2f %10ld\n", c.name,
                result.writes_more ? "write" : "cat", 1e3 * median(morvel_times),
                1e3 * median(reference_times), result.ratio, peak);
    std::fflush(stdout);
    outcomes.push_back(result);
  }

  long peak_short = 0;
  for (int i = 0; i < runs; ++i) {
    peak_short = std::max(
        peak_short,
        run_timed("morvel_bench", {morvel, directory + "/short16.wav", "out.dmc"}, directory, log)
            .peak_kib);
  }
  std::printf(
      "\npeak memory: %ld KiB for 10 s of input, %ld KiB for 128 MiB (difference %ld KiB)\n",
      peak_short, peak_128, peak_128 - peak_short);

  // Targets: 1.6 against cat at P=100, 1.25 against writing at P=1000, every other case within
  // 1.5 times the headline of its own kind of reference, at most 6 MiB of memory (about 1 MiB
  // of it the decoders that libsndfile links) that does not grow by more than 256 KiB with the
  // input.
  const double copy_headline = outcomes[0].ratio;
  const double write_headline = outcomes[1].ratio;
  bool met = copy_headline <= 1.6 && write_headline <= 1.25;
  for (std::size_t i = 2; i < outcomes.size(); ++i) {
    met = met &&
          outcomes[i].ratio <= 1.5 * (outcomes[i].writes_more ? write_headline : copy_headline);
  }
  met = met && peak_128 <= 6144 && peak_128 - peak_short <= 256;
  std::printf("targets %s\n", met ? "met" : "missed");

  for (const char* name :
       {"in16.wav", "in8.wav", "in24.wav", "short16.wav", "out.dmc", "decomp.wav", "stdout.txt"}) {
    unlink((directory + "/" + name).c_str());
  }
  rmdir(directory.c_str());
  return 0;
}
