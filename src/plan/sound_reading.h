#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A sound of the set read whole, its channels averaged, as floats of full scale 1.0.
namespace morvel {

struct sound_samples {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// Reads a sound file in memory, any that the converter reads; name is what messages call it.
// Returns 0, or a MORVEL_E_ code with the converter's message in message.
[[nodiscard]] int read_sound(const void* file, std::size_t size, const std::string& name,
                             sound_samples& sound, std::string& message);

// Leaves out the leading and trailing samples below -60 dBFS, keeping one at least.
void trim_silence(std::vector<float>& samples);

// A WAV file of 32-bit floats holding the samples, which the converter takes as it takes any.
std::vector<std::uint8_t> float_wave(const sound_samples& sound);

}  // namespace morvel
