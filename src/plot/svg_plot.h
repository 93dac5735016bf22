#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A picture of how the counter follows its target over time, written as SVG text. Bits arrive a
// block at a time and are folded into pixel columns as they come, so the plot's size depends on
// its width alone, and the number of bits need not be known beforehand.
namespace morvel {

// The bits of one pixel column: the range of their targets and of the levels after them, and
// how many of them lost track (by lost_track).
struct plot_column {
  float target_min = 0;
  float target_max = 0;
  std::int8_t level_min = 0;
  std::int8_t level_max = 0;
  std::uint64_t lost_bits = 0;
};

struct svg_plot {
  std::size_t width = 1;
  std::uint64_t bits_per_column = 1;
  std::uint64_t bits_seen = 0;
  std::vector<plot_column> columns;  // in order, each holding at least one bit
};

// Prepares a plot of at most width columns (taken as 2 when less). Each column covers the
// fewest bits, a power of two, that lets every bit added fit in width columns: whenever the
// bits outgrow them, each pair of columns becomes one.
void start_plot(svg_plot& plot, std::size_t width = 1200);

// Adds count bits: targets[i], in counter levels, and the level after bit i.
void add_to_plot(svg_plot& plot, const float* targets, const std::int8_t* levels,
                 std::size_t count);

// The figures printed in the picture's caption, as the caller measured them. lost_share is the
// share of bits that lost track, 0..1; source, when not empty, names the sound before them and
// may hold any bytes.
struct plot_caption {
  double bit_rate = 0;  // bits a second; 0 labels the time axis in bits
  double amplitude = 0;
  double snr_db = 0;
  double segmental_snr_db = 0;
  double lost_share = 0;
  std::string source;
};

// Appends the whole SVG document to out: the caption (id "caption"), the legend (id "legend"),
// the level grid, the time axis, the shading of lost track, and the bands of the target (id
// "target") and of the counter (id "counter") over the columns. The shading is one rectangle of
// class "lost" per run of adjacent columns whose shares of bits that lost track fall in the
// same quarter, darker for a larger share; columns with none are not shaded. Every element
// carries its colours and font as attributes, so that renderers that ignore CSS draw it too.
void write_svg(const svg_plot& plot, const plot_caption& caption, std::string& out);

}  // namespace morvel
