// make_api_corpus DIR: writes the seed corpus of the API fuzz target: a short sound in every
// container and coding that libsndfile writes, a few WAV files that declare more than they hold,
// and frames to push, each after the control bytes, which the seeds vary.
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api_controls.h"
#include "sound_memory.h"
#include "test_support.h"

using namespace morvel::fuzz;
using namespace morvel::test;

namespace {

constexpr int seed_rate = 16000;
constexpr int seed_frames = 480;

// A falling tone with a pause, in every channel.
std::vector<float> tone(int channels) {
  std::vector<float> samples;
  for (int i = 0; i < seed_frames; ++i) {
    const float value = i > 360 ? 0.0f : 0.8f * static_cast<float>(std::sin(0.002 * i * (600 - i)));
    for (int k = 0; k < channels; ++k) {
      samples.push_back(k == 0 ? value : -value / 2);
    }
  }
  return samples;
}

// The tone in format, or nothing when libsndfile does not write it.
bytes written(int format, int channels) {
  return write_sound(format, channels, seed_rate, tone(channels));
}

// Control bytes that vary with the seed's number, so that the seeds between them take every
// entry and most options.
bytes controls(unsigned n) {
  bytes c(control_count, 0);
  c[entry_control] = static_cast<std::uint8_t>(
      n % 2 | (n / 2 % 2 != 0 ? entry_pledge : 0) | (n % 5 == 0 ? entry_no_rewind : 0) |
      (n % 7 == 0 ? entry_no_skip : 0) | (n % 3 == 0 ? entry_decode_callbacks : 0));
  constexpr std::array<std::uint8_t, 6> rates = {0, 32, 64, 20, 130, 0};
  c[rate_control] = rates[n % rates.size()];
  c[path_control] =
      static_cast<std::uint8_t>(n % 4 == 3 ? path_quality | path_amplitude_auto : n * 37 % 256);
  c[amplitude_control] = static_cast<std::uint8_t>(n * 11);
  c[start_control] = static_cast<std::uint8_t>(32 + n % 9);
  c[end_control] = n % 3 == 1 ? end_level_flag | 40 : n % 6 == 2 ? loop_flag : 0;
  c[loudness_control] = n % 4 == 1 ? 64 | 38 : n % 8 == 2 ? 128 | 20 : 0;
  c[pad_control] = n % 5 == 2 ? 3 | 1 << 3 : 0;
  c[max_bytes_control] = n % 9 == 4 ? 140 : 0;
  c[output_control] = static_cast<std::uint8_t>(
      (n % 2 != 0 ? output_measure : 0) | (n % 6 == 1 ? output_plot_data | output_svg : 0) |
      (n % 10 == 9 ? output_no_preview : 0) | output_mix | (n % 4 == 2 ? output_by_text : 0));
  c[piece_control] = static_cast<std::uint8_t>(n % 3 == 0 ? 0 : 1 + n * 13 % 200);
  c[fault_control] = static_cast<std::uint8_t>(n % 11 == 10 ? fault_stream | 1 << 2 : 0);
  c[frames_control] = static_cast<std::uint8_t>(n % 3 | (n % 8) << 2);
  c[probe_control] = static_cast<std::uint8_t>(n * 5);
  return c;
}

std::string format_name(int format, int type) {
  SF_FORMAT_INFO info{};
  info.format = format;
  sf_command(nullptr, type, &info, sizeof info);
  std::string name;
  for (const char* at = info.name != nullptr ? info.name : "unknown"; *at != '\0'; ++at) {
    const char ch = *at;
    const bool plain =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (plain) {
      name += ch;
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') {
    name.pop_back();
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_api_corpus DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  unsigned n = 0;
  const auto seed = [&](const std::string& name, const bytes& sound, unsigned entry) {
    bytes c = controls(n++);
    c[entry_control] = static_cast<std::uint8_t>((c[entry_control] & ~entry_mask) | entry);
    write_file(dir + "/" + name, cat({c, sound}));
  };
  int majors = 0;
  int subtypes = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
  for (int m = 0; m < majors; ++m) {
    SF_FORMAT_INFO major{};
    major.format = m;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    // A file without a header is read only when its format is told, which morvel never does;
    // Sound Designer II keeps its header in a resource fork, which libsndfile writes as a file
    // of its own beside the one named.
    if (major.format == SF_FORMAT_RAW || major.format == SF_FORMAT_SD2) {
      continue;
    }
    const std::string container = format_name(major.format, SFC_GET_FORMAT_INFO);
    bool stereo = false;
    for (int s = 0; s < subtypes; ++s) {
      SF_FORMAT_INFO subtype{};
      subtype.format = s;
      sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
      const int format = major.format | subtype.format;
      const bytes mono = written(format, 1);
      if (mono.empty()) {
        continue;
      }
      const std::string name = container + "-" + format_name(subtype.format, SFC_GET_FORMAT_INFO);
      seed(name, mono, n % 2);
      // One stereo file a container, for the mix.
      if (!stereo) {
        const bytes two = written(format, 2);
        stereo = !two.empty();
        if (stereo) {
          seed(name + "-stereo", two, n % 2);
        }
      }
    }
  }
  // WAV files whose data chunk declares more than they hold, as a cut file or a streaming writer
  // leaves them.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 200; ++i) {
    ramp.push_back(static_cast<std::int16_t>(i * 300 - 30000));
  }
  seed("wav-cut-short", riff({fmt16(1, 8000, 16), chunk_declaring("data", 100000, pcm16(ramp))}),
       entry_memory);
  seed("wav-streamed",
       riff({fmt16(1, 22050, 16), chunk_declaring("data", 0xFFFFFFFFu, pcm16(ramp))}),
       entry_callbacks);
  // Sound that took the library out of its buffers: a full-scale square whose every automatic
  // gain passes the ceiling at the highest min peak, and one frame, measured.
  std::vector<std::int16_t> square;
  for (int i = 0; i < 4000; ++i) {
    square.push_back(static_cast<std::int16_t>(i / 20 % 2 == 0 ? 32767 : -32768));
  }
  bytes loud(control_count, 0);
  loud[rate_control] = 64;
  loud[path_control] = static_cast<std::uint8_t>(path_amplitude_auto | 31 << 2);
  write_file(dir + "/wav-square-auto", cat({loud, mono16_wave(square)}));
  bytes measured(control_count, 0);
  measured[rate_control] = 32;
  measured[output_control] = output_measure | output_plot_data | output_svg;
  write_file(dir + "/wav-one-frame-measured", cat({measured, mono16_wave({1000})}));
  // Frames to push: the ramp as 16-bit samples, and the tone as floats.
  const std::vector<float> floats = tone(1);
  const bytes float_bytes = float32_data(floats);
  for (unsigned pledged = 0; pledged < 2; ++pledged) {
    seed("push-s16-" + std::to_string(pledged), pcm16(ramp), entry_push_s16);
    seed("push-float-" + std::to_string(pledged), float_bytes, entry_push_float);
  }
  return 0;
}
