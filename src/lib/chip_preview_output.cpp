// Where a conversion's chip preview goes.
#include "lib/converter.h"

extern "C" int morvel_set_chip_preview(morvel_converter* c, const morvel_chip_preview* output) {
  return morvel::guarded(*c, [&]() -> int {
    c->chip.on = output != nullptr;
    c->chip.output = output != nullptr ? *output : morvel_chip_preview{};
    c->chip.name = output != nullptr && output->name != nullptr ? output->name : "chip preview";
    c->chip.output.name = nullptr;
    return MORVEL_OK;
  });
}
