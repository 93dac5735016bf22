#pragma once

#include "plan/plan_types.h"

// The set's settings by the names of morvel plan's options, as it writes their values.
namespace morvel {

// Sets the setting called name ("region", "base", "budget", "banks", "bank-size", "level",
// "segment", "tables-segment", "normalize", "threads") from its text. Returns false, leaving it
// as it was, when the name is none of these or the value is no good.
// The name of a morvel_plan_setting, or null past the last.
const char* plan_setting_name(int setting);

[[nodiscard]] bool set_plan_setting(plan_settings& settings, const char* name, const char* value);

}  // namespace morvel
