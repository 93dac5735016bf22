#include "plot/svg_plot.h"

#include <algorithm>
#include <cmath>

#include "dmc/limits.h"
#include "quality/quality_measure.h"

namespace morvel {
namespace {

// The layout in pixels: a column a pixel wide, a level five pixels high, the caption and the
// legend in rows above the plot, and the time axis below it.
constexpr int left_margin = 44;
constexpr int right_margin = 24;
constexpr int caption_y = 20;
constexpr int legend_y = 40;
constexpr int swatch_size = 10;
constexpr int plot_top = 56;
constexpr int level_height = 5;
constexpr int plot_bottom = plot_top + (level_max - level_min) * level_height;
constexpr int tick_label_y = plot_bottom + 16;
constexpr int axis_name_y = plot_bottom + 38;
constexpr int picture_height = 420;
// Room for the legend however few columns there are.
constexpr std::size_t min_plot_width = 560;
constexpr int grid_levels[] = {level_min, -16, 0, 16, level_max};

constexpr int font_size = 12;
// The legend's text, a row of its own, clears the caption's descenders and the top level label.
static_assert(legend_y - font_size > caption_y + font_size / 4, "the legend is below the caption");
static_assert(legend_y + font_size / 4 < plot_top - font_size, "the legend is above the plot");
static_assert(axis_name_y < picture_height, "the time axis fits in the picture");

// The colours, given to each element as attributes rather than by a style sheet.
constexpr const char* text_colour = "#333";
constexpr const char* grid_colour = "#ddd";
constexpr const char* tick_colour = "#888";
constexpr const char* lost_colour = "#e53935";

struct band_paint {
  const char* id;  // also the band's name in the legend
  const char* fill;
  const char* stroke;
};
constexpr band_paint target_paint = {"target", "#90caf9", "#1e88e5"};
constexpr band_paint counter_paint = {"counter", "#ffb74d", "#e65100"};
constexpr double band_opacity = 0.6;

// The share of a column's bits that lost track is shaded in quarters, the lightest for any lost
// bit, so that a long sound's picture still shows where most of the trouble is.
constexpr int lost_steps = 4;
constexpr double lost_opacity_per_step = 0.12;

// value rounded to decimals places (0..2), without trailing zeros: "12.5", "-3", "0.25".
void append_number(std::string& out, double value, int decimals = 2) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  const long long scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
  // Beyond any figure a picture shows; keeps the rounded value within long long.
  const long long scaled =
      std::llround(std::clamp(value, -1e15, 1e15) * static_cast<double>(scale));
  const long long magnitude = scaled < 0 ? -scaled : scaled;
  if (scaled < 0) {
    out += '-';
  }
  out += std::to_string(magnitude / scale);
  long long fraction = magnitude % scale;
  long long divisor = scale / 10;
  while (fraction != 0 && fraction % 10 == 0) {
    fraction /= 10;
    divisor /= 10;
  }
  if (fraction == 0) {
    return;
  }
  out += '.';
  for (; divisor > 0; divisor /= 10) {
    out += static_cast<char>('0' + fraction / divisor % 10);
  }
}

// Whether code is a character that XML 1.0 allows.
bool is_xml_char(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the shortest-form UTF-8 sequence at text[i] when it codes a character that XML
// allows, else 0.
std::size_t xml_char_length(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() - i < length) {
    return 0;
  }
  std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    code = code << 6 | (next & 0x3Fu);
  }
  constexpr std::uint32_t least_code[] = {0, 0, 0x80, 0x800, 0x10000};
  return code >= least_code[length] && is_xml_char(code) ? length : 0;
}

// Appends text as XML character data: the markup characters as references, and '?' for each
// byte that is not part of a character XML allows.
void append_escaped(std::string& out, const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = xml_char_length(text, i);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(text, i, length);
    }
    i += length;
  }
}

