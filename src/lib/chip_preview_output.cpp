// Where a conversion's chip preview goes.
#include "lib/converter.h"

extern "C" int morvel_set_chip_preview(morvel_converter* c, const morvel_chip_preview* output) {
  return morvel::guarded(*c, [&]() -> int {
    if (const int code = morvel::check_settable(*c); code != 0) {
      return code;
    }
    const morvel_chip_preview defaults = MORVEL_CHIP_PREVIEW_INIT;
    c->chip.on = output != nullptr;
    c->chip.output = output != nullptr ? morvel::copied_by_size(*output, defaults) : defaults;
    // The name is copied into the sink's own string and the caller's pointer dropped, so the
    // caller's text need not outlive this call. A null output turns the preview off.
    c->chip.name = c->chip.output.name != nullptr ? c->chip.output.name : "chip preview";
    c->chip.output.name = nullptr;
    return MORVEL_OK;
  });
}
