/*
 * Scores a stream of one-byte levels against the float reference they stand for, bit by bit. The
 * first bits are held back in a window until it is full or the signal ends; then a delay is chosen
 * and the window is passed through the filters at that delay. Later bits go straight through the
 * same path: low-pass, high-pass, then a comparison that adds to the frame tally. All state is in
 * the quality_meter, so it must be started first, fed in order and finished last.
 */
#include "quality/quality_measure.h"

#include <algorithm>
#include <cmath>

#include "quality/delay_sums.h"

namespace morvel {
namespace {

constexpr double high_pass_hz = 20;
// The signals pass through the filters this many bits at a time.
constexpr std::size_t chunk_bits = 4096;

// Compares every bit that both filtered signals have reached, at the chosen delay.
void compare_at_delay(quality_meter& m) {
  // Decoded bit n is compared with reference value n - whole; the fraction is already in the
  // reference's low-pass.
  const int whole = parts_of_delay(m.delay_steps).whole;
  // One past the last decoded bit that the reference can serve. With values 100 to 149 in the
  // buffer and a whole delay of 3, that is 153.
  const std::int64_t reference_end =
      m.reference_first + static_cast<std::int64_t>(m.reference.size()) + whole;
  // A negative end counts as 0, since as an unsigned number it would be huge and win over the
  // decoded end.
  const std::uint64_t end =
      std::min<std::uint64_t>(m.decoded_next + m.decoded.size(),
                              reference_end > 0 ? static_cast<std::uint64_t>(reference_end) : 0);
  const auto count = static_cast<std::size_t>(end > m.decoded_next ? end - m.decoded_next : 0);
  const double* decoded = m.decoded.data();
  // Only a bit to compare makes the reference's place: an empty buffer has no address.
  const double* reference =
      count == 0 ? nullptr
                 : m.reference.data() +
                       (static_cast<std::int64_t>(m.decoded_next) - whole - m.reference_first);
  double signal[chunk_bits];
  double error[chunk_bits];
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    for (std::size_t n = 0; n < length; ++n) {
      const double r = reference[done + n];
      const double e = decoded[done + n] - r;
      signal[n] = r * r;
      error[n] = e * e;
    }
    tally_values(m.frames, signal, error, length);
  }
  m.decoded.erase(m.decoded.begin(), m.decoded.begin() + static_cast<std::ptrdiff_t>(count));
  m.decoded_next += count;
  // What no later bit needs, as far as it has been filtered.
  const std::int64_t keep_from = static_cast<std::int64_t>(m.decoded_next) - whole;
  // At the start keep_from is -whole, which can lie past all that the buffer holds, so the drop
  // stops at its size, and reference_first moves only by what was erased.
  if (keep_from > m.reference_first) {
    const auto dropped = std::min<std::size_t>(
        static_cast<std::size_t>(keep_from - m.reference_first), m.reference.size());
    m.reference.erase(m.reference.begin(),
                      m.reference.begin() + static_cast<std::ptrdiff_t>(dropped));
    m.reference_first += static_cast<std::int64_t>(dropped);
  }
}

// The high-passes of both signals over what their low-passes last completed: side by side once
// they complete as many, as they do after the reference's lead.
void take_filtered(quality_meter& m) {
  low_pass_stream* const low[] = {&m.decoded_low, &m.reference_low};
  high_pass_stream* const high[] = {&m.decoded_high, &m.reference_high};
  std::vector<double>* const into[] = {&m.decoded, &m.reference};
  const float* inputs[2];
  double* outputs[2];
  for (std::size_t s = 0; s < 2; ++s) {
    const std::size_t old = into[s]->size();
    // The resize may move the buffer, so the address for the outputs is taken after it.
    into[s]->resize(old + low[s]->out.size());
    inputs[s] = low[s]->out.data();
    outputs[s] = into[s]->data() + old;
  }
  if (low[0]->out.size() == low[1]->out.size()) {
    run_high_passes(high, inputs, low[0]->out.size(), outputs, 2);
    return;
  }
  for (std::size_t s = 0; s < 2; ++s) {
    run_high_pass(*high[s], inputs[s], low[s]->out.size(), outputs[s]);
  }
}

// Each push replaces the low-pass's last outputs, so take_filtered must run before the next one.
// Of 10000 bits, the turns take 4096, 4096 and 1808.
void feed_at_delay(quality_meter& m, const float* reference, const std::int8_t* levels,
                   std::size_t count) {
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    push_low_pass(m.decoded_low, levels + done, length, m.level_offset);
    push_low_pass(m.reference_low, reference + done, length, m.reference_offset);
    take_filtered(m);
    compare_at_delay(m);
  }
}

// The mean is negated because the filters add it as an offset: 1, 2, 3 gives -2. An empty window
// gives 0 instead of dividing by 0.
template <typename value>
float minus_mean(const std::vector<value>& x) {
  double sum = 0;
  for (const value v : x) {
    sum += static_cast<double>(v);
  }
  return x.empty() ? 0.0f : static_cast<float>(-sum / static_cast<double>(x.size()));
}

