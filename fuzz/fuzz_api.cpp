// Fuzz target over the public API: the first bytes (api_controls.h) choose the options, the entry
// (a file in memory, the same file through callbacks that read in pieces, or its samples pushed
// as frames) and a fault; the rest is the sound. Every conversion is also made from memory, of
// the file itself or of a WAV file of the pushed samples, which the entry must match. Then:
//   - a failure is a negative code that morvel_error_code repeats, with a message, and leaves
//     empty buffers and no results;
//   - a stream replays to its preview, whose header counts it, ends at the end level (at the start
//     level for a loop), keeps the pad's form and the cut, and decodes to the same samples;
//   - a refused option is left as it was, a call from a callback changes nothing, the progress
//     only grows, and a fault or a cancel is reported as its own code.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api_controls.h"
#include "morvel/morvel.h"
#include "sound_memory.h"
#include "test_support.h"

namespace {

using morvel::test::bytes;
using namespace morvel::fuzz;

constexpr int level_min = -32;
constexpr int level_max = 31;
constexpr std::size_t header_size = 44;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_api: %s\n", what);
    std::abort();
  }
}

// What the controls choose.
struct plan {
  unsigned entry = entry_memory;
  std::uint8_t flags = 0;
  std::uint8_t rate_choice = 0;
  double rate = 0;  // the bit rate, once the input's rate is known
  std::uint8_t path = 0;
  int min_peak = 0;  // 0: not set
  std::uint8_t amplitude = 0;
  int start_level = 0;
  std::uint8_t end = 0;
  std::uint8_t loudness = 0;
  std::uint8_t pad = 0;
  std::uint64_t max_bytes = 0;
  std::uint8_t output = 0;
  std::size_t piece = 0;
  unsigned fault = fault_none;
  unsigned fault_at = 0;
  unsigned channels = 1;
  bool broken_pledge = false;
  double frame_rate = 8000;
  std::uint8_t probe = 0;

  bool pushed() const { return entry == entry_push_s16 || entry == entry_push_float; }
  bool preview() const { return (output & output_no_preview) == 0; }
  bool loop() const { return (end & loop_flag) != 0; }
  bool ends_at_level() const { return (end & end_level_flag) != 0; }
  int end_level() const { return (end & 63) - 32; }
  std::uint64_t pad_block() const { return pad_blocks[pad & 7]; }
  std::uint64_t pad_extra() const { return pad >> 3; }
};

plan read_plan(const std::uint8_t* controls) {
  plan p;
  p.entry = controls[entry_control] & entry_mask;
  p.flags = controls[entry_control];
  p.rate_choice = controls[rate_control];
  p.path = controls[path_control];
  p.min_peak = p.path >> 2 & 31;
  p.amplitude = controls[amplitude_control];
  p.start_level = controls[start_control] % 64 - 32;
  p.end = controls[end_control];
  p.loudness = controls[loudness_control];
  p.pad = controls[pad_control];
  const unsigned cut = controls[max_bytes_control];
  p.max_bytes = cut < 128 ? cut : (cut - 127) * 64u;
  p.output = controls[output_control];
  p.piece = controls[piece_control];
  p.fault = controls[fault_control] & 3;
  p.fault_at = controls[fault_control] >> 2;
  const unsigned frames = controls[frames_control];
  p.channels = (frames & 3) == 3 ? 1 : 1 + (frames & 3);
  p.broken_pledge = (frames & 3) == 3;
  p.frame_rate = frame_rates[(frames >> 2) % 8];
  p.probe = controls[probe_control];
  return p;
}

// The rate path's bit rate, from the rate that the input declares (or 16 kHz when it declares
// none); 0 for the exact path.
double bit_rate_of(std::uint8_t choice, double input_rate) {
  if (choice == 0) {
    return 0;
  }
  if (choice >= 128) {
    return rate_table[(choice - 128) % 8];
  }
  const double rate = (input_rate > 0 ? input_rate : 16000) * choice / 32;
  return std::clamp(std::round(rate * 8) / 8, 1000.0, 200000.0);
}

