// The chip's rate table for front ends, from the core's.
#include "dmc/chip_rates.h"
#include "morvel/morvel.h"

extern "C" {

double morvel_chip_rate_hz(const char* text) {
  morvel::chip_rate rate;
  return text != nullptr && morvel::parse_chip_rate(text, rate) ? morvel::chip_rate_hz(rate) : 0;
}

}  // extern "C"
