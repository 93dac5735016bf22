/*
 * Asks the converter itself whether it accepts an option's text, and words a converter's failure
 * for the planner.
 */
#include "plan/converter_rules.h"

#include <memory>

#include "lib/converter.h"
#include "lib/messages.h"

namespace morvel {

bool converter_takes(morvel_option option, const char* text) {
  // The converter lives for this one check; failing to make one counts as a refusal.
  const std::unique_ptr<morvel_converter, void (*)(morvel_converter*)> c(morvel_converter_new(),
                                                                         morvel_converter_free);
  return c != nullptr && morvel_set_string(c.get(), option, text) == MORVEL_OK;
}

std::string converter_failure(const morvel_converter& converter) {
  return converter.out_of_memory ? out_of_memory_text() : plan_copy_text(converter.error);
}

}  // namespace morvel