// The y of a level or target, held within the plot; fmin and fmax also send NaN there.
double level_y(double level) {
  const double y = plot_bottom - (level - level_min) * level_height;
  return std::fmax(plot_top, std::fmin(plot_bottom, y));
}

double column_x(std::size_t column) {
  return static_cast<double>(left_margin + column);
}

// Appends a space and name="value".
void append_attribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_number(out, value);
  out += '"';
}

// Appends a space and name="value" for a value already written as text.
void append_attribute(std::string& out, const char* name, const char* value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

void append_line(std::string& out, const char* css_class, const char* colour, double x1, double y1,
                 double x2, double y2) {
  out += "<line";
  append_attribute(out, "class", css_class);
  append_attribute(out, "stroke", colour);
  out += " stroke-width=\"1\"";
  append_attribute(out, "x1", x1);
  append_attribute(out, "y1", y1);
  append_attribute(out, "x2", x2);
  append_attribute(out, "y2", y2);
  out += "/>\n";
}

// Opens a text element; the caller appends its content and closes it. attributes, when not
// empty, start with a space.
void open_text(std::string& out, const char* attributes, double x, double y) {
  out += "<text";
  out += attributes;
  out += " font-family=\"sans-serif\"";
  append_attribute(out, "font-size", font_size);
  append_attribute(out, "fill", text_colour);
  append_attribute(out, "x", x);
  append_attribute(out, "y", y);
  out += '>';
}

void append_caption(std::string& out, const plot_caption& caption) {
  open_text(out, " id=\"caption\"", left_margin, caption_y);
  if (!caption.source.empty()) {
    append_escaped(out, caption.source);
    out += ", ";
  }
  append_number(out, caption.bit_rate);
  out += " Hz, A ";
  append_number(out, caption.amplitude);
  out += ": SNR ";
  append_number(out, caption.snr_db, 1);
  out += " dB, segmental SNR ";
  append_number(out, caption.segmental_snr_db, 1);
  out += " dB, ";
  append_number(out, caption.lost_share * 100, 1);
  out += " % of bits lost track</text>\n";
}

// The bits in column c: all but the last column are full.
std::uint64_t column_bits(const svg_plot& plot, std::size_t c) {
  return c + 1 < plot.columns.size()
             ? plot.bits_per_column
             : plot.bits_seen - plot.bits_per_column * (plot.columns.size() - 1);
}

// 0 when no bit lost track, else 1..lost_steps as the share of lost bits grows.
int lost_step(std::uint64_t lost_bits, std::uint64_t bits) {
  if (lost_bits == 0) {
    return 0;
  }
  // The share, in (0, 1] since a column never loses more bits than it holds, rounded up to a
  // step, in whole numbers: lost_bits * steps stays far within 64 bits.
  const std::uint64_t steps = static_cast<std::uint64_t>(lost_steps);
  return static_cast<int>((lost_bits * steps + bits - 1) / bits);
}

void append_lost_fill(std::string& out, int step) {
  append_attribute(out, "fill", lost_colour);
  append_attribute(out, "fill-opacity", step * lost_opacity_per_step);
}

void append_rect(std::string& out, double x, double y, double width, double height) {
  out += "<rect";
  append_attribute(out, "x", x);
  append_attribute(out, "y", y);
  append_attribute(out, "width", width);
  append_attribute(out, "height", height);
}

// One rectangle over the plot's height for each run of adjacent columns in the same step.
void append_lost_shading(std::string& out, const svg_plot& plot) {
  const std::size_t used = plot.columns.size();
  const auto step_of = [&](std::size_t c) {
    return lost_step(plot.columns[c].lost_bits, column_bits(plot, c));
  };
  for (std::size_t first = 0; first < used;) {
    const int step = step_of(first);
    std::size_t end = first + 1;
    while (end < used && step_of(end) == step) {
      ++end;
    }
    if (step != 0) {
      append_rect(out, column_x(first), plot_top, static_cast<double>(end - first),
                  plot_bottom - plot_top);
      out += " class=\"lost\"";
      append_lost_fill(out, step);
      out += "/>\n";
    }
    first = end;
  }
}

void append_band_paint(std::string& out, const band_paint& paint) {
  append_attribute(out, "fill", paint.fill);
  append_attribute(out, "fill-opacity", band_opacity);
  append_attribute(out, "stroke", paint.stroke);
  out += " stroke-width=\"1\" stroke-linejoin=\"round\"";
}

// Appends a legend label at x on the legend's row.
void append_legend_label(std::string& out, double x, const char* label) {
  open_text(out, "", x, legend_y);
  out += label;
  out += "</text>\n";
}

// A swatch and a name for each band, then the lost-track steps from lightest to darkest.
void append_legend(std::string& out) {
  constexpr double swatch_top = legend_y - swatch_size + 1;
  constexpr double label_gap = 5;
  constexpr double entry_width = 90;
  out += "<g id=\"legend\">\n";
  double x = left_margin;
  for (const band_paint& paint : {target_paint, counter_paint}) {
    append_rect(out, x, swatch_top, swatch_size, swatch_size);
    append_band_paint(out, paint);
    out += "/>\n";
    append_legend_label(out, x + swatch_size + label_gap, paint.id);
    x += entry_width;
  }
  for (int step = 1; step <= lost_steps; ++step) {
    append_rect(out, x, swatch_top, swatch_size, swatch_size);
    append_lost_fill(out, step);
    out += "/>\n";
    x += swatch_size;
  }
  append_legend_label(out, x + label_gap, "lost track, by share of bits");
  out += "</g>\n";
}

void append_level_grid(std::string& out, std::size_t width) {
  out += "<g id=\"levels\">\n";
  for (const int level : grid_levels) {
    const double y = level_y(level);
    append_line(out, "grid", grid_colour, left_margin, y, column_x(width), y);
    open_text(out, " class=\"level\" text-anchor=\"end\"", left_margin - 6, y + 4);
    out += std::to_string(level);
    out += "</text>\n";
  }
  out += "</g>\n";
}

// A spacing of 1, 2 or 5 times a power of ten that puts at most seven ticks on span, and at
// least least.
double tick_step(double span, double least) {
  const double rough = span / 6;
  if (!(rough > least)) {
    return least;
  }
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) {
      return factor * power;
    }
  }
  return 10 * power;
}