// Chooses the delay over the window and passes the window through the filters at that delay.
// final: the signals end with the window.
void choose_delay(quality_meter& m, bool final) {
  // Both offsets come from the window alone and stay in use for every later bit.
  m.reference_offset = minus_mean(m.window_reference);
  m.level_offset = minus_mean(m.window_levels);
  reference_bank bank;
  start_reference_bank(bank, m.cutoff, m.bit_rate);
  delay_sums sums;
  start_delay_sums(sums, m.cutoff, m.bit_rate, 1, UINT64_MAX);
  const std::size_t count = m.window_levels.size();
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    push_reference(bank, m.window_reference.data() + done, length, m.reference_offset);
    push_levels(sums, m.window_levels.data() + done, length, m.level_offset);
    compare_filtered(sums, bank);
    drop_reference_before(bank, sums.next);
  }
  // Between blocks the filters still wait for inputs beyond the window. Only at the end of the
  // signals may they be run out.
  if (final) {
    finish_reference(bank);
    finish_levels(sums);
    compare_filtered(sums, bank);
  }
  m.delay_steps = best_delay(sums);
  m.delay_chosen = true;

  // The delay is split: the fraction goes into the taps of the reference's low-pass, and
  // compare_at_delay shifts by the whole bits. Both low-passes share one cutoff, so the signals
  // keep the same band.
  const int fraction = parts_of_delay(m.delay_steps).fraction;
  start_low_pass(m.decoded_low, make_low_pass(m.cutoff, 0), 0);
  start_low_pass(
      m.reference_low,
      make_low_pass(m.cutoff, static_cast<double>(fraction) / quality_delay_steps_per_bit),
      quality_delay_max_bits);
  start_high_pass(m.decoded_high, high_pass_hz, m.bit_rate);
  start_high_pass(m.reference_high, high_pass_hz, m.bit_rate);
  // Must equal the lead given to the reference's low-pass, whose first output has this index.
  m.reference_first = -quality_delay_max_bits;
  feed_at_delay(m, m.window_reference.data(), m.window_levels.data(), count);
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<float>().swap(m.window_reference);
  std::vector<std::int8_t>().swap(m.window_levels);
}

}  // namespace

// Lost bits are counted for every bit, even where the rates allow no scoring.
void meter_bits(quality_meter& m, const float* reference, const std::int8_t* levels,
                std::size_t count) {
  std::uint64_t lost = 0;
  for (std::size_t i = 0; i < count; ++i) {
    lost += lost_track(reference[i], levels[i]) ? 1 : 0;
  }
  m.lost += lost;
  m.bits += count;
  if (!m.scores) {
    return;
  }
  std::size_t done = 0;
  if (!m.delay_chosen) {
    // If the window lacks 1000 bits and 4096 come, 1000 go into it and the other 3096 are fed
    // after the delay is chosen.
    done = std::min(count, quality_window_bits - m.window_levels.size());
    m.window_reference.insert(m.window_reference.end(), reference, reference + done);
    m.window_levels.insert(m.window_levels.end(), levels, levels + done);
    if (m.window_levels.size() < quality_window_bits) {
      return;
    }
    choose_delay(m, false);
  }
  feed_at_delay(m, reference + done, levels + done, count - done);
}

void start_quality_meter(quality_meter& meter, double input_rate, double bit_rate) {
  meter = quality_meter{};
  meter.bit_rate = bit_rate;
  // The high-pass corner must lie below half the bit rate, so scoring needs more than 40 bits a
  // second.
  meter.scores = input_rate > 0 && bit_rate > 2 * high_pass_hz;
  if (!meter.scores) {
    return;
  }
  meter.cutoff = measure_cutoff(input_rate, bit_rate);
  start_frame_tally(meter.frames, bit_rate);
}

void add_targets(bit_pairs& pairs, const float* targets, std::size_t count) {
  pairs.targets.insert(pairs.targets.end(), targets, targets + count);
}

void add_levels(bit_pairs& pairs, const std::int8_t* levels, std::size_t count) {
  pairs.levels.insert(pairs.levels.end(), levels, levels + count);
}

// The two queues are filled separately and may differ in length; count must not exceed the
// shorter.
void drop_pairs(bit_pairs& pairs, std::size_t count) {
  pairs.targets.erase(pairs.targets.begin(),
                      pairs.targets.begin() + static_cast<std::ptrdiff_t>(count));
  pairs.levels.erase(pairs.levels.begin(),
                     pairs.levels.begin() + static_cast<std::ptrdiff_t>(count));
}

// With no bits the figures keep their defaults, and without scoring only the lost share is set.
quality_figures finish_quality_meter(quality_meter& m) {
  quality_figures figures;
  if (m.bits == 0) {
    return figures;
  }
  figures.lost_share = static_cast<double>(m.lost) / static_cast<double>(m.bits);
  if (!m.scores) {
    return figures;
  }
  // A signal shorter than the window gets its delay only here.
  if (!m.delay_chosen) {
    choose_delay(m, true);
  }
  // Completes the outputs that were still waiting for later inputs, so that the last bits are
  // compared too.
  finish_low_pass(m.decoded_low);
  finish_low_pass(m.reference_low);
  take_filtered(m);
  compare_at_delay(m);
  // The bits of a last frame shorter than the rest count in the whole-signal SNR all the same.
  figures.snr_db =
      snr_db(m.frames.closed_signal + m.frames.signal, m.frames.closed_error + m.frames.error);
  figures.delay_bits = static_cast<double>(m.delay_steps) / quality_delay_steps_per_bit;
  figures.segmental_snr_db = segmental_snr_db(m.frames, 0);
  return figures;
}

// Feeds a whole signal through one meter in blocks; a count of 0 gives the default figures.
quality_figures measure_quality(const float* reference, const std::int8_t* levels,
                                std::size_t count, double input_rate, double bit_rate) {
  quality_meter meter;
  start_quality_meter(meter, input_rate, bit_rate);
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    meter_bits(meter, reference + done, levels + done, length);
  }
  return finish_quality_meter(meter);
}

}  // namespace morvel