// Sets an option as the plan's style says, and requires that the value is taken.
void set_option(morvel_converter* c, const plan& p, morvel_option option, double value) {
  double range_min = 0;
  double range_max = 0;
  double default_value = 0;
  require(morvel_option_range(option, &range_min, &range_max) == 0 &&
              morvel_option_default(option, &default_value) == 0 &&
              (value == default_value || (value >= range_min && value <= range_max)),
          "the plan left an option's range");
  const bool whole = value == std::floor(value);
  int code = 0;
  double expected = value;
  if ((p.output & output_by_text) != 0) {
    char text[64];
    if (whole) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
      std::snprintf(text, sizeof text, "%.4f", value);
      expected = std::strtod(text, nullptr);
    }
    // A rate may be given in kilohertz, its point moved three places.
    if (option == MORVEL_RATE_HZ && whole) {
      std::snprintf(text, sizeof text, "%.3fk", value / 1000);
    }
    code = morvel_set_string(c, option, text);
  } else if ((p.output & output_by_double) != 0 || !whole) {
    code = morvel_set_double(c, option, value);
  } else {
    code = morvel_set_int(c, option, static_cast<long long>(value));
  }
  double now = 0;
  require(code == 0 && morvel_get_double(c, option, &now) == 0 && now == expected,
          "an option in its range was not taken");
}

// An option set out of its range is refused and left as it was.
void probe_refusal(morvel_converter* c, std::uint8_t choice) {
  int count = 0;
  while (morvel_option_name(static_cast<morvel_option>(count + 1)) != nullptr) {
    ++count;
  }
  const auto option = static_cast<morvel_option>(1 + choice % count);
  require(morvel_option_by_name(morvel_option_name(option)) == option,
          "an option's name gives another option");
  double range_min = 0;
  double range_max = 0;
  double before = 0;
  double after = 0;
  require(morvel_get_double(c, option, &before) == 0, "an option cannot be read");
  if (morvel_option_range(option, &range_min, &range_max) != 0) {
    require(option == MORVEL_PAD && morvel_set_string(c, option, "0+1") == MORVEL_E_SETTING,
            "the pad took a block of 0");
  } else {
    const int code = (choice & 128) != 0
                         ? morvel_set_double(c, option, std::nan(""))
                         : morvel_set_int(c, option, static_cast<long long>(range_min - 100));
    require(code == MORVEL_E_SETTING && morvel_error_code(c) == code &&
                morvel_error_option(c) == option && *morvel_error_message(c) != '\0',
            "a value out of range was not refused");
  }
  require(morvel_get_double(c, option, &after) == 0 && after == before,
          "a refused value changed the option");
}

void set_options(morvel_converter* c, const plan& p) {
  probe_refusal(c, p.probe);
  if (p.rate == 0) {
    set_option(c, p, MORVEL_UPSAMPLE_PCT, 100 + p.path * 900 / 255);
    set_option(c, p, MORVEL_AMPLITUDE, 2 + p.amplitude % 39);
  } else {
    set_option(c, p, MORVEL_RATE_HZ, p.rate);
    set_option(c, p, MORVEL_AMPLITUDE, 2 + std::round(p.amplitude * 38.0 / 255 * 8) / 8);
    set_option(c, p, MORVEL_QUALITY, p.path & path_quality);
    if ((p.path & path_amplitude_auto) != 0) {
      set_option(c, p, MORVEL_AMPLITUDE_AUTO, 1);
    }
    // Without the automatic amplitude, only the highest min peak is set, which is refused.
    if (p.min_peak != 0 && ((p.path & path_amplitude_auto) != 0 || p.min_peak == 31)) {
      set_option(c, p, MORVEL_MIN_PEAK, p.min_peak);
    }
  }
  set_option(c, p, MORVEL_START_LEVEL, p.start_level);
  if (p.ends_at_level()) {
    set_option(c, p, MORVEL_END_LEVEL, p.end_level());
  }
  set_option(c, p, MORVEL_LOOP, p.loop() ? 1 : 0);
  if ((p.loudness >> 6 & loudness_gain) != 0) {
    set_option(c, p, MORVEL_GAIN_DB, ((p.loudness & 63) - 32) * 1.5);
  }
  if ((p.loudness >> 6 & loudness_normalize) != 0) {
    set_option(c, p, MORVEL_NORMALIZE, 1 + (p.loudness & 63) % 31);
  }
  if (p.pad_block() != 0 && (p.output & output_by_text) != 0) {
    const std::string pad = std::to_string(p.pad_block()) + "+" + std::to_string(p.pad_extra());
    require(morvel_set_string(c, MORVEL_PAD, pad.c_str()) == 0, "the pad was not taken");
  } else {
    set_option(c, p, MORVEL_PAD_BLOCK, static_cast<double>(p.pad_block()));
    set_option(c, p, MORVEL_PAD_EXTRA, static_cast<double>(p.pad_extra()));
  }
  set_option(c, p, MORVEL_MAX_BYTES, static_cast<double>(p.max_bytes));
  set_option(c, p, MORVEL_PREVIEW, p.preview() ? 1 : 0);
  set_option(c, p, MORVEL_MEASURE, p.output & output_measure);
  set_option(c, p, MORVEL_PLOT_DATA, (p.output & output_plot_data) != 0 ? 1 : 0);
  set_option(c, p, MORVEL_MIX, (p.output & output_mix) != 0 ? 1 : 0);
  if (p.pushed() && (p.output & output_resampled) != 0) {
    set_option(c, p, MORVEL_RESAMPLED_FROM_HZ, p.frame_rate);
  }
}