void append_time_axis(std::string& out, const svg_plot& plot, double bit_rate, std::size_t width) {
  const bool in_seconds = bit_rate > 0;
  const double bits_per_unit = in_seconds ? bit_rate : 1;
  const double span = static_cast<double>(plot.bits_seen) / bits_per_unit;
  // Labels keep two decimals, and bits count whole.
  const double step = tick_step(span, in_seconds ? 0.01 : 1);
  const double pixels_per_unit = bits_per_unit / static_cast<double>(plot.bits_per_column);
  out += "<g id=\"time\">\n";
  for (int k = 0; k * step <= span * (1 + 1e-9); ++k) {
    const double x = column_x(0) + k * step * pixels_per_unit;
    append_line(out, "tick", tick_colour, x, plot_bottom, x, plot_bottom + 4);
    open_text(out, " class=\"time\" text-anchor=\"middle\"", x, tick_label_y);
    append_number(out, k * step);
    out += "</text>\n";
  }
  open_text(out, " text-anchor=\"middle\"", column_x(0) + static_cast<double>(width) / 2,
            axis_name_y);
  out += in_seconds ? "time (s)" : "time (bits)";
  out += "</text>\n</g>\n";
}

// A band over the first used columns, one point a column: along the top edge from left to right
// and back along the bottom edge.
template <typename top_edge, typename bottom_edge>
void append_band(std::string& out, const band_paint& paint, const std::vector<plot_column>& columns,
                 std::size_t used, top_edge top, bottom_edge bottom) {
  out += "<path";
  append_attribute(out, "id", paint.id);
  append_band_paint(out, paint);
  out += " d=\"";
  for (std::size_t c = 0; c < used; ++c) {
    out += c == 0 ? "M" : " ";
    append_number(out, column_x(c));
    out += ' ';
    append_number(out, level_y(top(columns[c])));
  }
  for (std::size_t c = used; c-- > 0;) {
    out += ' ';
    append_number(out, column_x(c));
    out += ' ';
    append_number(out, level_y(bottom(columns[c])));
  }
  if (used > 0) {
    out += 'Z';
  }
  out += "\"/>\n";
}

}  // namespace

