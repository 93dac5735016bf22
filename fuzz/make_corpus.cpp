// make_corpus DIR: writes the fuzz seed corpus, small valid and malformed WAV files, each after
// the three bytes that choose the settings and the block sizes.
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

using namespace morvel::test;

namespace {

// The ramp climbs by 1500 from -30000 and starts over every 40 samples, which keeps it within 16
// bits: sample 39 is 58500 - 30000 = 28500, and sample 40 is -30000 again.
bytes ramp16(int count) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < count; ++i) {
    samples.push_back(static_cast<std::int16_t>(i * 1500 % 60000 - 30000));
  }
  return pcm16(samples);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_corpus DIR\n", stderr);
    return 1;
  }
  const bytes fmt = fmt16(1, 8000, 16);
  // Several seeds share this chunk and fmt, so that a malformed one differs from pcm16 only in the
  // chunk order, the format or an added chunk.
  const bytes data = chunk("data", ramp16(64));
  // fuzz_convert scales the first byte over the upsampling range, adds the second, modulo the
  // count of amplitudes, to the lowest one, and takes the third as the block choice. So {255, 22,
  // 7} gives the highest upsampling, a read block of 7 and encoder blocks of 7 * 97 % 5000 + 1 =
  // 680 samples.
  const std::vector<std::pair<const char*, bytes>> seeds = {
      {"pcm16", cat({{0, 22, 0}, riff({fmt, data})})},
      {"pcm8-p1000",
       cat({{255, 22, 7}, riff({fmt16(1, 8000, 8), chunk("data", bytes(40, 0x90))})})},
      {"pcm24-list", cat({{28, 38, 3},
                          riff({chunk("LIST", {1, 2, 3}), fmt16(1, 22050, 24),
                                chunk("data", bytes(30, 0x7F))})})},
      {"float-extensible", cat({{56, 30, 1},
                                riff({chunk("fmt ", extensible_body(32, 3)),
                                      chunk("data", float32_data({0.5f, -0.25f, 2.0f}))})})},
      {"alaw", cat({{0, 24, 5},
                    riff({chunk("fmt ", fmt_body(6, 1, 8000, 8)),
                          chunk("data", {0xD5, 0x2A, 0x55, 0xAA})})})},
      {"float64", cat({{10, 36, 2},
                       riff({chunk("fmt ", fmt_body(3, 1, 8000, 64)),
                             chunk("data", float64_data({0.1, -0.9}))})})},
      {"cut-short", cat({{0, 24, 0}, riff({fmt, chunk_declaring("data", 100000, ramp16(5))})})},
      // The size a streaming writer leaves: an estimate at 1000 % that no header counts.
      {"streamed-p1000",
       cat({{255, 22, 7},
            riff({fmt16(1, 8000, 8), chunk_declaring("data", 0xFFFFFFFFu, bytes(40, 0x90))})})},
      {"data-before-fmt", cat({{0, 24, 0}, riff({data, fmt})})},
      {"huge-chunk", cat({{0, 24, 0}, riff({fmt, chunk_declaring("LIST", 0xFFFFFFFFu), data})})},
      {"short-fmt", cat({{0, 24, 0}, riff({chunk("fmt ", bytes(14)), data})})},
      {"stereo", cat({{0, 24, 0}, riff({fmt16(2, 8000, 16), data})})},
      {"zero-bits", cat({{0, 24, 0}, riff({chunk("fmt ", fmt_body(1, 1, 8000, 0, 2)), data})})},
  };
  // Names become file names, so two seeds must not share one.
  for (const auto& [name, contents] : seeds) {
    write_file(std::string(argv[1]) + "/" + name, contents);
  }
  return 0;
}