// The caller's side of every callback: the input in pieces, the outputs, the progress, and the
// fault that the plan strikes.
struct client {
  morvel_converter* converter = nullptr;
  const plan* p = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  bytes stream;
  bytes preview;
  unsigned calls = 0;  // of the callback that the fault strikes
  bool struck = false;
  int struck_code = 0;  // the failure that the fault must cause
  bool reentered = false;
  std::vector<double> progress;
};

client& of(void* context) {
  return *static_cast<client*>(context);
}

// A call into the converter from its own callback is refused and changes nothing.
void try_reentering(client& k) {
  if (k.reentered) {
    return;
  }
  k.reentered = true;
  double before = 0;
  double after = 0;
  require(morvel_get_double(k.converter, MORVEL_GAIN_DB, &before) == 0, "a getter failed");
  const int code = morvel_error_code(k.converter);
  require(morvel_set_int(k.converter, MORVEL_GAIN_DB, 6) == MORVEL_E_STATE &&
              morvel_reset(k.converter) == MORVEL_E_STATE &&
              morvel_finish(k.converter) == MORVEL_E_STATE,
          "a call from a callback was not refused");
  require(morvel_get_double(k.converter, MORVEL_GAIN_DB, &after) == 0 && after == before &&
              morvel_error_code(k.converter) == code,
          "a call from a callback changed the converter");
}

bool strikes(client& k, unsigned fault) {
  if (k.p->fault != fault || k.calls++ != k.p->fault_at) {
    return false;
  }
  k.struck = true;
  k.struck_code = fault == fault_stream    ? MORVEL_E_WRITE_STREAM
                  : fault == fault_preview ? MORVEL_E_WRITE_PREVIEW
                                           : MORVEL_E_CANCELLED;
  return true;
}

// The most stream bytes that the callbacks take: a full disk, past which a runaway decoding
// fails rather than runs out of time.
constexpr std::size_t stream_most = std::size_t{1} << 20;

int read_piece(void* context, unsigned char* dest, size_t count, size_t* got) {
  client& k = of(context);
  std::size_t n = std::min(count, k.size - k.at);
  if (k.p->piece != 0) {
    n = std::min(n, k.p->piece);
  }
  if (n != 0) {
    std::memcpy(dest, k.data + k.at, n);
  }
  k.at += n;
  *got = n;
  return 0;
}

int skip_forward(void* context, unsigned long long count) {
  client& k = of(context);
  if ((k.p->flags & entry_skip_refused) != 0) {
    return ESPIPE;
  }
  k.at += static_cast<std::size_t>(std::min<unsigned long long>(count, k.size - k.at));
  return 0;
}

int rewind_input(void* context) {
  of(context).at = 0;
  return 0;
}

int write_stream(void* context, const unsigned char* data, size_t count) {
  client& k = of(context);
  try_reentering(k);
  if (strikes(k, fault_stream)) {
    return EIO;
  }
  if (count > stream_most - k.stream.size()) {
    k.struck = true;
    k.struck_code = MORVEL_E_WRITE_STREAM;
    return ENOSPC;
  }
  k.stream.insert(k.stream.end(), data, data + count);
  return 0;
}

