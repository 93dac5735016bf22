#pragma once

#include <vector>

#include "resample/rate_path.h"
#include "wave/wave_reader.h"

// The rate path's extras that need the whole signal: the amplitude scan's input and the picture
// with its quality figures.
namespace morvel {

// Reads the rest of the input (mixing channels when there are several) and returns it at the
// bit rate.
std::vector<float> resample_whole_input(wave_reader& reader, unsigned channels, double bit_rate);

// Refuses a plot path that names the input or one of the outputs, with the message that says
// which; returns 1 then, else 0.
int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path);

// Measures what path kept, writes the picture to plot_path and prints the figures on stderr.
// source names the input in the caption. Returns the exit status.
int write_plot(const char* plot_path, const char* source, const rate_path& path, double amplitude);

}  // namespace morvel