void start_plot(svg_plot& plot, std::size_t width) {
  plot.width = std::max<std::size_t>(width, 2);
  plot.bits_per_column = 1;
  plot.bits_seen = 0;
  plot.columns.clear();
  plot.columns.reserve(plot.width);
}

namespace {

// Makes each pair of columns one, so that they cover twice the bits.
void halve_columns(svg_plot& plot) {
  std::vector<plot_column>& columns = plot.columns;
  const std::size_t halves = (columns.size() + 1) / 2;
  for (std::size_t j = 0; j < halves; ++j) {
    plot_column merged = columns[2 * j];
    if (2 * j + 1 < columns.size()) {
      const plot_column& next = columns[2 * j + 1];
      merged.target_min = std::min(merged.target_min, next.target_min);
      merged.target_max = std::max(merged.target_max, next.target_max);
      merged.level_min = std::min(merged.level_min, next.level_min);
      merged.level_max = std::max(merged.level_max, next.level_max);
      merged.lost_bits += next.lost_bits;
    }
    columns[j] = merged;
  }
  columns.resize(halves);
  plot.bits_per_column *= 2;
}

}  // namespace

void add_to_plot(svg_plot& plot, const float* targets, const std::int8_t* levels,
                 std::size_t count) {
  for (std::size_t i = 0; i < count;) {
    const std::uint64_t offset = plot.bits_seen % plot.bits_per_column;
    if (offset == 0) {
      if (plot.columns.size() == plot.width) {
        halve_columns(plot);
        continue;
      }
      plot.columns.push_back({targets[i], targets[i], levels[i], levels[i], 0});
    }
    const std::uint64_t left_in_column = plot.bits_per_column - offset;
    const std::size_t end =
        count - i < left_in_column ? count : i + static_cast<std::size_t>(left_in_column);
    plot.bits_seen += end - i;
    // The column in registers, not in the plot, which the inputs might otherwise overlap.
    plot_column column = plot.columns.back();
    for (; i < end; ++i) {
      column.target_min = std::min(column.target_min, targets[i]);
      column.target_max = std::max(column.target_max, targets[i]);
      column.level_min = std::min(column.level_min, levels[i]);
      column.level_max = std::max(column.level_max, levels[i]);
      column.lost_bits += lost_track(targets[i], levels[i]) ? 1 : 0;
    }
    plot.columns.back() = column;
  }
}

void write_svg(const svg_plot& plot, const plot_caption& caption, std::string& out) {
  const std::size_t width = plot.columns.size();
  const double picture_width =
      left_margin + static_cast<double>(std::max(width, min_plot_width)) + right_margin;

  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  append_attribute(out, "width", picture_width);
  append_attribute(out, "height", picture_height);
  out += " viewBox=\"0 0 ";
  append_number(out, picture_width);
  out += ' ';
  append_number(out, picture_height);
  out += "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  append_caption(out, caption);
  append_legend(out);
  append_lost_shading(out, plot);
  append_level_grid(out, width);
  append_time_axis(out, plot, caption.bit_rate, width);
  append_band(
      out, target_paint, plot.columns, width, [](const plot_column& c) { return c.target_max; },
      [](const plot_column& c) { return c.target_min; });
  append_band(
      out, counter_paint, plot.columns, width, [](const plot_column& c) { return c.level_max; },
      [](const plot_column& c) { return c.level_min; });
  out += "</svg>\n";
}

}  // namespace morvel
