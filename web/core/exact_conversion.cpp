/*
 * Converts a WAV file held in memory into a stream and a preview, or only reads its samples. Both
 * entry points open the input through the same check, which leaves the reader at the data or fills
 * in a message and refuses. The reader draws its bytes through a position object on the caller's
 * stack, which must outlive it. Encoding uses the reader up, so the quality figures need the file
 * opened a second time.
 */
#include "exact_conversion.h"

#include <algorithm>
#include <vector>

#include "dmc/block_encoder.h"
#include "dmc/conversion_text.h"
#include "dmc/dmc_encoder.h"
#include "wave/byte_source.h"
#include "wave/channel_mix.h"
#include "wave/wave_reader.h"

namespace morvel {

namespace {

struct wave_bytes_position {
  memory_bytes head;
  memory_bytes rest;
};

std::ptrdiff_t read_wave_bytes(void* context, std::uint8_t* dest, std::size_t count) {
  auto& at = *static_cast<wave_bytes_position*>(context);
  // One call reads from one part alone, so a read never crosses from head to rest: with 4 bytes
  // left in head, a request for 10 gets no more than those 4, and the next call goes on in rest.
  // An empty head is passed over at once.
  memory_bytes& part = at.head.next < at.head.size ? at.head : at.rest;
  const byte_source source = memory_source(part);
  return source.read(source.context, dest, count);
}

bool skip_wave_bytes(void* context, std::uint64_t count) {
  auto& at = *static_cast<wave_bytes_position*>(context);
  // A skip, unlike a read, may cross the parts: with 4 bytes left in head, a skip of 10 takes 4
  // there and 6 in rest. Only rest can then run out, so its answer is the answer for the whole
  // skip.
  const std::uint64_t in_head = std::min<std::uint64_t>(count, at.head.size - at.head.next);
  at.head.next += static_cast<std::size_t>(in_head);
  const byte_source rest = memory_source(at.rest);
  return rest.skip(rest.context, count - in_head);
}

// Sets both parts back to their start. The source keeps the address of at, so at must neither move
// nor go away while the source is in use.
byte_source wave_bytes_source(const wave_bytes& wave, wave_bytes_position& at) {
  at = {{wave.head, wave.head_size, 0}, {wave.rest, wave.rest_size, 0}};
  return {&at, read_wave_bytes, skip_wave_bytes};
}

// Walks the file up to its data, refusing it as the command line does.
int open_input(web_result& result, const wave_bytes& wave, bool mix, wave_bytes_position& at,
               wave_reader& reader) {
  if (open_wave(reader, wave_bytes_source(wave, at)) != 0) {
    result.message = open_failure_text;
    return web_refused;
  }
  // The format is known only once open_wave has succeeded, so this check has to come second.
  if (!takes_channels(reader.format.channels, mix)) {
    result.message = not_mono_text;
    return web_refused;
  }
  return web_ok;
}

// The whole data, mixed as the conversion mixed it.
std::vector<std::int16_t> read_all_samples(wave_reader& reader, unsigned channels) {
  // One frame more than the data holds, so the buffer has room even when there is no data; the
  // resize below cuts it to the frames really read.
  std::vector<std::int16_t> all(reader.bytes_left / reader.format.block_align + 1);
  std::vector<std::int16_t> interleaved(channels > 1 ? all.size() * channels : 0);
  const std::size_t count =
      read_mixed_frames(reader, channels, interleaved.data(), all.size(), all.data());
  all.resize(count);
  return all;
}

// The held, scaled sample behind each bit: sample k drives the bits from
// floor((phase_start + k * upsample_pct) / phase_per_bit) on, and silence follows the last.
std::vector<float> held_targets(const std::vector<std::int16_t>& samples, std::size_t bits,
                                int upsample_pct, int amplitude) {
  std::vector<float> targets(bits, 0.0f);
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  std::size_t bit = 0;
  for (std::size_t k = 0; k < samples.size() && bit < bits; ++k) {
    // Worked out from the start for each k, so that rounding does not build up. Were phase_start 0
    // and phase_per_bit 100, a pct of 250 would give 2, 5, 7 and 10, so the samples would hold for
    // 2, 3, 2 and 3 bits. When next equals bit, the sample drives no bit at all.
    const auto next = static_cast<std::size_t>((phase_start + (k + 1) * pct) / phase_per_bit);
    // A 16-bit sample scaled so that full scale becomes amplitude: 16384 at amplitude 64 gives 32.
    const float target = static_cast<float>(samples[k]) * static_cast<float>(amplitude) / 32768.0f;
    std::fill(targets.begin() + static_cast<std::ptrdiff_t>(bit),
              targets.begin() + static_cast<std::ptrdiff_t>(std::min(next, bits)), target);
    bit = next;
  }
  return targets;
}

}  // namespace

int read_wave_samples(web_result& result, const wave_bytes& wave, bool mix) {
  wave_bytes_position at;
  wave_reader reader;
  if (open_input(result, wave, mix, at, reader) != web_ok) {
    return web_refused;
  }
  result.sample_rate = reader.format.sample_rate;
  result.samples = read_all_samples(reader, reader.format.channels);
  return web_ok;
}

int convert_exact(web_result& result, const wave_bytes& wave, const exact_request& request) {
  // Clamped before anything uses them, so that the settings text, the encoder, the bit rate and
  // the targets agree.
  const int upsample_pct = std::clamp(request.upsample_pct, upsample_pct_min, upsample_pct_max);
  const int amplitude = std::clamp(request.amplitude, amplitude_min, amplitude_max);
  result.settings = exact_settings_text(upsample_pct, amplitude);

  wave_bytes_position at;
  wave_reader reader;
  if (open_input(result, wave, request.mix, at, reader) != web_ok) {
    return web_refused;
  }
  const unsigned channels = reader.format.channels;
  // Taken before encoding reads the data, since the cut warning below sets it against the frames
  // encoded.
  const std::uint64_t frames = reader.bytes_left / reader.format.block_align;
  // 22050 Hz at 150 percent gives 33075 bits a second.
  const double bit_rate = static_cast<double>(reader.format.sample_rate) * upsample_pct / 100;
  // The header must go into the preview before encode_blocks appends the samples behind it.
  put_preview_header(result, make_preview_params(reader.format, reader.bytes_left, upsample_pct));

  dmc_encoder encoder;
  encoder.upsample_pct = upsample_pct;
  encoder.amplitude = amplitude;
  encoder.level = request.start_level;
  stream_summary summary;
  // Memory neither fails to read nor to take bytes.
  static_cast<void>(encode_blocks(exact_block_encoder(encoder), reader,
                                  memory_byte_sink(result.stream), memory_byte_sink(result.preview),
                                  {channels, request.max_bytes, request.pad}, summary));
  if (summary.cut) {
    result.message = cut_warning_text(request.max_bytes, frames, summary.frames_encoded);
  }
  if (request.measure) {
    // The samples are read again rather than kept, since most conversions want no figures.
    wave_bytes_position again_at;
    wave_reader again;
    static_cast<void>(open_wave(again, wave_bytes_source(wave, again_at)));
    // Eight targets a byte, counted without the padding, which has no sound behind it: 100
    // unpadded bytes are measured over 800 bits.
    measure_result(result,
                   held_targets(read_all_samples(again, channels), 8 * summary.unpadded_bytes,
                                upsample_pct, amplitude),
                   reader.format.sample_rate, bit_rate);
  }
  return web_ok;
}

}  // namespace morvel
