/*
 * Turns the sounds of a set into encoded candidates, at most one for each allowed rate.
 * prepare_sound reads and measures a sound once; encode_at_rate runs the converter on that result
 * at one rate, pads the stream to whole parts and scores it; encode_all spreads those calls over
 * threads and gathers the candidates by sound. Encoding only reads the prepared sounds, so the
 * threads share them without a lock, while each call has its own converter and result slot.
 * Requests and prepared sounds must match index for index.
 */
#include "plan/sound_encoding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "dmc/chip_memory.h"
#include "dmc/stream_length.h"
#include "lib/converter.h"
#include "lib/loudness.h"
#include "lib/messages.h"
#include "plan/converter_rules.h"

namespace morvel {

namespace {

// Lets unique_ptr free the converter on every return path.
struct converter_deleter {
  void operator()(morvel_converter* c) const { morvel_converter_free(c); }
};

// Frees the converter's output on every return, so the bytes must be copied out before the owner
// goes.
struct buffer_owner {
  morvel_buffer buffer{};
  ~buffer_owner() { morvel_buffer_free(&buffer); }
};

// The counter after each part, from start_level; the first part starts there.
std::vector<int> levels_at_parts(const std::vector<std::uint8_t>& stream,
                                 const std::vector<std::uint64_t>& parts, int start_level) {
  std::vector<int> starts;
  int level = start_level;
  std::uint64_t at = 0;
  for (const std::uint64_t part : parts) {
    // Noted before the part's own bits run, so each entry is where that part starts. The parts may
    // not add up to more than the stream holds, since it is indexed unchecked.
    starts.push_back(level);
    for (std::uint64_t i = at; i < at + part; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        level = (stream[i] >> bit & 1) != 0 ? std::min(level + 1, level_max)
                                            : std::max(level - 1, level_min);
      }
    }
    at += part;
  }
  return starts;
}

// The allowed rate indexes of a sound, lowest first.
std::vector<int> allowed_rates(const plan_sound& request) {
  std::vector<int> rates;
  for (int i = 0; i < chip_rate_count; ++i) {
    // A fixed rate of 0 or more overrides the range. Otherwise both ends count: 3 to 5 gives 3, 4
    // and 5, and a minimum above the maximum gives none.
    if (request.rate >= 0 ? i == request.rate : i >= request.min_rate && i <= request.max_rate) {
      rates.push_back(i);
    }
  }
  return rates;
}

}  // namespace

int prepare_sound(const void* file, std::size_t size, const plan_sound& request,
                  prepared_sound& prepared, std::string& message) {
  if (const int code = read_sound(file, size, request.source, prepared.sound, message); code != 0) {
    return code;
  }
  // Trimming comes before the peak, the wave and the reference, so that all three describe the
  // same samples.
  if (request.trim) {
    trim_silence(prepared.sound.samples);
  }
  // One zero sample stands in for an empty sound, because make_reference takes an empty resampling
  // for a failure.
  if (prepared.sound.samples.empty()) {
    prepared.sound.samples.push_back(0);
  }
  prepared.peak = 0;
  for (const float sample : prepared.sound.samples) {
    prepared.peak = std::max(prepared.peak, static_cast<double>(std::fabs(sample)));
  }
  prepared.wave = float_wave(prepared.sound);
  if (make_reference(prepared.sound.samples, prepared.sound.rate, prepared.reference) != 0) {
    message = plan_copy_text(
        rates_too_far_text(request.source.c_str(), prepared.sound.rate, reference_rate));
    return MORVEL_E_RESAMPLE;
  }
  return MORVEL_OK;
}

