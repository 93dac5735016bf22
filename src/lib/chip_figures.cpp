// What a conversion says of the console: its output's quality and the end level's cost.
#include "dmc/chip_mixer.h"
#include "lib/converter.h"
#include "lib/messages.h"

extern "C" {

int morvel_chip_quality(const morvel_converter* c, double* snr_db, double* segmental_snr_db) {
  if (!c->measured) {
    return MORVEL_E_STATE;
  }
  *snr_db = c->chip_figures.snr_db;
  *segmental_snr_db = c->chip_figures.segmental_snr_db;
  return MORVEL_OK;
}

void morvel_level_cost(int level, double* triangle_db, double* noise_db) {
  const int d = morvel::chip_value(level);
  *triangle_db = morvel::swing_loss_db(d, false);
  *noise_db = morvel::swing_loss_db(d, true);
}

const char* morvel_level_cost_line(const morvel_converter* c) {
  if (c->at != morvel_converter::stage::done || !c->converted) {
    return "";
  }
  c->level_cost_line = morvel::level_cost_text("the end level", c->blocks.level);
  return c->level_cost_line.c_str();
}

}  // extern "C"
