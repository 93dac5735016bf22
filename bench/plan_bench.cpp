// plan_bench: the planner's figures. Its quality on a set of 12 sounds cut from the quality
// benchmark's inputs against the best single common rate's; the bytes that padding and
// alignment take; the same set in 4 banks of 4k, its rates chosen with the packing against the
// choice made first and packed after; and its time on 64 sounds against converting each at
// ntsc:15 with the search, one process after another.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "plan/bank_choice.h"
#include "plan/plan_types.h"
#include "plan/planner.h"
#include "sounds.h"
#include "timed_run.h"
#include "wave/little_endian.h"
#include "wave/wave_header.h"

namespace {

using morvel::bench::now;
using morvel::bench::run_timed;

// The sounds are made, cut and labelled at this one rate, so changing it moves every cut point
// with it.
constexpr int input_rate = 44100;

struct piece {
  std::string name;
  std::vector<std::int16_t> samples;
};

// Copies a stretch given in seconds, rounding start and length to whole samples: 0.5 and 0.3 give
// 13230 samples from sample 22050. Nothing is clipped to the source, so the stretch must lie
// inside it.
std::vector<std::int16_t> cut(const std::vector<std::int16_t>& from, double start, double seconds) {
  const auto first = from.begin() + std::lround(start * input_rate);
  return {first, first + std::lround(seconds * input_rate)};
}

// A bass note: a tone and four harmonics, fading out.
std::vector<std::int16_t> bass_note(double hz, double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(std::lround(seconds * input_rate)));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / input_rate;
    double value = 0;
    for (int h = 1; h <= 5; ++h) {
      // Harmonic h has 1/h of the tone's strength, so the five together can't exceed 1 + 1/2 + 1/3
      // + 1/4 + 1/5, about 2.28. Times 12000 that is about 27400, which fits in 16 bits without
      // clipping.
      value += std::sin(2 * M_PI * hz * h * t) / h;
    }
    samples[i] = static_cast<std::int16_t>(12000 * value * std::exp(-2 * t));
  }
  return samples;
}