std::vector<std::uint64_t> part_lengths(std::uint64_t bytes) {
  // Rounds up, with one part even for no bytes. For 5000 bytes, (5000 + 4080) / 4081 gives 2
  // parts; the shortest sum 16 m + 2 that holds them is 5010, split into 4081 and 929.
  const std::uint64_t count =
      std::max<std::uint64_t>(1, (bytes + sample_bytes_max - 1) / sample_bytes_max);
  // count parts of 16 n + 1 bytes add up to 16 m + count, and count * 4081 has that form, so
  // the shortest such sum that holds the bytes fits in count parts.
  const length_rule form{sample_length_unit, count % sample_length_unit};
  // A part has at least one byte, so the total cannot be below count.
  const std::uint64_t total = std::max(padded_length(bytes, form), count);
  std::vector<std::uint64_t> parts(count - 1, sample_bytes_max);
  parts.push_back(total - (count - 1) * sample_bytes_max);
  return parts;
}

int encode_at_rate(const prepared_sound& prepared, const plan_sound& request,
                   const plan_settings& settings, int index, rate_candidate& candidate, bool& made,
                   std::string& message) {
  // Cleared first, so that every early return leaves it false. MORVEL_OK alone does not mean that
  // there is a candidate: the caller must look at made too.
  made = false;
  const std::unique_ptr<morvel_converter, converter_deleter> owned(morvel_converter_new());
  morvel_converter* const c = owned.get();
  if (c == nullptr) {
    message = morvel_code_heading(MORVEL_E_MEMORY);
    return MORVEL_E_MEMORY;
  }
  const chip_rate rate{settings.region, index};
  static_cast<void>(morvel_set_string(c, MORVEL_RATE_HZ, chip_rate_name(rate).c_str()));
  static_cast<void>(morvel_set_int(c, MORVEL_QUALITY, 1));
  static_cast<void>(morvel_set_int(c, MORVEL_PREVIEW, 0));
  static_cast<void>(morvel_set_int(c, MORVEL_START_LEVEL, settings.level));
  // A sound that does not loop is asked to end at the set's level, which the pad below starts
  // from.
  static_cast<void>(morvel_set_int(c, request.loop ? MORVEL_LOOP : MORVEL_END_LEVEL,
                                   request.loop ? 1 : settings.level));
  static_cast<void>(morvel_set_input_name(c, request.source.c_str()));
  // --normalize's gain, found once from the sound's peak instead of by a reading of it at every
  // rate; a gain beyond --gain's range is left to --normalize itself.
  const int level = request.normalize != 0 ? request.normalize : settings.normalize;
  // The peak is scaled from 1.0 to 16-bit size for normalizing_factor, and the factor turned into
  // dB: a factor of 2 is about 6.02 dB.
  const double found_db =
      20 * std::log10(normalizing_factor(32768.0 * prepared.peak, level, amplitude_default, false));
  double gain_min = 0;
  double gain_max = 0;
  static_cast<void>(morvel_option_range(MORVEL_GAIN_DB, &gain_min, &gain_max));
  const bool found = prepared.peak > 0 && found_db >= gain_min && found_db <= gain_max;
  // The request's own gain comes first, then the one found from the peak; a silent sound or a gain
  // out of range falls through to normalizing.
  int code = request.gain_set ? morvel_set_double(c, MORVEL_GAIN_DB, request.gain_db)
             : found          ? morvel_set_double(c, MORVEL_GAIN_DB, found_db)
                              : morvel_set_int(c, MORVEL_NORMALIZE, level);
  buffer_owner stream;
  // A refused gain skips the conversion and shares the failure path below.
  if (code == MORVEL_OK) {
    code = morvel_convert_memory(c, prepared.wave.data(), prepared.wave.size(), &stream.buffer,
                                 nullptr);
  }
  if (code != MORVEL_OK) {
    message = converter_failure(*c);
    return code;
  }
  candidate.index = index;
  candidate.hz = chip_rate_hz(rate);
  candidate.stream.assign(stream.buffer.data, stream.buffer.data + stream.buffer.size);
  candidate.gain_db = 20 * std::log10(c->gain);
  // Taken before the padding, so it can be less than the stream's final size.
  candidate.encoded_bytes = candidate.stream.size();
  if (request.loop) {
    // A loop cannot be split, so one that is too long is no error, only a rate without a
    // candidate.
    if (candidate.stream.size() > sample_bytes_max) {
      return MORVEL_OK;
    }
    // A loop gets no padding, which would be heard on every pass.
    candidate.parts = {candidate.stream.size()};
  } else {
    candidate.parts = part_lengths(candidate.stream.size());
    std::uint64_t total = 0;
    for (const std::uint64_t part : candidate.parts) {
      total += part;
    }
    // The pad wavers about the set's level, where the search ended.
    const std::size_t old = candidate.stream.size();
    const std::size_t count = static_cast<std::size_t>(total) - old;
    // The highest bit of the last byte plays last, so it tells whether the stream ended on a step
    // up; an empty stream has no last byte to ask.
    const bool last_up = old != 0 && (candidate.stream.back() & 0x80) != 0;
    candidate.stream.resize(static_cast<std::size_t>(total));
    // make_pad also writes a preview, eight values a byte, which is dropped here.
    std::vector<std::uint8_t> preview(8 * count);
    int level = settings.level;
    make_pad(last_up, level, count, candidate.stream.data() + old, preview.data());
  }
  // Must follow the padding: the parts add up to the padded length, and that many bytes are read.
  candidate.part_levels = levels_at_parts(candidate.stream, candidate.parts, settings.level);
  // Eight bits a byte, one bit a tick: 1000 bytes at 8000 Hz last one second.
  candidate.seconds = 8 * static_cast<double>(candidate.stream.size()) / candidate.hz;
  const double played_rate = request.loop ? c->plan.resampled_to : candidate.hz;
  candidate.quality_db =
      stream_quality_db(prepared.reference, candidate.stream, settings.level, played_rate);
  made = true;
  return MORVEL_OK;
}