int write_preview(void* context, const unsigned char* data, size_t count) {
  client& k = of(context);
  if (strikes(k, fault_preview)) {
    return EIO;
  }
  k.preview.insert(k.preview.end(), data, data + count);
  return 0;
}

int rewrite_preview(void* context, unsigned long long offset, const unsigned char* data,
                    size_t count) {
  client& k = of(context);
  require(offset <= k.preview.size() && count <= k.preview.size() - offset,
          "the preview was rewritten past what was written");
  std::copy(data, data + count, k.preview.begin() + static_cast<std::ptrdiff_t>(offset));
  return 0;
}

int tell_progress(void* context, double done) {
  client& k = of(context);
  require(done >= 0 && done <= 1 && (k.progress.empty() || done >= k.progress.back()),
          "the progress went back or out of 0..1");
  k.progress.push_back(done);
  return strikes(k, fault_cancel) ? 1 : 0;
}

morvel_input input_of(client& k) {
  morvel_input input = MORVEL_INPUT_INIT;
  input.client = &k;
  input.read = read_piece;
  input.skip = (k.p->flags & entry_no_skip) != 0 ? nullptr : skip_forward;
  input.rewind = (k.p->flags & entry_no_rewind) != 0 ? nullptr : rewind_input;
  input.length = (k.p->flags & entry_length_unknown) != 0 ? MORVEL_LENGTH_UNKNOWN : k.size;
  return input;
}

morvel_output output_of(client& k) {
  morvel_output output = MORVEL_OUTPUT_INIT;
  output.client = &k;
  output.write_stream = write_stream;
  output.write_preview = write_preview;
  output.rewrite_preview = (k.p->flags & entry_no_rewrite) != 0 ? nullptr : rewrite_preview;
  return output;
}

// What a conversion made.
struct outcome {
  int code = 0;
  bytes stream;
  bytes preview;
  // The preview's header was made exact. The exact path's counts the sound's bits as a WAV file
  // of its samples declares them, without the pad, the walk to the end level or a cut.
  bool exact_header = true;
  bool struck = false;  // the plan's fault struck
};

// The counter after every bit of a stream, from the start level.
std::vector<int> replay(const bytes& stream, int start_level) {
  std::vector<int> levels;
  int level = start_level;
  for (std::size_t i = 0; i < 8 * stream.size(); ++i) {
    const bool up = (stream[i / 8] >> (i % 8) & 1) != 0;
    level = up ? std::min(level + 1, level_max) : std::max(level - 1, level_min);
    levels.push_back(level);
  }
  return levels;
}

std::uint32_t le32_at(const bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// An 8-bit mono WAV file of 4 * level + 128 after each bit, whose header counts them when exact.
void require_wave_of_levels(const bytes& wave, const std::vector<int>& levels, bool exact,
                            const char* what) {
  require(wave.size() == header_size + levels.size() && std::memcmp(wave.data(), "RIFF", 4) == 0 &&
              std::memcmp(wave.data() + 8, "WAVEfmt ", 8) == 0 &&
              std::memcmp(wave.data() + 36, "data", 4) == 0,
          what);
  require(!exact || (le32_at(wave, 40) == levels.size() && le32_at(wave, 4) == 36 + levels.size()),
          "a header does not count its samples");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    require(wave[header_size + i] == 4 * levels[i] + 128, what);
  }
}

// The stream decoded through the library, from memory and through callbacks.
void require_decodes(const plan& p, const outcome& made, double bit_rate,
                     const std::vector<int>& levels) {
  if (!(bit_rate >= 1000 && bit_rate <= 200000)) {
    return;
  }
  morvel_converter* const c = morvel_converter_new();
  require(c != nullptr && morvel_set_double(c, MORVEL_RATE_HZ, bit_rate) == 0 &&
              morvel_set_int(c, MORVEL_START_LEVEL, p.start_level) == 0,
          "a decoder refused the conversion's settings");
  morvel_buffer wave{};
  const int code = morvel_decode_memory(c, made.stream.data(), made.stream.size(), &wave);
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
      require(through != 0 || (p.flags & entry_no_rewrite) != 0 || k.preview == decoded,
              "a decoding through callbacks differs");
    }
  }
  morvel_buffer_free(&wave);
  morvel_converter_free(c);
}

