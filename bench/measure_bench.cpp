// measure_bench [runs [directory]]: times the quality measure and the automatic gain against the
// plain rate path, as whole morvel runs.
//
// It writes 120 s of a loud sweep, speech-like pulses and noise bursts at 44.1 kHz as WAV files
// into a fresh folder (default /dev/shm, RAM-backed), runs morvel on each with --rate 33144,
// --plot, -a auto, -q and -q -a auto, and reports the best of the runs (3 by default), each
// setting's time against the run without the measure, and the peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "sounds.h"
#include "timed_run.h"

namespace {

using morvel::bench::run_timed;
using morvel::bench::timing;

constexpr int input_rate = 44100;
constexpr double seconds = 120;

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// Writes a mono 16-bit WAV file of the samples at the input rate; false when it fails.
bool write_wave(const std::string& path, const std::vector<std::int16_t>& samples) {
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> out;
  const auto put_text = [&out](const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
      out.push_back(static_cast<std::uint8_t>(*c));
    }
  };
  put_text("RIFF");
  put_le(out, 36 + data, 4);
  put_text("WAVEfmt ");
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, input_rate, 4);
  put_le(out, 2 * input_rate, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  put_text("data");
  put_le(out, data, 4);
  for (const std::int16_t sample : samples) {
    put_le(out, static_cast<std::uint16_t>(sample), 2);
  }
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

struct setting {
  const char* name;
  std::vector<std::string> options;
  int against;  // the setting whose time this one's is measured against
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string directory = argc > 2 ? argv[2] : "/dev/shm";
  directory += "/morvel-measure-bench-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    std::perror("measure_bench: mkdtemp");
    return 1;
  }
  // Each input is made and written by a child of its own, since a child's peak memory counts
  // the pages that it shares with this process when it starts.
  const std::vector<const char*> inputs = {"sweep.wav", "speech.wav", "bursts.wav"};
  for (const char* name : inputs) {
    const pid_t child = fork();
    if (child == 0) {
      using namespace morvel::bench;
      const std::string kind = name;
      const bool written = write_wave(
          directory + "/" + name, kind == "sweep.wav"    ? make_loud_sweep(input_rate, seconds)
                                  : kind == "speech.wav" ? make_speech_like(input_rate, seconds)
                                                         : make_noise_bursts(input_rate, seconds));
      _exit(written ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "measure_bench: couldn't write %s\n", name);
      return 1;
    }
  }
  const std::vector<setting> settings = {
      {"--rate 33144", {}, 0, 0},
      {"--plot", {"--plot", "out.svg"}, 0, 3},
      {"-a auto", {"-a", "auto"}, 0, 8},
      {"-q", {"-q"}, 3, 0},
      {"-q -a auto", {"-q", "-a", "auto"}, 3, 8},
  };
  const std::string morvel = MORVEL_BINARY;
  std::printf("120 s at 44.1 kHz to 33144 Hz, best of %d, in %s\n\n", runs, directory.c_str());
  std::printf("%-11s %-13s %9s %7s %7s %10s\n", "input", "run", "time s", "ratio", "target",
              "peak KiB");
  bool met = true;
  long peak = 0;
  for (const char* name : inputs) {
    std::vector<double> best(settings.size(), 1e9);
    for (std::size_t s = 0; s < settings.size(); ++s) {
      std::vector<std::string> args = {morvel, "--rate", "33144"};
      args.insert(args.end(), settings[s].options.begin(), settings[s].options.end());
      args.insert(args.end(), {name, "out.dmc"});
      long setting_peak = 0;
      for (int r = 0; r < runs; ++r) {
        const timing t = run_timed("measure_bench", args, directory);
        best[s] = std::min(best[s], t.seconds);
        setting_peak = std::max(setting_peak, t.peak_kib);
      }
      peak = std::max(peak, setting_peak);
      const double ratio = best[s] / best[static_cast<std::size_t>(settings[s].against)];
      const bool timed = settings[s].target > 0;
      met = met && (!timed || ratio <= settings[s].target);
      char target[16] = "";
      if (timed) {
        std::snprintf(target, sizeof target, "%.0fx", settings[s].target);
      }
      std::printf("%-11s %-13s %9.3f %6.2fx %7s %10ld\n", s == 0 ? name : "", settings[s].name,
                  best[s], ratio, target, setting_peak);
      std::fflush(stdout);
    }
  }
  met = met && peak <= 16 * 1024;
  std::printf("\nratios: --plot and -a auto against --rate 33144, -q -a auto against -q\n");
  std::printf("peak memory %ld KiB (target 16384)\ntargets %s\n", peak, met ? "met" : "missed");
  for (const char* name :
       {"sweep.wav", "speech.wav", "bursts.wav", "out.dmc", "out.svg", "decomp.wav"}) {
    unlink((directory + "/" + name).c_str());
  }
  rmdir(directory.c_str());
  return 0;
}
