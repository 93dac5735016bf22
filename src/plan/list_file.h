#pragma once

#include <string>
#include <vector>

#include "plan/plan_types.h"

// The list of a set's sounds: a sound a line, its path, then settings as key=value (name=LABEL,
// rate=N, min=N, max=N, loop, gain=DB, normalize=L, trim=off); # starts a comment.
namespace morvel {

// Takes the settings of one sound, its line's words after the path. Returns "" or what is wrong.
std::string take_sound_settings(const std::string& words, plan_sound& sound);

// Parses the list's text. Returns false with the mistake, "LIST:LINE: what", in mistake.
[[nodiscard]] bool parse_list(const std::string& text, const std::string& list_name,
                              std::vector<plan_sound>& sounds, std::string& mistake);

}  // namespace morvel
