// The functions the page calls, over the core's memory: inputs are copied into the module's
// memory, a result record keeps every output until the page frees it, and each call returns a
// result code, with the command line's message text in the record.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "dmc/conversion_text.h"
#include "dmc/dmc_decoder.h"
#include "dmc/kernel_support.h"
#include "exact_conversion.h"
#include "rate_conversion.h"
#include "web_result.h"

using morvel::web_result;

static_assert(MORVEL_FAST_KERNEL, "the page takes the vector kernel, as WebAssembly SIMD");

namespace {

// A setting out of its range: the caller checks them, and this is the last guard.
constexpr int web_bad_setting = 2;

int refuse_setting(web_result& result, const char* name, double value) {
  char line[96];
  std::snprintf(line, sizeof line, "morvel: bad value '%g' for %s\n", value, name);
  result.message = line;
  return web_bad_setting;
}

bool is_start_level(int level) {
  return level >= morvel::level_min && level <= morvel::level_max;
}

// Counts that JavaScript passes as doubles, since a 64-bit integer would take two arguments.
std::uint64_t as_count(double value) {
  return value <= 0        ? 0
         : value >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                           : static_cast<std::uint64_t>(value);
}

int convert_wave_bytes(web_result& result, const morvel::wave_bytes& wave, int upsample_pct,
                       int amplitude, int start_level, int mix, double pad_block, double pad_extra,
                       double max_bytes, int measure) {
  if (!is_start_level(start_level)) {
    return refuse_setting(result, "--start", start_level);
  }
  morvel::exact_request request;
  request.upsample_pct = upsample_pct;
  request.amplitude = amplitude;
  request.start_level = start_level;
  request.mix = mix != 0;
  request.pad = {as_count(pad_block), as_count(pad_extra)};
  request.max_bytes = as_count(max_bytes);
  request.measure = measure != 0;
  return morvel::convert_exact(result, wave, request);
}

}  // namespace

