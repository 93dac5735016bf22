// make_plan_corpus DIR: writes the seed corpus of the plan fuzz target: sets of short sounds
// with and without banks, a loop, a list with every key, lists and settings with mistakes, a
// sound added by itself, and files that are not WAV or that no sound takes.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plan_input.h"
#include "sound_memory.h"
#include "test_support.h"

using namespace morvel::fuzz;

namespace {

// A short tone whose pitch and length vary with n, 16-bit at 8000 Hz.
bytes tone(int n, int frames = 300) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    // The phase advances by 0.05 * (n + 1) radians a sample, so at 8000 Hz n = 0 is about 64 Hz
    // and n = 7 about 509 Hz. The peak of 12000 fits 16 bits.
    samples.push_back(static_cast<std::int16_t>(12000 * std::sin(0.05 * (n + 1) * i)));
  }
  return morvel::test::mono16_wave(samples);
}

// Samples for write_sound, which takes channels interleaved: 200 floats are 200 mono frames or 100
// stereo ones.
std::vector<float> tone_floats() {
  std::vector<float> samples;
  for (int i = 0; i < 200; ++i) {
    samples.push_back(0.5f * static_cast<float>(std::sin(0.07 * i)));
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_plan_corpus DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  const auto seed = [&](const std::string& name, const plan_input& input) {
    morvel::test::write_file(dir + "/" + name, write_plan_input(input));
  };
  // The fields are the control flags, the settings, the list's text, the text of the single sound
  // and the files. File i goes to sound i of the plan.
  seed("two-sounds",
       {0, {{"budget", "2k"}}, "sounds/a.wav\nb.wav max=12\n", "", {tone(0), tone(1)}});
  // The target always makes the plan both ways; plan_by_callbacks only picks which comes first.
  seed("banks", {plan_by_callbacks | plan_run_twice,
                 {{"banks", "2"}, {"bank-size", "4k"}, {"base", "$D000"}},
                 "a.wav\nb.wav\nc.wav min=4\n",
                 "",
                 {tone(2, 500), tone(3), tone(4, 200)}});
  seed("loop", {plan_run_twice, {{"level", "-4"}}, "drum.wav loop rate=15\n", "", {tone(5)}});
  // Files are matched by the sound's index, not by the line of the list, so two tones serve this
  // list.
  seed("every-key", {plan_by_callbacks | 0x30,
                     {{"region", "pal"}, {"normalize", "20"}},
                     "# a comment line\n"
                     "a.wav name=Kick min=3 max=12 gain=-3 trim=off\n"
                     "\n"
                     "b.wav rate=10 loop normalize=12 # the snare\n",
                     "",
                     {tone(6), tone(7, 120)}});
  seed("list-mistakes", {0, {}, "a.wav rate=16\nb.wav frob=1 name=\n", "", {tone(0)}});
  // Each setting is a call of its own whose code is checked before the next, so one refusal does
  // not hide those after it.
  seed("bad-settings", {plan_early_calls,
                        {{"base", "$C001"},
                         {"bank-size", "5k"},
                         {"level", "40"},
                         {"region", "secam"},
                         {"budget", "0"},
                         {"previews", "2"},
                         {"segment", "9x"},
                         {"size", "1"},
                         {"banks", "1"}},
                        "a.wav\n",
                        "",
                        {tone(1)}});
  // The single sound is added after the list, so with both accepted tone(2) goes to first.wav and
  // tone(3) to the added one.
  seed("one-sound", {plan_one_sound | plan_early_calls | plan_run_twice,
                     {{"previews", "1"},
                      {"threads", "1"},
                      {"segment", "SAMPLES"},
                      {"tables-segment", "TABLES"},
                      {"budget", "1024"}},
                     "first.wav name=First\n",
                     "name=Second max=9 gain=2.5",
                     {tone(2), tone(3)}});
  seed("unknown-settings", {plan_one_sound, {}, "", "rate=x", {tone(1)}});
  // Even 900 frames stay under the target's limit of 50000 bits, past which it skips an input:
  // 1800 data bytes * 33300 / 8000 is about 7500.
  seed("too-large",
       {0, {{"budget", "64"}}, "a.wav trim=off\nb.wav\n", "", {tone(0, 900), tone(1)}});
  // With one sound in the plan, files 1 and 2 must be refused.
  seed("extra-files", {0, {}, "only.wav\n", "", {tone(2), tone(3), tone(4)}});
  seed("no-files", {0, {}, "a.wav\nb.wav\n", "", {}});
  // The last file is a bare RIFF header: its size of 4 covers just the WAVE tag, with no chunk
  // after it.
  seed("not-wav", {plan_by_callbacks,
                   {{"budget", "1k"}},
                   "a.flac\nb.aiff\nc.wav\n",
                   "",
                   {write_sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, tone_floats()),
                    write_sound(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 11025, tone_floats()),
                    bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}});
  return 0;
}