// The header comes from the project's own builder; the samples follow it low byte first, whatever
// the byte order of the host.
std::vector<std::uint8_t> wave_of(const std::vector<std::int16_t>& samples) {
  morvel::wave_header header;
  morvel::build_wave_header(header, {static_cast<std::uint32_t>(samples.size()), input_rate, 2, 1});
  std::vector<std::uint8_t> file(header.begin(), header.end());
  for (const std::int16_t s : samples) {
    file.push_back(static_cast<std::uint8_t>(s & 0xFF));
    file.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return file;
}

// 3 drum hits, 3 speech phrases, 2 chord stabs, 2 sweeps and 2 bass notes: 9 s in all.
std::vector<piece> quality_set() {
  using namespace morvel::bench;
  // Each source is 6 s long and the latest cut ends at 4 s, so every piece lies inside its source.
  const std::vector<std::int16_t> drums = make_drums(input_rate, 6);
  const std::vector<std::int16_t> speech = make_speech_like(input_rate, 6);
  const std::vector<std::int16_t> chords = make_chords(input_rate, 6);
  const std::vector<std::int16_t> sweep = make_loud_sweep(input_rate, 6);
  return {
      {"kick", cut(drums, 0, 0.25)},      {"snare", cut(drums, 0.5, 0.3)},
      {"hat", cut(drums, 0.25, 0.25)},    {"speech1", cut(speech, 0, 1.5)},
      {"speech2", cut(speech, 1.5, 1.2)}, {"speech3", cut(speech, 3, 1.0)},
      {"stab1", cut(chords, 0, 0.8)},     {"stab2", cut(chords, 1, 0.7)},
      {"sweep1", cut(sweep, 0.5, 1.0)},   {"sweep2", cut(sweep, 3, 0.8)},
      {"bass55", bass_note(55, 0.6)},     {"bass82", bass_note(82.41, 0.6)},
  };
}

// The quality set's files, and the requests and bytes that point into them.
struct quality_inputs {
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<morvel::plan_sound> requests;
  std::vector<morvel::sound_file_bytes> bytes;
};

// Fills the three lists in the same order, so that index i means the same sound in each. The views
// are taken in a second loop, once every file is in its final place.
void gather(quality_inputs& in) {
  for (const piece& p : quality_set()) {
    in.files.push_back(wave_of(p.samples));
    morvel::plan_sound request;
    request.source = p.name + ".wav";
    in.requests.push_back(request);
  }
  for (const std::vector<std::uint8_t>& f : in.files) {
    in.bytes.push_back({f.data(), f.size()});
  }
}

// Plans the set with default settings, prints each sound beside its figure at the best single
// rate, and tests both targets. It returns false when no plan is made as well as when a target is
// missed.
bool quality_and_waste(const quality_inputs& in) {
  const std::vector<morvel::plan_sound>& requests = in.requests;
  const std::vector<morvel::sound_file_bytes>& bytes = in.bytes;
  morvel::made_plan made;
  std::string message;
  if (morvel::make_plan(requests, bytes, {}, made, message) != 0) {
    std::fputs(message.c_str(), stderr);
    return false;
  }
  const morvel::plan_result& plan = made.result;
  const int single = plan.single_rate.index;
  std::printf("%-8s  %7s  %6s  %8s  %5s  |  %7s at ntsc:%d\n", "sound", "rate", "bytes", "quality",
              "parts", "quality", single);
  std::uint64_t encoded = 0;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < plan.sounds.size(); ++i) {
    const morvel::planned_sound& s = plan.sounds[i];
    // Looks up this sound's candidate at the single rate; the figure stays 0 if the sound has no
    // candidate there.
    double at_single = 0;
    for (const morvel::rate_candidate& c : made.candidates[i]) {
      at_single = c.index == single ? c.quality_db : at_single;
    }
    std::printf("%-8s  ntsc:%-2d  %6zu  %5.2f dB  %5zu  |  %5.2f dB\n", s.name.c_str(),
                s.chosen->index, s.chosen->stream.size(), s.chosen->quality_db, s.parts.size(),
                at_single);
    encoded += s.chosen->encoded_bytes;
    samples += s.parts.size();
  }
  // Everything used beyond the encoded bytes is padding or alignment, shared out over the parts.
  // It counts parts, not sounds, since a sound may be split: 600 spare bytes over 15 parts are 40
  // each.
  const double waste = static_cast<double>(plan.used - encoded) / static_cast<double>(samples);
  std::printf("used %llu of %llu bytes; padding and alignment %.1f bytes a sample\n",
              static_cast<unsigned long long>(plan.used),
              static_cast<unsigned long long>(plan.budget), waste);
  std::printf(
      "plan: worst %.2f dB, mean %.2f dB; single rate ntsc:%d: worst %.2f dB, mean %.2f dB\n",
      plan.worst_db, plan.mean_db, single, plan.single_rate.worst_db, plan.single_rate.mean_db);
  // The worst sound must gain 3 dB, so a single-rate worst of 12 dB calls for at least 15 dB,
  // while the mean need only hold its level.
  const bool met = plan.worst_db >= plan.single_rate.worst_db + 3 &&
                   plan.mean_db >= plan.single_rate.mean_db && waste <= 64;
  std::printf("quality and waste targets (worst 3 dB above, mean not below, 64 bytes): %s\n",
              met ? "met" : "NOT met");
  return met;
}

// The same set in 4 banks of 4k at $F000, 4090 bytes each: the rates chosen with the packing,
// against the choice made first and packed after.
bool banked_quality(const quality_inputs& in) {
  morvel::plan_settings settings;
  settings.base = 0xF000;
  settings.banks = 4;
  settings.bank_size = 4096;
  morvel::made_plan made;
  std::string message;
  if (morvel::make_plan(in.requests, in.bytes, settings, made, message) != 0) {
    std::fputs(message.c_str(), stderr);
    return false;
  }
  // Rebuilds the planner's candidates as options in the same order, so that option j of sound i is
  // made.candidates[i][j]. The table below relies on this when it uses after.option as an index.
  std::vector<std::vector<morvel::banked_option>> sounds;
  for (const std::vector<morvel::rate_candidate>& sound : made.candidates) {
    sounds.emplace_back();
    for (const morvel::rate_candidate& c : sound) {
      sounds.back().push_back({c.parts, c.quality_db});
    }
  }
  morvel::banked_choice after;
  // Capacity and budget are taken from the finished plan, so both ways of choosing work within the
  // same space and the same encoded candidates.
  const bool packed_after = morvel::choose_then_pack(
      sounds, {settings.banks, made.result.bank_capacity, made.result.budget}, after);
  const morvel::plan_result& plan = made.result;
  std::printf("\nin 4 banks of 4090 bytes at $F000:\n%-8s  %7s  %6s  %8s  %5s  |  %7s  %8s\n",
              "sound", "rate", "bytes", "quality", "bank", "rate", "quality");
  for (std::size_t i = 0; i < plan.sounds.size(); ++i) {
    const morvel::planned_sound& s = plan.sounds[i];
    // after.option is read only when the packing succeeded; otherwise the right-hand columns show
    // ntsc:-1 and 0.00 dB.
    const morvel::rate_candidate* other =
        packed_after ? &made.candidates[i][static_cast<std::size_t>(after.option[i])] : nullptr;
    std::printf("%-8s  ntsc:%-2d  %6zu  %5.2f dB  %5d  |  ntsc:%-2d  %5.2f dB\n", s.name.c_str(),
                s.chosen->index, s.chosen->stream.size(), s.chosen->quality_db, s.parts[0].bank,
                other != nullptr ? other->index : -1, other != nullptr ? other->quality_db : 0.0);
  }
  std::printf("banked plan: worst %.2f dB, mean %.2f dB; chosen first and packed after: ",
              plan.worst_db, plan.mean_db);
  if (packed_after) {
    std::printf("worst %.2f dB, mean %.2f dB\n", after.worst_db, after.mean_db);
  } else {
    std::printf("no fit\n");
  }
  return true;
}