extern "C" {

web_result* morvel_result_new() {
  return new web_result;
}

void morvel_result_free(web_result* result) {
  delete result;
}

// A WAV file's bytes, converted as `morvel [--start L] [--mix] [--pad B+E] [--max-bytes N] in
// out P A` converts them; pad_block 0 for no pad, max_bytes 0 for no cut, measure 0 for no
// quality figures and no picture.
int morvel_convert_wave(web_result* result, const std::uint8_t* wave, std::size_t size,
                        int upsample_pct, int amplitude, int start_level, int mix, double pad_block,
                        double pad_extra, double max_bytes, int measure) {
  return convert_wave_bytes(*result, {wave, size, nullptr, 0}, upsample_pct, amplitude, start_level,
                            mix, pad_block, pad_extra, max_bytes, measure);
}

// The samples of a WAV file as the rate path reads them, for the page to resample.
int morvel_read_wave(web_result* result, const std::uint8_t* wave, std::size_t size, int mix) {
  return morvel::read_wave_samples(*result, {wave, size, nullptr, 0}, mix != 0);
}

// Mono 16-bit samples at rate, converted as the WAV file that holds them would be.
int morvel_convert_samples(web_result* result, const std::int16_t* samples, std::size_t count,
                           std::uint32_t rate, int upsample_pct, int amplitude, int start_level,
                           double pad_block, double pad_extra, double max_bytes, int measure) {
  if (count == 0 || count > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) {
    result->message = morvel::open_failure_text;
    return morvel::web_refused;
  }
  morvel::wave_header header;
  morvel::build_wave_header(header, {static_cast<std::uint32_t>(count), rate, 2, 1});
  // The module's memory is little-endian, as the data of a WAV file is.
  const morvel::wave_bytes wave{header.data(), header.size(),
                                reinterpret_cast<const std::uint8_t*>(samples), 2 * count};
  return convert_wave_bytes(*result, wave, upsample_pct, amplitude, start_level, 0, pad_block,
                            pad_extra, max_bytes, measure);
}

// Sound already at the bit rate, full scale 1.0, encoded as `morvel --rate HZ [--quality]
// [--amplitude A|auto] [--start L] [--pad B+E]` encodes it once resampled.
int morvel_convert_at_rate(web_result* result, const float* samples, std::size_t count,
                           double input_rate, double bit_rate, double amplitude, int amplitude_auto,
                           int search, int start_level, double pad_block, double pad_extra,
                           int measure) {
  if (!is_start_level(start_level)) {
    return refuse_setting(*result, "--start", start_level);
  }
  if (!(bit_rate >= 1000 && bit_rate <= 200000)) {
    return refuse_setting(*result, "--rate", bit_rate);
  }
  if (amplitude_auto == 0 &&
      !(amplitude >= morvel::amplitude_min && amplitude <= morvel::amplitude_max)) {
    return refuse_setting(*result, "--amplitude", amplitude);
  }
  morvel::rate_request request;
  request.input_rate = input_rate;
  request.bit_rate = bit_rate;
  request.amplitude = amplitude;
  request.amplitude_auto = amplitude_auto != 0;
  request.search = search != 0;
  request.start_level = start_level;
  request.pad = {as_count(pad_block), as_count(pad_extra)};
  request.measure = measure != 0;
  return morvel::convert_at_rate(*result, samples, count, request);
}

// The WAV file that `morvel --decode --rate HZ --start L` writes for the stream, whose header
// counts its frames exactly.
int morvel_decode(web_result* result, const std::uint8_t* stream, std::size_t size, double rate,
                  int start_level) {
  if (!is_start_level(start_level)) {
    return refuse_setting(*result, "--start", start_level);
  }
  morvel::put_preview_header(*result,
                             {static_cast<std::uint32_t>(8 * static_cast<std::uint64_t>(size)),
                              static_cast<std::uint32_t>(std::lround(rate)), 1, 1});
  const morvel::byte_sink preview = morvel::memory_byte_sink(result->preview);
  morvel::dmc_decoder decoder{start_level};
  morvel::decode_stream_bytes(decoder, stream, size, preview.reserve(preview.context, 8 * size));
  preview.commit(preview.context, 8 * size);
  return morvel::web_ok;
}

const std::uint8_t* morvel_result_stream(const web_result* result) {
  return result->stream.bytes.data();
}

std::size_t morvel_result_stream_size(const web_result* result) {
  return result->stream.used;
}

const std::uint8_t* morvel_result_preview(const web_result* result) {
  return result->preview.bytes.data();
}

std::size_t morvel_result_preview_size(const web_result* result) {
  return result->preview.used;
}

const char* morvel_result_settings(const web_result* result) {
  return result->settings.c_str();
}

const char* morvel_result_message(const web_result* result) {
  return result->message.c_str();
}

// The quality figures, when they were measured: SNR, segmental SNR (both dB), then the share of
// bits that lost track; NaN otherwise.
double morvel_result_figure(const web_result* result, int which) {
  if (!result->measured) {
    return std::nan("");
  }
  const morvel::quality_figures& f = result->figures;
  return which == 0 ? f.snr_db : which == 1 ? f.segmental_snr_db : f.lost_share;
}

const std::int16_t* morvel_result_samples(const web_result* result) {
  return result->samples.data();
}

std::size_t morvel_result_sample_count(const web_result* result) {
  return result->samples.size();
}

std::uint32_t morvel_result_sample_rate(const web_result* result) {
  return result->sample_rate;
}

// The picture's data, when it was measured: the target of every bit, in counter levels, and
// the level after it.
const float* morvel_result_targets(const web_result* result) {
  return result->targets.data();
}

const std::int8_t* morvel_result_levels(const web_result* result) {
  return result->levels.data();
}

std::size_t morvel_result_bits(const web_result* result) {
  return result->levels.size();
}

}  // extern "C"
