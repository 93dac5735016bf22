/*
 * Judges a finished conversion against its plan and aborts through require at the first broken
 * promise. After a success the stream's bits are replayed into counter levels, and these levels
 * are the yardstick for the reported end level, the preview, the plot data and a decoding by a
 * second converter. After a failure the error state must be filled in, and the buffers and results
 * empty. Both checks query the converter that ran the conversion, so they must come before it is
 * reset or freed.
 */
#include "api_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api_client.h"

namespace morvel::fuzz {

// The caller must make sure that at + 4 <= b.size(), as nothing is checked here. The bytes are
// widened to 32 unsigned bits before the shift, so a top byte of 128 or more does not overflow a
// signed int.
std::uint32_t le32_at(const bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

namespace {

// The counter has 64 levels. 4 * level + 128 maps them to 0..252, so a preview sample always fits
// in a byte.
constexpr int level_min = -32;
constexpr int level_max = 31;

// The counter after every bit of a stream, from the start level.
std::vector<int> replay(const bytes& stream, int start_level) {
  std::vector<int> levels;
  int level = start_level;
  for (std::size_t i = 0; i < 8 * stream.size(); ++i) {
    // Bits are taken from the lowest up, and the counter stops at its limits instead of wrapping.
    // From level 31, the byte 0x01 first counts up and stays at 31, then its seven zero bits lead
    // down to 24.
    const bool up = (stream[i / 8] >> (i % 8) & 1) != 0;
    level = up ? std::min(level + 1, level_max) : std::max(level - 1, level_min);
    levels.push_back(level);
  }
  return levels;
}

// An 8-bit mono WAV file of 4 * level + 128 after each bit, whose header counts them when exact.
void require_wave_of_levels(const bytes& wave, const std::vector<int>& levels, bool exact,
                            const char* what) {
  // The size is tested first, so that the compares stay within the 44 bytes of the header.
  require(wave.size() == header_size + levels.size() && std::memcmp(wave.data(), "RIFF", 4) == 0 &&
              std::memcmp(wave.data() + 8, "WAVEfmt ", 8) == 0 &&
              std::memcmp(wave.data() + 36, "data", 4) == 0,
          what);
  // The field at 4 leaves out the file's first 8 bytes, hence 36 more than the samples; the one at
  // 40 is the data chunk's own length.
  require(!exact || (le32_at(wave, 40) == levels.size() && le32_at(wave, 4) == 36 + levels.size()),
          "a header does not count its samples");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    require(wave[header_size + i] == 4 * levels[i] + 128, what);
  }
}

// The stream decoded through the library, from memory and through callbacks.
void require_decodes(const plan& p, const outcome& made, double bit_rate,
                     const std::vector<int>& levels) {
  // The condition is negated as a whole so that a NaN rate returns here too.
  if (!(bit_rate >= 1000 && bit_rate <= 200000)) {
    return;
  }
  morvel_converter* const c = morvel_converter_new();
  require(c != nullptr && morvel_set_double(c, MORVEL_RATE_HZ, bit_rate) == 0 &&
              morvel_set_int(c, MORVEL_START_LEVEL, p.start_level) == 0,
          "a decoder refused the conversion's settings");
  morvel_buffer wave{};
  const int code = morvel_decode_memory(c, made.stream.data(), made.stream.size(), &wave);
  // A stream is arbitrary bits and may happen to open like a sound file; the decoder must then
  // refuse it and leave no buffer.
  if (morvel_sound_file_kind(made.stream.data(), made.stream.size()) != nullptr) {
    require(code == MORVEL_E_NOT_STREAM && wave.data == nullptr,
            "a stream that looks like a sound file was decoded");
  } else {
    require(code == 0, "a stream did not decode");
    const bytes decoded(wave.data, wave.data + wave.size);
    require_wave_of_levels(decoded, levels, true, "a stream decoded to other samples");
    if ((p.flags & entry_decode_callbacks) != 0) {
      require(morvel_reset(c) == 0 && morvel_set_double(c, MORVEL_RATE_HZ, bit_rate) == 0 &&
                  morvel_set_int(c, MORVEL_START_LEVEL, p.start_level) == 0,
              "a reset decoder refused the settings");
      // This client counts its calls from 0, so the plan's write fault may strike here although
      // the conversion itself succeeded. A failed decoding is therefore accepted when k.struck is
      // set.
      client k;
      k.converter = c;
      k.p = &p;
      k.data = made.stream.data();
      k.size = made.stream.size();
      const morvel_input input = input_of(k);
      const morvel_output output = output_of(k);
      const int through = morvel_decode_input(c, &input, &output);
      require(through == 0 || k.struck, "a stream did not decode through callbacks");
      require(through != 0 || k.preview.size() == decoded.size(),
              "a decoding through callbacks has another length");
      // Without a rewrite callback the header cannot be corrected afterwards, so then the length
      // alone is compared.
      require(through != 0 || (p.flags & entry_no_rewrite) != 0 || k.preview == decoded,
              "a decoding through callbacks differs");
    }
  }
  morvel_buffer_free(&wave);
  morvel_converter_free(c);
}

double result(const morvel_converter* c, morvel_result which) {
  double value = 0;
  // Aborts on a missing result, so one that may rightly be absent, such as the loop rate, is asked
  // for with morvel_get_result directly.
  require(morvel_get_result(c, which, &value) == 0, "a result is missing");
  return value;
}

}  // namespace

void require_made(morvel_converter* c, const plan& p, const outcome& made) {
  const std::uint64_t length = made.stream.size();
  require(morvel_stream_bytes(c) == length && result(c, MORVEL_RESULT_STREAM_BYTES) == length,
          "the stream's length is not the one reported");
  const std::vector<int> levels = replay(made.stream, p.start_level);
  // An empty stream never moves the counter, so its end level is the start level.
  const int end = levels.empty() ? p.start_level : levels.back();
  require(result(c, MORVEL_RESULT_END_LEVEL) == end, "the end level is not the one reported");
  require(!p.ends_at_level() || end == p.end_level(), "the stream missed the end level");
  require(!p.loop() || end == p.start_level, "the loop does not end at its start level");
  // A sound without frames makes an empty stream, which no pad completes.
  if (p.pad_block() != 0 && length != 0) {
    // The length must be a multiple of the block plus the extra: block 16 with extra 1 allows 1,
    // 17, 33 and so on. The first test keeps the unsigned subtraction from wrapping.
    require(length >= p.pad_extra() && (length - p.pad_extra()) % p.pad_block() == 0,
            "the stream does not have the pad's form");
  }
  require(p.max_bytes == 0 || length <= p.max_bytes, "the stream passed its cut");
  const double bit_rate = result(c, MORVEL_RESULT_BIT_RATE_HZ);
  require(p.rate == 0 || bit_rate == p.rate, "the bit rate is not the one set");
  double loop_rate = 0;
  require((morvel_get_result(c, MORVEL_RESULT_LOOP_RATE_HZ, &loop_rate) == 0) == p.loop(),
          "the loop's rate is there without a loop, or missing with one");
  // A loop without a pad takes the length of 16 n + 1 bytes, which the chip loops, nearest to
  // the sound's own.
  if (p.loop() && p.pad_block() == 0) {
    // The sound's own length in bytes. 8000 frames at 8000 Hz and a bit rate of 33144 give 4143;
    // (4143 - 1) / 16 = 258.875 rounds to 259, so 4145 bytes are expected. The max keeps a very
    // short sound at 1 byte.
    const double own = result(c, MORVEL_RESULT_FRAMES_READ) * p.rate / morvel_input_rate(c) / 8;
    const double expected = 16 * std::max(0.0, std::round((own - 1) / 16)) + 1;
    require(static_cast<double>(length) == expected, "the loop is not the sound's own length");
  }
  if (p.preview()) {
    require_wave_of_levels(made.preview, levels, made.exact_header,
                           "the preview is not the stream's counter");
  } else {
    require(made.preview.empty(), "a preview was made without one");
  }
  const bool measured = (p.output & (output_measure | output_plot_data)) != 0;
  morvel_quality_figures figures = MORVEL_QUALITY_FIGURES_INIT;
  if (measured) {
    require(morvel_quality(c, &figures) == 0 && figures.lost_share >= 0 &&
                figures.lost_share <= 1 &&
                result(c, MORVEL_RESULT_LOST_SHARE) == figures.lost_share,
            "the measure is missing or out of range");
  } else if (p.rate == 0 || (p.path & path_amplitude_auto) == 0) {
    // The automatic amplitude on the rate path is left out of this branch: there, figures may or
    // may not exist without having been asked for.
    require(morvel_quality(c, &figures) == MORVEL_E_STATE, "figures came without a measure");
  }
  const float* targets = nullptr;
  const signed char* plotted = nullptr;
  // The plot may cover fewer bits than the stream has, so it is compared with the first levels
  // alone.
  const std::size_t bits = morvel_plot_data(c, &targets, &plotted);
  require((p.output & output_plot_data) != 0 || bits == 0, "plot data came without asking");
  require(bits <= levels.size(), "more plot data than bits");
  for (std::size_t i = 0; i < bits; ++i) {
    require(plotted[i] == levels[i] && std::isfinite(targets[i]),
            "the plot data is not the stream's counter");
  }
  if (measured && (p.output & output_svg) != 0) {
    morvel_buffer svg{};
    require(morvel_plot_svg(c, "fuzz & <sound>", &svg) == 0 && svg.size > 0,
            "a measured conversion drew no picture");
    morvel_buffer_free(&svg);
  }
  require(*morvel_made_line(c) != '\0', "a conversion that succeeded says nothing of it");
  // Decoding uses a converter of its own, so the state of c is not disturbed.
  require_decodes(p, made, bit_rate, levels);
}

void require_failed(morvel_converter* c, const outcome& made, const morvel_buffer& stream,
                    const morvel_buffer& preview) {
  require(made.code < 0 && morvel_code_name(made.code) != nullptr, "a failure has no code");
  require(morvel_error_code(c) == made.code, "the error code is not the one returned");
  require(*morvel_error_message(c) != '\0', "a failure has no message");
  // These buffers are handed to the library by the memory entry alone; for the other entries they
  // are still as the caller zeroed them.
  require(
      stream.data == nullptr && stream.size == 0 && preview.data == nullptr && preview.size == 0,
      "a failure left a buffer");
  double value = 0;
  // The stream's length stands for the results here: asking for it must answer that there is no
  // finished conversion.
  require(morvel_get_result(c, MORVEL_RESULT_STREAM_BYTES, &value) == MORVEL_E_STATE &&
              *morvel_made_line(c) == '\0',
          "a failure has results");
}

}  // namespace morvel::fuzz
