/*
 * Synthesizes test signals sample by sample from oscillators, noise and filters. Speech, drums and
 * chords are built in a buffer of doubles and leave through to_samples, which sets their peak; the
 * sweep and the noise bursts are scaled directly, so their levels do not depend on the loudest
 * sample. Where randomness is used, one generator local to the call feeds all the choices, so the
 * number and order of draws are part of the sound: one extra draw changes everything after it.
 */
#include "sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace morvel::bench {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double full_scale = 32767;

// Marsaglia's xorshift32: each sound seeds its own, so it never depends on what ran before.
struct xorshift32 {
  // Must start nonzero: shifts and exclusive ors of 0 give 0 forever.
  std::uint32_t state;

  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Uniform in [0, 1).
  double unit() { return next() / 4294967296.0; }
  // Uniform in [-1, 1).
  double noise() { return 2 * unit() - 1; }
};

// The sign is tested before the cast because converting a negative double to an unsigned type is
// undefined. 8000 Hz for 0.5 s gives 4000; a zero or negative rate or duration gives 0, and so an
// empty sound.
std::size_t sample_count(int rate, double seconds) {
  const double count = std::round(rate * seconds);
  return rate > 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Expects a product that is not negative, since a negative one would wrap to a huge count.
std::size_t seconds_to_samples(int rate, double seconds) {
  return static_cast<std::size_t>(std::lround(rate * seconds));
}

// Scales the signal so that its largest magnitude is peak of full scale.
std::vector<std::int16_t> to_samples(const std::vector<double>& signal, double peak) {
  double largest = 0;
  for (const double x : signal) {
    largest = std::max(largest, std::fabs(x));
  }
  // An all-zero signal gets gain 0 instead of a division by zero. With peak 0.6 and a largest
  // magnitude of 2 the gain is about 9830, so that sample lands on 19660. A peak of at most 1
  // keeps the results within 16 bits.
  const double gain = largest > 0 ? peak * full_scale / largest : 0;
  std::vector<std::int16_t> samples(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(signal[i] * gain));
  }
  return samples;
}

// A two-pole resonance with a gain of 1 at 0 Hz, so that cascading several keeps the level.
struct resonator {
  // The last two outputs. They carry over from call to call, so one resonator must serve one
  // continuous signal.
  double y1 = 0, y2 = 0;

  double run(double x, double frequency, double bandwidth, int rate) {
    // A positive bandwidth puts r below 1, which makes the ringing die out; a wider band gives a
    // smaller r and a faster decay.
    const double r = std::exp(-pi * bandwidth / rate);
    const double c = 2 * r * std::cos(2 * pi * frequency / rate);
    // For a constant input the output settles where y * (1 - c + r * r) equals the scaled input,
    // that is at y = x.
    const double y = (1 - c + r * r) * x + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct vowel {
  double f1, f2, f3;
};

// Glottal flow over one pitch period: it opens smoothly over 40 % of the period, closes faster
// over the next 20 % and stays shut for the rest.
double glottal_flow(double phase) {
  // Takes a phase in [0, 1). The pieces meet at 1 for phase 0.4 and at 0 for phase 0.6, so the
  // caller's sample-to-sample difference sees no jump. Phase 0.2 gives 0.5 and phase 0.5 gives
  // about 0.71.
  if (phase < 0.4) {
    return 0.5 * (1 - std::cos(pi * phase / 0.4));
  }
  if (phase < 0.6) {
    return std::cos(0.5 * pi * (phase - 0.4) / 0.2);
  }
  return 0;
}

// A raised-cosine fade in over the first ramp and out over the last ramp of length.
double fade(std::size_t n, std::size_t length, std::size_t ramp) {
  // Distance to the nearer end; n must be below length or the subtraction wraps. With length 100
  // and ramp 10, samples 5 and 94 both have edge 5 and gain 0.5. A sound shorter than two ramps
  // may not reach 1.
  const std::size_t edge = std::min(n, length - 1 - n);
  if (ramp == 0 || edge >= ramp) {
    return 1;
  }
  return 0.5 * (1 - std::cos(pi * static_cast<double>(edge) / static_cast<double>(ramp)));
}

void add_kick(std::vector<double>& out, std::size_t start, double velocity, int rate) {
  // Cuts the hit off at the end of the buffer. start must not lie beyond that end, or the
  // subtraction wraps.
  const std::size_t length = std::min(seconds_to_samples(rate, 0.35), out.size() - start);
  double phase = 0;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double frequency = 50 + 110 * std::exp(-t / 0.04);
    // The phase is summed step by step because the frequency changes: it is 160 Hz at first and
    // about 90 Hz after 40 ms.
    phase += 2 * pi * frequency / rate;
    out[start + n] += velocity * std::exp(-t / 0.12) * std::sin(phase);
  }
}

void add_snare(std::vector<double>& out, std::size_t start, double velocity, int rate,
               xorshift32& rng) {
  const std::size_t length = std::min(seconds_to_samples(rate, 0.25), out.size() - start);
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double rattle = 0.6 * std::exp(-t / 0.05) * rng.noise();
    const double body = 0.5 * std::exp(-t / 0.04) * std::sin(2 * pi * 185 * t);
    out[start + n] += velocity * (rattle + body);
  }
}

