/*
 * Brings a sound file into memory as one channel of floats and makes it ready for encoding.
 * read_sound has the converter open and decode the file, trim_silence cuts the quiet ends in
 * place, and float_wave writes the samples out as a WAV image, so that later conversions start
 * from the trimmed samples instead of the file.
 */
#include "plan/sound_reading.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "lib/converter.h"
#include "lib/input_reading.h"
#include "plan/converter_rules.h"
#include "wave/little_endian.h"
#include "wave/silence.h"
#include "wave/wave_header.h"

namespace morvel {

namespace {

constexpr std::size_t read_frames = 4096;
constexpr std::uint8_t ieee_float_tag = 3;

struct converter_deleter {
  void operator()(morvel_converter* c) const { morvel_converter_free(c); }
};

}  // namespace

int read_sound(const void* file, std::size_t size, const std::string& name, sound_samples& sound,
               std::string& message) {
  const std::unique_ptr<morvel_converter, converter_deleter> owned(morvel_converter_new());
  morvel_converter* const c = owned.get();
  if (c == nullptr) {
    message = morvel_code_heading(MORVEL_E_MEMORY);
    return MORVEL_E_MEMORY;
  }
  // The loop below takes one value a frame, which relies on the channels being mixed.
  static_cast<void>(morvel_set_int(c, MORVEL_MIX, 1));
  static_cast<void>(morvel_set_input_name(c, name.c_str()));
  int code = morvel_open_memory(c, file, size);
  if (code == MORVEL_OK) {
    code = guarded(*c, [&]() -> int {
      sound.samples.clear();
      read_input_blocks(*c, read_frames, true, [&](const input_block& block) {
        for (std::size_t i = 0; i < block.samples.count; ++i) {
          // A block holds floats or 16-bit samples; dividing by 32768 takes -32768 to -1.0 and
          // 16384 to 0.5.
          sound.samples.push_back(block.samples.f32 != nullptr
                                      ? block.samples.f32[i]
                                      : static_cast<float>(block.samples.s16[i]) / 32768.0f);
        }
      });
      // The reading loop returns nothing, so a failure is asked for afterwards; otherwise half a
      // sound would pass for a whole one.
      return input_read_failed(*c) ? fail(*c, MORVEL_E_READ_INPUT, read_failure_text(*c))
                                   : MORVEL_OK;
    });
  }
  if (code != MORVEL_OK) {
    message = converter_failure(*c);
    return code;
  }
  sound.rate = static_cast<std::uint32_t>(std::lround(c->input_rate));
  return MORVEL_OK;
}

void trim_silence(std::vector<float>& samples) {
  const auto loud = [](float value) { return is_loud(value); };
  std::size_t first = 0;
  while (first < samples.size() && !loud(samples[first])) {
    ++first;
  }
  std::size_t end = samples.size();
  // Stopping at first keeps the scans from crossing when nothing is loud.
  while (end > first && !loud(samples[end - 1])) {
    --end;
  }
  if (first == end) {
    // A silent sound keeps one sample, so that it still makes a stream.
    end = std::min(first + 1, samples.size());
    // With nothing loud, first and end both equal the size, so the last sample is the one kept; an
    // empty sound stays empty.
    first = end == 0 ? 0 : end - 1;
  }
  // The tail goes first, since erasing the front would shift the index in end.
  samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(end), samples.end());
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(first));
}

std::vector<std::uint8_t> float_wave(const sound_samples& sound) {
  wave_header header;
  build_wave_header(header, {static_cast<std::uint32_t>(sound.samples.size()), sound.rate, 4, 1});
  // Byte 20 is the low byte of the WAV format tag; without the float tag the 4-byte samples would
  // be read as integers.
  header[20] = ieee_float_tag;
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.resize(header.size() + 4 * sound.samples.size());
  for (std::size_t i = 0; i < sound.samples.size(); ++i) {
    std::uint32_t bits = 0;
    // Copies the float's bits unchanged into an integer, which put_le32 can then write in
    // little-endian order.
    std::memcpy(&bits, &sound.samples[i], 4);
    put_le32(&file[header.size() + 4 * i], bits);
  }
  return file;
}

}  // namespace morvel
