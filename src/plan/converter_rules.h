#pragma once

#include <string>

#include "morvel/morvel.h"

namespace morvel {

// Whether the converter takes text as option's value, as the command line writes it: the
// planner's settings that are also the converter's keep its rules.
bool converter_takes(morvel_option option, const char* text);

// The converter's failure as a planner's message holds it: its marks kept, for the plan's
// message to show them as the converter's own would.
std::string converter_failure(const morvel_converter& converter);

}  // namespace morvel