// Noise through a first difference, which leaves mostly the top of the band.
void add_hat(std::vector<double>& out, std::size_t start, double velocity, double decay, int rate,
             xorshift32& rng) {
  // After six decay times the envelope is down to about 0.25 %, so the cut is slight. A decay of
  // 0.09 lasts 540 ms and overlaps the following steps, which is why hits are added to the buffer.
  const std::size_t length = std::min(seconds_to_samples(rate, 6 * decay), out.size() - start);
  double previous = 0;
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double x = rng.noise();
    out[start + n] += velocity * 0.25 * std::exp(-t / decay) * (x - previous);
    previous = x;
  }
}

double midi_frequency(int note) {
  // Note 69 is 440 Hz and twelve notes double it, so note 57 is 220 Hz.
  return 440 * std::pow(2.0, (note - 69) / 12.0);
}

}  // namespace

std::vector<std::int16_t> make_speech_like(int rate, double seconds) {
  constexpr std::array<vowel, 5> vowels = {{
      {730, 1090, 2440},  // a
      {270, 2290, 3010},  // i
      {300, 870, 2240},   // u
      {530, 1840, 2480},  // e
      {570, 840, 2410},   // o
  }};
  constexpr std::array<double, 3> bandwidths = {80, 100, 150};
  xorshift32 rng{0x5eec4u};
  std::vector<double> out(sample_count(rate, seconds));
  std::array<resonator, 3> tract{};
  std::size_t at = 0;
  double previous_flow = 0;
  double phase = 0;
  while (at < out.size()) {
    at += seconds_to_samples(rate, 0.08 + 0.22 * rng.unit());
    // The pause may have moved at past the end; clamping it makes the length 0 then, instead of a
    // wrapped difference.
    const std::size_t length = std::min(seconds_to_samples(rate, 0.25 + 0.35 * rng.unit()),
                                        out.size() - std::min(at, out.size()));
    const double pitch_from = 90 + 160 * rng.unit();
    const double pitch_to = 90 + 160 * rng.unit();
    const vowel& from = vowels[rng.next() % vowels.size()];
    const vowel& to = vowels[rng.next() % vowels.size()];
    const double syllable_rate = 3 + 3 * rng.unit();
    for (std::size_t n = 0; n < length; ++n) {
      const double progress = static_cast<double>(n) / static_cast<double>(length);
      const double t = static_cast<double>(n) / rate;
      // The pitch glides evenly in log frequency; the formants move smoothly between two vowels.
      const double pitch = pitch_from * std::pow(pitch_to / pitch_from, progress);
      // Starts and ends with zero slope: progress 0.25 gives about 0.16 and 0.5 gives 0.5.
      const double blend = progress * progress * (3 - 2 * progress);
      const std::array<double, 3> formants = {from.f1 + (to.f1 - from.f1) * blend,
                                              from.f2 + (to.f2 - from.f2) * blend,
                                              from.f3 + (to.f3 - from.f3) * blend};
      phase += pitch / rate;
      // Keeps the phase in [0, 1), as glottal_flow needs, while the pitch changes.
      phase -= std::floor(phase);
      const double flow = glottal_flow(phase);
      // The voice is the flow's rate of change, with a little breath while the glottis is open.
      double x = (flow - previous_flow) * rate / 1000 + 0.05 * flow * rng.noise();
      previous_flow = flow;
      for (std::size_t k = 0; k < tract.size(); ++k) {
        // The cap holds each formant below half the rate: at 4000 Hz the limit is 1800, so a
        // formant of 2290 is lowered to it.
        x = tract[k].run(x, std::min(formants[k], 0.45 * rate), bandwidths[k], rate);
      }
      const double syllables = 0.6 + 0.4 * std::cos(2 * pi * syllable_rate * t);
      // Plain assignment is enough because words do not overlap; the pauses keep the zeros the
      // buffer was created with.
      out[at + n] = x * syllables * fade(n, length, seconds_to_samples(rate, 0.03));
    }
    at += length;
  }
  return to_samples(out, 0.6);
}

