/*
 * Reads the text list of sounds into plan_sound records. parse_list cuts each line into a path and
 * the rest, which take_sound_settings applies word by word through take_setting before it checks
 * the settings against each other. An empty string means success all along, and the first mistake
 * ends the reading.
 */
#include "plan/list_file.h"

#include <cstdlib>
#include <sstream>

#include "plan/converter_rules.h"

namespace morvel {

namespace {

// A rate index, 0..15 in decimal digits.
bool parse_index(const std::string& text, int& index) {
  // The limit of two digits comes before atoi, so no long number can overflow it. 07 passes as 7,
  // while 16 to 99 pass here and fail the range test below.
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  index = std::atoi(text.c_str());
  return index < chip_rate_count;
}

// Applies one key=value (or loop); "" or what is wrong with it.
std::string take_setting(const std::string& word, plan_sound& sound) {
  const std::size_t equals = word.find('=');
  const std::string key = word.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
  const bool has_value = equals != std::string::npos;
  // loop takes no value, so loop=1 falls through to the unknown setting message.
  if (key == "loop" && !has_value) {
    sound.loop = true;
  } else if (key == "name" && has_value && !value.empty()) {
    sound.name = value;
  } else if ((key == "rate" || key == "min" || key == "max") && has_value) {
    int index = 0;
    if (!parse_index(value, index)) {
      return "bad rate index '" + value + "' for " + key + "=: 0 to 15";
    }
    (key == "rate" ? sound.rate : key == "min" ? sound.min_rate : sound.max_rate) = index;
  } else if (key == "gain" && has_value) {
    // The converter judges the text first, so strtod only reads what it has accepted.
    if (!converter_takes(MORVEL_GAIN_DB, value.c_str())) {
      return "bad value '" + value + "' for gain=: -60 to 60 dB";
    }
    sound.gain_set = true;
    sound.gain_db = std::strtod(value.c_str(), nullptr);
  } else if (key == "normalize" && has_value) {
    // Zero is refused even if the converter takes it, because a normalize of 0 stands for not set
    // in the later check against gain=.
    if (!converter_takes(MORVEL_NORMALIZE, value.c_str()) || std::atoi(value.c_str()) == 0) {
      return "bad value '" + value + "' for normalize=: 1 to 31";
    }
    sound.normalize = std::atoi(value.c_str());
  } else if (key == "trim" && value == "off") {
    sound.trim = false;
  } else {
    return "unknown setting '" + word + "'";
  }
  return "";
}

}  // namespace

std::string take_sound_settings(const std::string& words_text, plan_sound& sound) {
  std::istringstream words(words_text);
  std::string word;
  std::string wrong;
  bool ranged = false;
  while (wrong.empty() && words >> word) {
    // Remembers that min= or max= was written, whatever its value, for the check against rate=
    // below.
    ranged = ranged || word.rfind("min=", 0) == 0 || word.rfind("max=", 0) == 0;
    wrong = take_setting(word, sound);
  }
  // These checks wait until all words are read, so the order of settings on a line does not
  // matter. With min=9 and max=4 the second check reports that min=9 is above max=4.
  if (wrong.empty() && sound.rate >= 0 && ranged) {
    wrong = "rate= fixes the rate: it does not go with min= or max=";
  } else if (wrong.empty() && sound.min_rate > sound.max_rate) {
    wrong =
        "min=" + std::to_string(sound.min_rate) + " is above max=" + std::to_string(sound.max_rate);
  } else if (wrong.empty() && sound.gain_set && sound.normalize != 0) {
    wrong = "gain= does not go with normalize=, which finds the gain";
  }
  return wrong;
}

bool parse_list(const std::string& text, const std::string& list_name,
                std::vector<plan_sound>& sounds, std::string& mistake) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // A # cuts the line wherever it stands, even inside a path; without one, find gives npos and
    // the whole line is kept.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    plan_sound sound;
    // Blank and comment-only lines hold no first word and are skipped, but the loop still counts
    // them, so line numbers in messages match the file.
    if (!(words >> sound.source)) {
      continue;
    }
    sound.line = number;
    std::string rest;
    std::getline(words, rest);
    if (const std::string wrong = take_sound_settings(rest, sound); !wrong.empty()) {
      mistake = list_name + ":" + std::to_string(number) + ": " + wrong;
      return false;
    }
    // Sounds are added as their lines pass, so after a later line's mistake the earlier ones
    // remain in sounds.
    sounds.push_back(sound);
  }
  if (sounds.empty()) {
    mistake = list_name + ": no sounds";
    return false;
  }
  return true;
}

}  // namespace morvel
