/*
 * Closes the measuring of a finished conversion and hands its results to C callers as figures, a
 * line of text, raw bits or an SVG plot. measure_conversion must run first: it drains the tap and
 * sets measured, which the figures, the bit count and the plot all depend on.
 */
#include "lib/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/messages.h"
#include "plot/svg_plot.h"

namespace morvel {

void measure_conversion(morvel_converter& c) {
  // finish_tap goes first, since it may still feed silent bits to the chip meter that the next
  // line finishes.
  c.figures = finish_tap(c.tap);
  c.chip_figures = finish_chip_meter(c.tap.chip);
  // The gain is turned back into dB, a factor of 2 being about 6.02 dB. This comes before the
  // measures test, so a chosen gain gets its line even when no measuring was asked for.
  if (c.plan.loudness == loudness_pass::choose) {
    c.chosen_line = chosen_gain_text(20 * std::log10(c.gain), c.chosen_gain.peak_level,
                                     c.figures.snr_db, c.figures.segmental_snr_db);
  }
  if (!measures(c.settings)) {
    return;
  }
  c.measured = true;
  c.quality_line = quality_text(c.figures.snr_db, c.figures.segmental_snr_db, c.figures.lost_share,
                                c.chip_figures.snr_db, c.chip_figures.segmental_snr_db);
}

}  // namespace morvel

extern "C" {

int morvel_quality(const morvel_converter* c, morvel_quality_figures* figures) {
  if (!c->measured) {
    return MORVEL_E_STATE;
  }
  const morvel_quality_figures all = {sizeof(morvel_quality_figures), c->figures.snr_db,
                                      c->figures.segmental_snr_db, c->figures.lost_share};
  // Only the members that the caller's size covers, after the size itself.
  const std::size_t covered = std::min(figures->size, sizeof all);
  // The caller's size member is left as it was. A struct that ends after snr_db receives that
  // figure alone, and one no larger than its size member receives nothing, still with MORVEL_OK.
  if (covered > sizeof all.size) {
    std::memcpy(reinterpret_cast<unsigned char*>(figures) + sizeof all.size,
                reinterpret_cast<const unsigned char*>(&all) + sizeof all.size,
                covered - sizeof all.size);
  }
  return MORVEL_OK;
}

const char* morvel_quality_line(const morvel_converter* c) {
  return c->quality_line.c_str();
}

// The arrays belong to the converter, and one count serves both because the tap appends to them in
// equal numbers. Without keep_all they stay empty, so the count is 0 even after measuring.
size_t morvel_plot_data(const morvel_converter* c, const float** targets,
                        const signed char** levels) {
  *targets = c->tap.all_targets.data();
  *levels = reinterpret_cast<const signed char*>(c->tap.all_levels.data());
  return c->measured ? c->tap.all_levels.size() : 0;
}

int morvel_plot_svg(const morvel_converter* c, const char* source, morvel_buffer* svg) {
  return morvel::guarded(*c, [&]() -> int {
    *svg = {nullptr, 0};
    if (!c->measured) {
      return MORVEL_E_STATE;
    }
    morvel::plot_caption caption;
    caption.bit_rate = c->plan.bit_rate;
    caption.amplitude = c->amplitude;
    caption.snr_db = c->figures.snr_db;
    caption.segmental_snr_db = c->figures.segmental_snr_db;
    caption.lost_share = c->figures.lost_share;
    caption.source = source != nullptr ? source : "";
    std::string text;
    morvel::write_svg(c->tap.plot, caption, text);
    // The text is copied without a terminating zero, so svg->size is the only mark of its end.
    svg->data = static_cast<unsigned char*>(std::malloc(text.size()));
    if (svg->data == nullptr) {
      return morvel::out_of_memory(*c);
    }
    std::memcpy(svg->data, text.data(), text.size());
    svg->size = text.size();
    return MORVEL_OK;
  });
}

}  // extern "C"