double result(const morvel_converter* c, morvel_result which) {
  double value = 0;
  require(morvel_get_result(c, which, &value) == 0, "a result is missing");
  return value;
}

// What the library promises of a conversion that succeeded.
void require_made(morvel_converter* c, const plan& p, const outcome& made) {
  const std::uint64_t length = made.stream.size();
  require(morvel_stream_bytes(c) == length && result(c, MORVEL_RESULT_STREAM_BYTES) == length,
          "the stream's length is not the one reported");
  const std::vector<int> levels = replay(made.stream, p.start_level);
  const int end = levels.empty() ? p.start_level : levels.back();
  require(result(c, MORVEL_RESULT_END_LEVEL) == end, "the end level is not the one reported");
  require(!p.ends_at_level() || end == p.end_level(), "the stream missed the end level");
  require(!p.loop() || end == p.start_level, "the loop does not end at its start level");
  // A sound without frames makes an empty stream, which no pad completes.
  if (p.pad_block() != 0 && length != 0) {
    require(length >= p.pad_extra() && (length - p.pad_extra()) % p.pad_block() == 0,
            "the stream does not have the pad's form");
  }
  require(p.max_bytes == 0 || length <= p.max_bytes, "the stream passed its cut");
  const double bit_rate = result(c, MORVEL_RESULT_BIT_RATE_HZ);
  require(p.rate == 0 || bit_rate == p.rate, "the bit rate is not the one set");
  double loop_rate = 0;
  require((morvel_get_result(c, MORVEL_RESULT_LOOP_RATE_HZ, &loop_rate) == 0) == p.loop(),
          "the loop's rate is there without a loop, or missing with one");
  // A loop without a pad takes the whole bytes nearest to the sound's own length.
  if (p.loop() && p.pad_block() == 0) {
    const double own = result(c, MORVEL_RESULT_FRAMES_READ) * p.rate / morvel_input_rate(c) / 8;
    require(static_cast<double>(length) == std::max(1.0, std::round(own)),
            "the loop is not the sound's own length");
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
    require(morvel_quality(c, &figures) == MORVEL_E_STATE, "figures came without a measure");
  }
  const float* targets = nullptr;
  const signed char* plotted = nullptr;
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
  require_decodes(p, made, bit_rate, levels);
}

// What the library promises of a conversion that failed.
void require_failed(morvel_converter* c, const outcome& made, const morvel_buffer& stream,
                    const morvel_buffer& preview) {
  require(made.code < 0 && morvel_code_name(made.code) != nullptr, "a failure has no code");
  require(morvel_error_code(c) == made.code, "the error code is not the one returned");
  require(*morvel_error_message(c) != '\0', "a failure has no message");
  require(
      stream.data == nullptr && stream.size == 0 && preview.data == nullptr && preview.size == 0,
      "a failure left a buffer");
  double value = 0;
  require(morvel_get_result(c, MORVEL_RESULT_STREAM_BYTES, &value) == MORVEL_E_STATE &&
              *morvel_made_line(c) == '\0',
          "a failure has results");
}

// A WAV file of pushed samples: 16-bit PCM, or 32-bit floats.
bytes wave_of_frames(const plan& p, const std::uint8_t* data, std::size_t size) {
  using namespace morvel::test;
  const auto rate = static_cast<std::uint32_t>(p.frame_rate);
  const bool floats = p.entry == entry_push_float;
  const auto channels = static_cast<std::uint16_t>(p.channels);
  const std::size_t frame_bytes = (floats ? 4 : 2) * p.channels;
  return riff({chunk("fmt ", fmt_body(floats ? 3 : 1, channels, rate, floats ? 32 : 16)),
               chunk("data", bytes(data, data + size / frame_bytes * frame_bytes))});
}

