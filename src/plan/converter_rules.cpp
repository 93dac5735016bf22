#include "plan/converter_rules.h"

#include <memory>

namespace morvel {

bool converter_takes(morvel_option option, const char* text) {
  const std::unique_ptr<morvel_converter, void (*)(morvel_converter*)> c(morvel_converter_new(),
                                                                         morvel_converter_free);
  return c != nullptr && morvel_set_string(c.get(), option, text) == MORVEL_OK;
}

}  // namespace morvel
