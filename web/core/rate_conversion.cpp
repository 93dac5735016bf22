/*
 * Encodes samples already at the bit rate, one bit each, into a stream and a preview in memory.
 * The amplitude is settled first, then one encoder takes the samples block by block, carrying its
 * state from each to the next. Padding follows the last block, and only then is the preview's
 * header written over, because its length counts the padding too. The quality figures, when asked
 * for, come last and leave the padding out.
 */
#include "rate_conversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dmc/block_stream.h"
#include "dmc/conversion_text.h"
#include "dmc/rate_encoder.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

// Samples a block, so that the room reserved for one stays small.
constexpr std::size_t rate_block_samples = 65536;

// The settings lines, as the command line prints them; with amplitude_auto, the choice made.
double choose_settings(web_result& result, const float* samples, std::size_t count,
                       const rate_request& request) {
  result.settings = rate_settings_text(request.bit_rate, request.amplitude, request.amplitude_auto,
                                       request.search);
  if (!request.amplitude_auto) {
    return request.amplitude;
  }
  // The scan gets the whole sound with the search and start level that the encoding will use, so
  // the choice is made under the same conditions.
  const amplitude_choice choice =
      choose_amplitude(std::vector<float>(samples, samples + count), request.input_rate,
                       request.bit_rate, request.search, request.start_level);
  result.settings += chosen_amplitude_text(choice.amplitude, choice.figures.snr_db,
                                           choice.figures.segmental_snr_db);
  return choice.amplitude;
}

}  // namespace

int convert_at_rate(web_result& result, const float* samples, std::size_t count,
                    const rate_request& request) {
  const double amplitude = choose_settings(result, samples, count, request);
  rate_encoder encoder;
  start_rate_encoder(encoder, amplitude, request.search, request.start_level);
  const byte_sink stream = memory_byte_sink(result.stream);
  const byte_sink preview = memory_byte_sink(result.preview);
  // Only the header takes the rounded rate; the amplitude scan and the measure keep the exact one.
  const auto rounded_rate = static_cast<std::uint32_t>(std::lround(request.bit_rate));
  // The header's frame count is known only at the end, and is written over then.
  put_preview_header(result, {0, rounded_rate, 1, 1});
  std::uint8_t last_byte = 0;
  // The end is tested inside, so the body runs once even for a count of 0 and the encoder is still
  // finished. 70000 samples make blocks of 65536 and 4464; exactly 65536 make one block, with no
  // empty one after it.
  for (std::size_t done = 0;; done += rate_block_samples) {
    const std::size_t n = std::min(rate_block_samples, count - done);
    const bool ends = done + n == count;
    const std::size_t bits = max_rate_bits(n);
    // The division rounds down, and the added byte holds the remainder: 12 bits need 2 bytes.
    std::uint8_t* const stream_room = stream.reserve(stream.context, bits / 8 + 1);
    std::uint8_t* const preview_room = preview.reserve(preview.context, bits);
    encoded_bytes out = encode_rate_samples(encoder, samples + done, n, stream_room, preview_room);
    if (ends) {
      // The rest goes right behind this block's output in the same reserved room, so it must be
      // written before the commit.
      const encoded_bytes rest =
          finish_rate_encoding(encoder, stream_room + out.stream, preview_room + out.preview);
      out.stream += rest.stream;
      out.preview += rest.preview;
    }
    // A block that gives no stream bytes leaves the last byte of an earlier one in place for the
    // padding.
    if (out.stream != 0) {
      last_byte = stream_room[out.stream - 1];
    }
    stream.commit(stream.context, out.stream);
    preview.commit(preview.context, out.preview);
    if (ends) {
      break;
    }
  }
  const std::uint64_t unpadded = result.stream.used;
  const std::uint64_t padded = padded_length(unpadded, request.pad);
  // The padding carries on from the last byte and the encoder's level, so an empty stream, which
  // has no last byte, gets none.
  if (padded > unpadded && unpadded != 0) {
    static_cast<void>(append_pad(padded - unpadded, last_byte, encoder.level, stream, preview));
  }
  wave_header header;
  // Each stream byte stands for eight preview samples, padding included: 100 bytes make 800
  // frames.
  build_wave_header(header,
                    {static_cast<std::uint32_t>(8 * result.stream.used), rounded_rate, 1, 1});
  std::copy(header.begin(), header.end(), result.preview.bytes.begin());
  if (request.measure) {
    // The last byte may hold more bits than there are samples: 13 samples in 2 bytes give 16 bits,
    // and the smaller number keeps the copy within samples.
    const std::size_t bits = std::min<std::size_t>(count, 8 * unpadded);
    measure_result(result, scaled_reference(std::vector<float>(samples, samples + bits), amplitude),
                   request.input_rate, request.bit_rate);
  }
  return web_ok;
}

}  // namespace morvel