outcome convert(const plan& p, const std::uint8_t* data, std::size_t size, unsigned entry) {
  morvel_converter* const c = morvel_converter_new();
  require(c != nullptr, "no converter");
  set_options(c, p);
  const int usage = morvel_check_options(c, 0);
  client k;
  k.converter = c;
  k.p = &p;
  k.data = data;
  k.size = size;
  require(morvel_set_progress(c, tell_progress, &k) == 0, "the progress was not taken");
  const morvel_output output = output_of(k);
  outcome made;
  morvel_buffer stream{};
  morvel_buffer preview{};
  if (entry == entry_memory) {
    made.code = morvel_convert_memory(c, data, size, &stream, p.preview() ? &preview : nullptr);
    made.stream.assign(stream.data, stream.data + stream.size);
    made.preview.assign(preview.data, preview.data + preview.size);
  } else if (entry == entry_callbacks) {
    const morvel_input input = input_of(k);
    made.code = morvel_open_input(c, &input);
    if (made.code == 0) {
      made.code = morvel_convert_input(c, &output);
    }
  } else {
    const bool floats = entry == entry_push_float;
    const std::size_t frame_bytes = (floats ? sizeof(float) : sizeof(short)) * p.channels;
    const std::size_t frames = size / frame_bytes;
    std::vector<short> s16(frames * p.channels);
    std::vector<float> f32(floats ? frames * p.channels : 0);
    if (floats && !f32.empty()) {
      std::memcpy(f32.data(), data, f32.size() * sizeof(float));
    } else {
      for (std::size_t i = 0; i < s16.size(); ++i) {
        s16[i] = static_cast<short>(((data[2 * i] | data[2 * i + 1] << 8) ^ 0x8000) - 0x8000);
      }
    }
    const bool pledges = (p.flags & entry_pledge) != 0;
    const std::uint64_t pledged = pledges ? frames + (p.broken_pledge ? 1 : 0) : 0;
    const double rate = (p.output & output_resampled) != 0 ? p.rate : p.frame_rate;
    made.code = morvel_begin_frames(c, rate, p.channels, pledged, &output);
    const std::size_t piece = p.piece != 0 ? p.piece : std::max<std::size_t>(frames, 1);
    for (std::size_t at = 0; made.code == 0 && at < frames; at += piece) {
      const std::size_t n = std::min(piece, frames - at);
      made.code = floats ? morvel_push_float(c, f32.data() + at * p.channels, n)
                         : morvel_push_s16(c, s16.data() + at * p.channels, n);
    }
    if (made.code == 0) {
      made.code = morvel_finish(c);
      require(!pledges || !p.broken_pledge || made.code == MORVEL_E_PLEDGE || k.struck,
              "a broken pledge was kept");
    }
  }
  if (entry != entry_memory) {
    made.stream = k.stream;
    made.preview = k.preview;
    made.exact_header = (p.flags & entry_no_rewrite) == 0;
  }
  made.struck = k.struck;
  made.exact_header = made.exact_header && p.rate != 0;
  require(usage == 0 || made.code == usage, "options that do not go together were taken");
  require(!k.struck || made.code == k.struck_code, "a fault was not reported as its own failure");
  require(k.struck || (made.code != MORVEL_E_WRITE_STREAM && made.code != MORVEL_E_WRITE_PREVIEW &&
                       made.code != MORVEL_E_CANCELLED),
          "a fault was reported that did not happen");
  if (made.code == 0) {
    require(!k.progress.empty() || entry >= entry_push_s16, "no progress was told");
    require(k.progress.empty() || k.progress.back() == 1, "the progress did not end at 1");
    require_made(c, p, made);
  } else {
    require_failed(c, made, stream, preview);
  }
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  morvel_converter_free(c);
  return made;
}

// Whether an entry may fail where the same file from memory converted: a fault, a pipe that
// cannot be read twice, a pledge broken on purpose, a loop without a pledge.
bool may_differ(const plan& p, const outcome& memory, const outcome& other) {
  if (other.struck || (p.pushed() && (p.output & output_resampled) != 0)) {
    return true;
  }
  if (other.code == MORVEL_E_REREAD) {
    return (p.flags & entry_no_rewind) != 0;
  }
  if (other.code == MORVEL_E_PLEDGE) {
    return p.broken_pledge && (p.flags & entry_pledge) != 0;
  }
  return memory.code == 0 && other.code == MORVEL_E_USAGE && p.pushed() && p.loop() &&
         (p.flags & entry_pledge) == 0;
}

