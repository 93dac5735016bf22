#pragma once

#include "morvel/morvel.h"

namespace morvel {

// Whether the converter takes text as option's value, as the command line writes it: the
// planner's settings that are also the converter's keep its rules.
bool converter_takes(morvel_option option, const char* text);

}  // namespace morvel
