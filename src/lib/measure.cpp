#include "lib/measure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/messages.h"
#include "plot/svg_plot.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

// The held, scaled sample behind each bit: sample k drives the bits from
// floor((phase_start + k * upsample_pct) / phase_per_bit) on, and silence follows the last.
std::vector<float> held_targets(const std::vector<std::int16_t>& samples, std::size_t bits,
                                int upsample_pct, int amplitude) {
  std::vector<float> targets(bits, 0.0f);
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  std::size_t bit = 0;
  for (std::size_t k = 0; k < samples.size() && bit < bits; ++k) {
    const auto next = static_cast<std::size_t>((phase_start + (k + 1) * pct) / phase_per_bit);
    const float target = static_cast<float>(samples[k]) * static_cast<float>(amplitude) / 32768.0f;
    std::fill(targets.begin() + static_cast<std::ptrdiff_t>(bit),
              targets.begin() + static_cast<std::ptrdiff_t>(std::min(next, bits)), target);
    bit = next;
  }
  return targets;
}

double bit_rate_of(const morvel_converter& c) {
  return c.settings.rate != 0 ? c.settings.rate : c.input_rate * c.settings.upsample_pct / 100;
}

}  // namespace

void measure_conversion(morvel_converter& c) {
  const std::size_t unpadded_bits = static_cast<std::size_t>(8 * c.blocks.summary.unpadded_bytes);
  if (c.settings.rate != 0) {
    const std::vector<float>& kept = c.rate.kept_samples;
    const std::size_t bits = std::min(kept.size(), unpadded_bits);
    c.targets = scaled_reference(
        std::vector<float>(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(bits)),
        c.amplitude);
  } else {
    c.targets = held_targets(c.kept_input, unpadded_bits, c.exact.upsample_pct, c.exact.amplitude);
  }
  c.levels.resize(std::min(c.levels.size(), c.targets.size()));
  c.targets.resize(c.levels.size());
  c.figures = measure_quality(c.targets.data(), c.levels.data(), c.levels.size(), c.input_rate,
                              bit_rate_of(c));
  c.measured = true;
  c.quality_line = quality_text(c.figures.snr_db, c.figures.segmental_snr_db, c.figures.lost_share);
}

}  // namespace morvel

extern "C" {

int morvel_quality(const morvel_converter* c, morvel_quality_figures* figures) {
  if (!c->measured) {
    return MORVEL_E_STATE;
  }
  *figures = {c->figures.snr_db, c->figures.segmental_snr_db, c->figures.lost_share};
  return MORVEL_OK;
}

const char* morvel_quality_line(const morvel_converter* c) {
  return c->quality_line.c_str();
}

size_t morvel_plot_data(const morvel_converter* c, const float** targets,
                        const signed char** levels) {
  *targets = c->targets.data();
  *levels = reinterpret_cast<const signed char*>(c->levels.data());
  return c->measured ? c->levels.size() : 0;
}

int morvel_plot_svg(const morvel_converter* c, const char* source, morvel_buffer* svg) {
  return morvel::guarded(*c, [&]() -> int {
    *svg = {nullptr, 0};
    if (!c->measured) {
      return MORVEL_E_STATE;
    }
    const std::size_t bits = c->levels.size();
    morvel::svg_plot plot;
    morvel::start_plot(plot, bits);
    morvel::add_to_plot(plot, c->targets.data(), c->levels.data(), bits);
    morvel::plot_caption caption;
    caption.bit_rate = morvel::bit_rate_of(*c);
    caption.amplitude = c->amplitude;
    caption.snr_db = c->figures.snr_db;
    caption.segmental_snr_db = c->figures.segmental_snr_db;
    caption.lost_share = c->figures.lost_share;
    caption.source = source != nullptr ? source : "";
    std::string text;
    morvel::write_svg(plot, caption, text);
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