// Whether a WAV file declares other frames than it holds: its data chunk runs past the file's
// end, as in a cut file or a streaming writer's, or its block holds other than one frame of
// whole bytes, as a coded one's does.
bool declares_other_frames(const bytes& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool block_is_frame = true;
  for (std::uint64_t at = 12; at + 8 <= file.size();) {
    const auto here = static_cast<std::size_t>(at);
    const std::uint64_t size = le32_at(file, here + 4);
    if (std::memcmp(file.data() + here, "fmt ", 4) == 0 && size >= 16 && at + 24 <= file.size()) {
      const unsigned channels = file[here + 10] | file[here + 11] << 8;
      const unsigned align = file[here + 20] | file[here + 21] << 8;
      const unsigned bits = file[here + 22] | file[here + 23] << 8;
      block_is_frame = align == channels * ((bits + 7) / 8);
    }
    if (std::memcmp(file.data() + here, "data", 4) == 0) {
      return !block_is_frame || size > file.size() - at - 8;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// Leaves out what the library is known to get wrong, so that the fuzzer looks further:
//   - a file other than WAV through callbacks that do not tell its length: libsndfile is told a
//     length without end, and refuses some files that it reads from memory (HTK, PAF) or
//     decodes without end (G.721 in AU, SDS);
//   - a loop over a WAV file that declares other frames than it holds: the loop takes the
//     declared length, not the sound's;
//   - float samples that are not numbers, infinite or huge on the rate path, which the greedy
//     stepping turns into an int out of range (undefined).
void leave_out_known_faults(plan& p, const bytes& file) {
  const char* const kind = morvel_sound_file_kind(file.data(), file.size());
  if (p.entry == entry_callbacks && (kind == nullptr || std::strcmp(kind, "a WAV file") != 0)) {
    p.flags &= static_cast<std::uint8_t>(~entry_length_unknown);
  }
  if (declares_other_frames(file)) {
    p.end &= static_cast<std::uint8_t>(~loop_flag);
  }
  if (p.rate != 0 && holds_wild_floats(file, 1000)) {
    p.rate = 0;
  }
}

// The most bits that a run converts, and the most that it searches or measures, so that each
// run of the sanitized target stays well within its time limit.
constexpr double most_bits = 4e6;
constexpr double most_slow_bits = 5e4;

// Leaves out a sound too long for one run (a few bytes of some formats declare minutes), and
// the slow work on a long one. Returns false to leave the input out.
bool keep_it_quick(plan& p, const bytes& file) {
  const declared_sound declared = declared_by(file);
  const double frames = std::max(static_cast<double>(declared.frames), double(file.size()));
  const double rate = declared.rate > 0 ? declared.rate : 1;
  const double bits = frames * (p.rate != 0 ? std::max(p.rate / rate, 1.0) : 10);
  if (bits > most_bits) {
    return false;
  }
  if (bits > most_slow_bits) {
    p.path &= static_cast<std::uint8_t>(~(path_quality | path_amplitude_auto));
    p.output &= static_cast<std::uint8_t>(~(output_measure | output_plot_data));
  }
  return true;
}

}  // namespace

// libsndfile's Ogg Vorbis reader leaks the codec's setup when it refuses a header; the leak
// sanitizer passes over that leak alone.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < control_count) {
    return 0;
  }
  plan p = read_plan(data);
  data += control_count;
  size -= control_count;
  const bytes file = p.pushed() ? wave_of_frames(p, data, size) : bytes(data, data + size);
  p.rate = bit_rate_of(p.rate_choice, morvel_sound_file_rate(file.data(), file.size()));
  leave_out_known_faults(p, file);
  if (!keep_it_quick(p, file)) {
    return 0;
  }
  const outcome memory = convert(p, file.data(), file.size(), entry_memory);
  if (p.entry == entry_memory) {
    return 0;
  }
  const outcome other = p.pushed() ? convert(p, data, size, p.entry)
                                   : convert(p, file.data(), file.size(), entry_callbacks);
  if (may_differ(p, memory, other)) {
    return 0;
  }
  require(other.code == memory.code, "an entry failed otherwise than from memory");
  // What the callbacks took before a failure is to be discarded.
  if (memory.code != 0) {
    return 0;
  }
  require(other.stream == memory.stream, "an entry made another stream than from memory");
  const std::size_t header = std::min(header_size, memory.preview.size());
  require(other.preview.size() == memory.preview.size() &&
              std::equal(memory.preview.begin() + header, memory.preview.end(),
                         other.preview.begin() + header),
          "an entry made another preview than from memory");
  require(!other.exact_header || other.preview == memory.preview,
          "an entry made another preview header than from memory");
  return 0;
}
