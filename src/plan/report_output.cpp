// The report of a plan: a line a sound, then the budget used and the figures beside the best
// single common rate's, and what the set's level costs the other channels.
#include <algorithm>
#include <cstdio>

#include "lib/messages.h"
#include "plan/plan_outputs.h"

namespace morvel {

std::string report_text(const plan_result& plan) {
  // Starts at the length of the heading "sound", so short names do not push the columns out of
  // line.
  std::size_t width = 5;
  for (const planned_sound& sound : plan.sounds) {
    width = std::max(width, sound.name.size());
  }
  const int w = static_cast<int>(width);
  char line[512];
  // The heading's widths must match the rows' below: quality takes 8 here, as "%5.2f dB" does with
  // 5 + 3.
  std::snprintf(line, sizeof line, "%-*s  %-7s  %8s  %6s  %7s  %8s  %5s\n", w, "sound", "rate",
                "Hz", "bytes", "seconds", "quality", "parts");
  std::string text = line;
  for (const planned_sound& sound : plan.sounds) {
    // Each sound must have its chosen candidate before the report is made.
    const rate_candidate& c = *sound.chosen;
    std::snprintf(line, sizeof line, "%-*s  %-7s  %8.2f  %6zu  %7.3f  %5.2f dB  %5zu\n", w,
                  sound.name.c_str(), chip_rate_name({plan.settings.region, c.index}).c_str(), c.hz,
                  c.stream.size(), c.seconds, c.quality_db, sound.parts.size());
    text += line;
  }
  // The casts make the arguments fit %llu whatever integer types the plan uses.
  std::snprintf(line, sizeof line, "used %llu of %llu bytes\n",
                static_cast<unsigned long long>(plan.used),
                static_cast<unsigned long long>(plan.budget));
  text += line;
  // No newline yet: one of the two branches below ends this line.
  std::snprintf(line, sizeof line, "quality: worst %.2f dB, mean %.2f dB", plan.worst_db,
                plan.mean_db);
  text += line;
  const single_rate_figures& single = plan.single_rate;
  if (single.found) {
    std::snprintf(line, sizeof line, "; best single rate %s: worst %.2f dB, mean %.2f dB\n",
                  chip_rate_name({plan.settings.region, single.index}).c_str(), single.worst_db,
                  single.mean_db);
  } else {
    std::snprintf(line, sizeof line, "; no single rate fits\n");
  }
  // line still holds the ending that the branch above wrote, not yet added to text, so it goes in
  // before the level's cost.
  return text + line + level_cost_text("the set's level", plan.settings.level);
}

}  // namespace morvel
