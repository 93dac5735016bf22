#pragma once

// The picture of --plot, a file beside the conversion's outputs.
namespace morvel {

// Refuses a plot path that names the input or one of the outputs, with the message that says
// which; returns 1 then, else 0.
int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path);

// Writes the SVG text to plot_path. Returns the exit status, after the message of a failure.
int write_plot_file(const char* plot_path, const unsigned char* svg, unsigned long size);

}  // namespace morvel