int encode_all(const std::vector<prepared_sound>& prepared, const std::vector<plan_sound>& requests,
               const plan_settings& settings, std::vector<std::vector<rate_candidate>>& candidates,
               std::string& message) {
  struct job {
    std::size_t sound;
    int index;
  };
  std::vector<job> jobs;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    for (const int index : allowed_rates(requests[i])) {
      jobs.push_back({i, index});
    }
  }
  std::vector<rate_candidate> results(jobs.size());
  // Chars rather than vector<bool>, whose packed bits would make threads writing neighbouring jobs
  // race.
  std::vector<char> made(jobs.size(), 0);
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  int failure = MORVEL_OK;
  std::size_t failed_job = jobs.size();
  const auto work = [&]() {
    // The atomic counter gives each job to one thread. A failure does not stop the others, so the
    // failure reported does not depend on timing.
    for (std::size_t j; (j = next++) < jobs.size();) {
      bool was_made = false;
      std::string why;
      const int code = encode_at_rate(prepared[jobs[j].sound], requests[jobs[j].sound], settings,
                                      jobs[j].index, results[j], was_made, why);
      made[j] = static_cast<char>(was_made);
      if (code != MORVEL_OK) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        // The first failing job in order names the failure, whichever thread met it first.
        if (j < failed_job) {
          failed_job = j;
          failure = code;
          message = why;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works too, so the loop starts at 1: with 8 threads allowed and 3 jobs, two
  // are started.
  const int count = std::max(1, std::min<int>(settings.threads, static_cast<int>(jobs.size())));
  for (int t = 1; t < count; ++t) {
    threads.emplace_back(work);
  }
  work();
  // Only after the joins may failure, made and results be read without the lock.
  for (std::thread& t : threads) {
    t.join();
  }
  if (failure != MORVEL_OK) {
    return failure;
  }
  // Reached only without a failure, so a failed run leaves candidates as they were. Jobs were
  // listed by sound and then by rising rate, and this keeps that order.
  candidates.assign(requests.size(), {});
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (made[j] != 0) {
      candidates[jobs[j].sound].push_back(std::move(results[j]));
    }
  }
  return MORVEL_OK;
}

}  // namespace morvel
