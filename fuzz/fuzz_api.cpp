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

#include "api_checks.h"
#include "api_client.h"
#include "api_controls.h"
#include "api_plan.h"
#include "morvel/morvel.h"
#include "sound_memory.h"
#include "test_support.h"

namespace {

using namespace morvel::fuzz;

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

// Whether an entry may fail where the same file from memory converted: a fault (a cancel strikes
// files alone, since pushed frames tell no progress), a pipe that cannot be read twice, a pledge
// broken on purpose, a loop without a pledge, no frames to push (a WAV file needs some). Pushed
// frames searched with an automatic amplitude make another stream than their WAV file: a known
// fault, left out.
bool may_differ(const plan& p, const outcome& memory, const outcome& other, bool no_frames) {
  const bool searched_auto = (p.path & path_quality) != 0 && (p.path & path_amplitude_auto) != 0;
  if (memory.struck || other.struck ||
      (p.pushed() && ((p.output & output_resampled) != 0 || no_frames || searched_auto))) {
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

// Leaves out what the library is known to get wrong, so that the fuzzer looks further: a file
// other than WAV through callbacks that do not tell its length, where libsndfile is told a
// length without end, and refuses some files that it reads from memory (HTK, PAF) or decodes
// without end (G.721 in AU, SDS).
void leave_out_known_faults(plan& p, const bytes& file) {
  const char* const kind = morvel_sound_file_kind(file.data(), file.size());
  if (p.entry == entry_callbacks && (kind == nullptr || std::strcmp(kind, "a WAV file") != 0)) {
    p.flags &= static_cast<std::uint8_t>(~entry_length_unknown);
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
  const std::size_t frame_bytes = (p.entry == entry_push_float ? 4 : 2) * p.channels;
  if (may_differ(p, memory, other, size < frame_bytes)) {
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