// Compares one planning process with 64 separate conversions, by wall clock and with process
// start-up included, since that is what a user would wait for. The folder must exist, and the
// sounds written to it stay for the caller to remove.
bool speed(const std::string& folder) {
  // A fixed seed gives the same lengths and cuts in each run, so times can be compared between
  // builds.
  std::mt19937 random(64);
  using namespace morvel::bench;
  const std::vector<std::int16_t> sources[] = {
      make_drums(input_rate, 6), make_speech_like(input_rate, 6), make_chords(input_rate, 6)};
  std::vector<std::string> paths;
  for (int k = 0; k < 64; ++k) {
    // Lengths run from 0.25 s, when the remainder is 0, to 2 s, when it is 999.
    const double seconds = 0.25 + 1.75 * static_cast<double>(random() % 1000) / 999;
    // The start is scaled by what the length leaves of 5.9 s, so a cut ends before 5.9 s and never
    // reaches the end of its 6 s source: a 2 s piece starts at 3.896 s at the latest.
    const double start = static_cast<double>(random() % 1000) / 1000 * (5.9 - seconds);
    const std::vector<std::uint8_t> file = wave_of(cut(sources[k % 3], start, seconds));
    paths.push_back(folder + "/s" + std::to_string(k) + ".wav");
    std::FILE* out = std::fopen(paths.back().c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
      std::perror("plan_bench: writing a sound");
      return false;
    }
  }
  const std::string morvel = MORVEL_BINARY;
  double each = 0;
  double planned = 0;
  // The two ways take turns within each round, so a slow spell of the machine tends to fall on
  // both. The totals cover three rounds; the ratio needs no division, as both have the same
  // number.
  for (int round = 0; round < 3; ++round) {
    double start = now();
    for (const std::string& path : paths) {
      run_timed(
          "plan_bench",
          {morvel, "--rate", "ntsc:15", "-q", "-p", folder + "/p.wav", path, folder + "/o.dmc"},
          ".");
    }
    each += now() - start;
    start = now();
    std::vector<std::string> args = {morvel,        "plan", "--banks", "8",
                                     "--bank-size", "16k",  "-o",      folder};
    args.insert(args.end(), paths.begin(), paths.end());
    run_timed("plan_bench", args, ".");
    planned += now() - start;
  }
  std::printf(
      "64 sounds: morvel --rate ntsc:15 -q on each %.3f s, morvel plan %.3f s: %.2f times\n",
      each / 3, planned / 3, planned / each);
  const bool met = planned <= 2 * each;
  std::printf("speed target (at most 2 times): %s\n", met ? "met" : "NOT met");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp replaces the six X characters in place, so the name must end with them and the string
  // must be writable. From here on folder holds the real path.
  std::string folder = std::string(argc > 1 ? argv[1] : P_tmpdir) + "/plan_bench.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("plan_bench: mkdtemp");
    return 1;
  }
  quality_inputs inputs;
  gather(inputs);
  // All three parts run before the results are combined, so a missed target in one doesn't hide
  // the figures of the others.
  const bool quality_met = quality_and_waste(inputs);
  const bool banked_made = banked_quality(inputs);
  const bool speed_met = speed(folder);
  const std::string clean = "rm -rf '" + folder + "'";
  if (std::system(clean.c_str()) != 0) {
    std::fprintf(stderr, "plan_bench: could not remove %s\n", folder.c_str());
  }
  // The exit status carries the verdict: 0 only if the quality and speed targets are met and the
  // banked plan could be made.
  return quality_met && banked_made && speed_met ? 0 : 1;
}