std::vector<std::int16_t> make_drums(int rate, double seconds) {
  // Sixteen sixteenth notes a bar at 120 beats a minute.
  constexpr double step_seconds = 0.125;
  constexpr std::array<const char*, 3> pattern = {
      "k.....k.k.k.....",  // kick
      "....s.......s...",  // snare
      "h.h.h.h.h.h.h.o.",  // hat, closed or open
  };
  xorshift32 rng{0xd2u};
  std::vector<double> out(sample_count(rate, seconds));
  for (std::size_t step = 0;; ++step) {
    // Computed from the step number, so rounding does not add up: at 11025 Hz a step is 1378.125
    // samples, and step 8 starts at 11025, not 11024.
    const std::size_t start = seconds_to_samples(rate, static_cast<double>(step) * step_seconds);
    // The loop's only exit, which also guarantees the add functions a start inside the buffer.
    if (start >= out.size()) {
      break;
    }
    const std::size_t slot = step % 16;
    // Drawn on every step, even one without a hit, from the generator that also supplies the snare
    // and hat noise.
    const double velocity = 0.85 + 0.15 * rng.unit();
    if (pattern[0][slot] == 'k') {
      add_kick(out, start, velocity, rate);
    }
    if (pattern[1][slot] == 's') {
      add_snare(out, start, velocity, rate, rng);
    }
    if (pattern[2][slot] != '.') {
      add_hat(out, start, velocity, pattern[2][slot] == 'o' ? 0.09 : 0.012, rate, rng);
    }
  }
  return to_samples(out, 0.9);
}

std::vector<std::int16_t> make_chords(int rate, double seconds) {
  // C major, A minor, F major and G major, as MIDI notes.
  constexpr std::array<std::array<int, 4>, 4> chords = {{
      {48, 60, 64, 67},
      {45, 57, 60, 64},
      {41, 57, 60, 65},
      {43, 55, 62, 67},
  }};
  constexpr int harmonics = 6;
  xorshift32 rng{0xc0dau};
  std::vector<double> out(sample_count(rate, seconds));
  const std::size_t chord_length = seconds_to_samples(rate, 1.0);
  for (std::size_t start = 0, index = 0; start < out.size(); start += chord_length, ++index) {
    const std::size_t length = std::min(chord_length, out.size() - start);
    for (const int note : chords[index % chords.size()]) {
      const double fundamental = midi_frequency(note);
      // Drops harmonics too close to half the rate: at 4000 Hz the limit is 1800, so note 67, at
      // 392 Hz, keeps four of its six.
      for (int h = 1; h <= harmonics && h * fundamental < 0.45 * rate; ++h) {
        // Random starting phases keep the partials from peaking together.
        const double offset = 2 * pi * rng.unit();
        const double step = 2 * pi * h * fundamental / rate;
        for (std::size_t n = 0; n < length; ++n) {
          const double decay = std::exp(-0.5 * static_cast<double>(n) / rate);
          out[start + n] += decay * std::sin(offset + step * static_cast<double>(n)) / h;
        }
      }
    }
    const std::size_t ramp = seconds_to_samples(rate, 0.02);
    // Fades the finished mix of each chord, since the random phases would otherwise make it start
    // and stop with a jump.
    for (std::size_t n = 0; n < length; ++n) {
      out[start + n] *= fade(n, length, ramp);
    }
  }
  return to_samples(out, 0.708);
}

std::vector<std::int16_t> make_loud_sweep(int rate, double seconds) {
  constexpr double start = 50;
  const double end = std::max(start, 0.4 * rate);
  std::vector<std::int16_t> out(sample_count(rate, seconds));
  const double duration = static_cast<double>(out.size()) / rate;
  // Zero when the rate is 125 Hz or less, where end equals start; the phase then takes the
  // constant-frequency form, as the other would divide by zero.
  const double growth = std::log(end / start);
  const std::size_t ramp = seconds_to_samples(rate, 0.01);
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    // The phase is the integral of a frequency that grows exponentially from start to end.
    const double phase =
        growth > 0 ? 2 * pi * start * duration / growth * std::expm1(growth * t / duration)
                   : 2 * pi * start * t;
    const double value = 0.95 * full_scale * std::sin(phase) * fade(n, out.size(), ramp);
    out[n] = static_cast<std::int16_t>(std::lround(value));
  }
  return out;
}

std::vector<std::int16_t> make_noise_bursts(int rate, double seconds) {
  xorshift32 rng{0xb0257u};
  std::vector<double> out(sample_count(rate, seconds));
  std::size_t at = 0;
  while (at < out.size()) {
    at += seconds_to_samples(rate, 0.1 + 0.5 * rng.unit());
    const std::size_t length = std::min(seconds_to_samples(rate, 0.05 + 0.35 * rng.unit()),
                                        out.size() - std::min(at, out.size()));
    // Between 0.1 and about 0.89 of full scale.
    const double level = std::pow(10.0, (-20 + 19 * rng.unit()) / 20);
    for (std::size_t n = 0; n < length; ++n) {
      out[at + n] = level * rng.noise() * fade(n, length, seconds_to_samples(rate, 0.005));
    }
    at += length;
  }
  // Converted without to_samples, which would rescale the bursts by the loudest one and lose their
  // chosen levels.
  std::vector<std::int16_t> samples(out.size());
  for (std::size_t n = 0; n < out.size(); ++n) {
    samples[n] = static_cast<std::int16_t>(std::lround(full_scale * out[n]));
  }
  return samples;
}

}  // namespace morvel::bench
