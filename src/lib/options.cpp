// The options: their names in messages, their ranges, and how their values are written.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dmc/end_walk.h"
#include "lib/converter.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

struct option_rule {
  morvel_option option;
  const char* name;  // as the command line names it in messages
  double min;
  double max;
  bool whole;  // integers only
};

constexpr double rate_min = 1000;
constexpr double rate_max = 200000;
constexpr double count_max = 9223372036854775807.0;  // the largest 64-bit signed count

constexpr option_rule option_rules[] = {
    {MORVEL_UPSAMPLE_PCT, "upsample_pct", upsample_pct_min, upsample_pct_max, true},
    {MORVEL_AMPLITUDE, "--amplitude", amplitude_min, amplitude_max, false},
    {MORVEL_AMPLITUDE_AUTO, "--amplitude", 0, 1, true},
    {MORVEL_RATE_HZ, "--rate", rate_min, rate_max, false},
    {MORVEL_QUALITY, "--quality", 0, 1, true},
    {MORVEL_START_LEVEL, "--start", level_min, level_max, true},
    {MORVEL_MIX, "--mix", 0, 1, true},
    {MORVEL_PAD_BLOCK, "--pad", 1, count_max, true},
    {MORVEL_PAD_EXTRA, "--pad", 0, count_max, true},
    {MORVEL_MAX_BYTES, "--max-bytes", 1, count_max, true},
    {MORVEL_PREVIEW, "--preview", 0, 1, true},
    {MORVEL_MEASURE, "--plot", 0, 1, true},
    {MORVEL_PLOT_DATA, "the plot data", 0, 1, true},
    {MORVEL_GAIN_DB, "--gain", -60, 60, false},
    {MORVEL_NORMALIZE, "--normalize", 0, 31, true},
    {MORVEL_MIN_PEAK, "--min-peak", 1, 31, true},
    {MORVEL_END_LEVEL, "--end", level_min, level_max, true},
    {MORVEL_LOOP, "--loop", 0, 1, true},
    {MORVEL_RESAMPLED_FROM_HZ, "the input's rate", 1, 4294967295.0, false},
    {MORVEL_CHIP_PREVIEW_RATE, "--chip-preview-rate", 8000, 192000, true},
    {MORVEL_AIM, "--aim", 0, 1, true},
};

const option_rule* rule_of(morvel_option option) {
  for (const option_rule& rule : option_rules) {
    if (rule.option == option) {
      return &rule;
    }
  }
  return nullptr;
}

int refuse(morvel_converter& c, const std::string& value, const char* name) {
  return fail(c, MORVEL_E_SETTING, bad_value_text(value, name));
}

// Stores a value already within its rule's range.
void store(conversion_settings& s, morvel_option option, long long whole, double value) {
  if (option == MORVEL_CHIP_PREVIEW_RATE) {
    s.chip_preview_rate = value;
    return;
  }
  if (option == MORVEL_AIM) {
    s.aim_chip = whole != 0;
    return;
  }
  switch (option) {
    case MORVEL_UPSAMPLE_PCT:
      s.upsample_pct = static_cast<int>(whole);
      s.upsample_pct_set = true;
      break;
    case MORVEL_AMPLITUDE:
      s.amplitude = value;
      s.amplitude_auto = false;
      break;
    case MORVEL_AMPLITUDE_AUTO:
      s.amplitude_auto = whole != 0;
      break;
    case MORVEL_RATE_HZ:
      s.rate = value;
      break;
    case MORVEL_QUALITY:
      s.quality = whole != 0;
      break;
    case MORVEL_START_LEVEL:
      s.start_level = static_cast<int>(whole);
      break;
    case MORVEL_MIX:
      s.mix = whole != 0;
      break;
    case MORVEL_PAD_BLOCK:
      s.pad.block = static_cast<std::uint64_t>(whole);
      break;
    case MORVEL_PAD_EXTRA:
      s.pad.extra = static_cast<std::uint64_t>(whole);
      break;
    case MORVEL_MAX_BYTES:
      s.max_bytes = static_cast<std::uint64_t>(whole);
      break;
    case MORVEL_PREVIEW:
      s.preview = whole != 0;
      break;
    case MORVEL_MEASURE:
      s.measure = whole != 0;
      break;
    case MORVEL_PLOT_DATA:
      s.plot_data = whole != 0;
      break;
    case MORVEL_GAIN_DB:
      s.gain_db = value;
      break;
    case MORVEL_NORMALIZE:
      s.normalize_level = static_cast<int>(whole);
      break;
    case MORVEL_MIN_PEAK:
      s.min_peak = static_cast<int>(whole);
      break;
    case MORVEL_END_LEVEL:
      s.ends_at_level = true;
      s.end_level = static_cast<int>(whole);
      break;
    case MORVEL_LOOP:
      s.loop = whole != 0;
      break;
    case MORVEL_RESAMPLED_FROM_HZ:
      s.resampled_from = value;
      break;
    case MORVEL_PAD:
      break;
  }
}

int set_value(morvel_converter& c, morvel_option option, long long whole, double value,
              const std::string& written) {
  const option_rule* const rule = rule_of(option);
  if (rule == nullptr) {
    return refuse(c, written, "an option");
  }
  if (!(value >= rule->min && value <= rule->max) || (rule->whole && value != std::floor(value))) {
    return refuse(c, written, rule->name);
  }
  store(c.settings, option, whole, value);
  return MORVEL_OK;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits after an optional sign, with one point where fractions are taken, and nothing else:
// strtoll and strtod would also take spaces, and strtod hexadecimal, exponents, inf and nan.
bool is_decimal(const char* text, bool fraction) {
  if (*text == '-' || *text == '+') {
    ++text;
  }
  bool digits = false;
  bool point = false;
  for (; *text != '\0'; ++text) {
    if (is_digit(*text)) {
      digits = true;
    } else if (*text == '.' && fraction && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// A whole decimal number, and nothing after it.
bool parse_whole(const char* text, long long& value) {
  if (!is_decimal(text, false)) {
    return false;
  }
  errno = 0;
  value = std::strtoll(text, nullptr, 10);
  return errno == 0;
}

// A decimal number, fractions allowed, and nothing after it.
bool parse_decimal(const char* text, double& value) {
  if (!is_decimal(text, true)) {
    return false;
  }
  errno = 0;
  value = std::strtod(text, nullptr);
  return errno == 0;
}

// A rate written in kilohertz, "33k" or "33.144k", as the same decimal in hertz, "33144", by
// moving the point rather than multiplying, so that the value is the one typed; any other text
// as it is.
std::string kilohertz_as_hertz(const char* text) {
  std::string number(text);
  if (number.size() < 2 || number.back() != 'k') {
    return number;
  }
  number.pop_back();
  const std::size_t point = number.find('.');
  if (point + 1 == number.size()) {
    return text;
  }
  std::string digits = number;
  std::size_t whole_digits = number.size();
  if (point != std::string::npos) {
    digits.erase(point, 1);
    whole_digits = point;
  }
  digits.append(3, '0');
  if (whole_digits + 3 < digits.size()) {
    digits.insert(whole_digits + 3, 1, '.');
  }
  return digits;
}

// Digits alone, no sign or space, within 64 bits; text moves past them.
bool parse_count(const char*& text, std::uint64_t& value) {
  const char* const digits = text;
  while (is_digit(*text)) {
    ++text;
  }
  errno = 0;
  value = std::strtoull(digits, nullptr, 10);
  return text != digits && errno == 0;
}

// BLOCK or BLOCK+EXTRA, with BLOCK at least 1.
bool parse_length_rule(const char* text, length_rule& rule) {
  if (!parse_count(text, rule.block) || rule.block == 0) {
    return false;
  }
  rule.extra = 0;
  if (*text == '+') {
    ++text;
    if (!parse_count(text, rule.extra)) {
      return false;
    }
  }
  return *text == '\0';
}

}  // namespace

int fail(morvel_converter& c, int code, std::string message) {
  c.error = std::move(message);
  return code;
}

int check_settings(morvel_converter& c, bool for_decoding) {
  const conversion_settings& s = c.settings;
  const char* mistake = nullptr;
  if (for_decoding) {
    if (s.rate == 0) {
      mistake = "--decode needs --rate HZ: a stream has no header";
    }
  } else if (s.rate != 0) {
    if (s.upsample_pct_set) {
      mistake = "upsample_pct does not go with --rate: the bit rate is --rate's";
    }
  } else if (s.quality) {
    mistake = "--quality needs --rate";
  } else if (s.aim_chip) {
    mistake = "--aim chip needs --rate";
  } else if (s.amplitude_auto) {
    mistake = "--amplitude auto needs --rate";
  } else if (s.amplitude != std::floor(s.amplitude)) {
    mistake = "--amplitude takes a whole number without --rate";
  }
  if (mistake == nullptr && !for_decoding) {
    if (s.gain_db != 0 && s.normalize_level != 0) {
      mistake = "--gain does not go with --normalize, which finds the gain";
    } else if (s.amplitude_auto && (s.gain_db != 0 || s.normalize_level != 0)) {
      mistake = "--amplitude auto chooses the loudness: it does not go with --gain or --normalize";
    }
    if (mistake == nullptr && s.min_peak != min_peak_default && !s.amplitude_auto) {
      mistake = "--min-peak needs --amplitude auto";
    }
    if (mistake == nullptr && s.loop) {
      mistake = s.rate == 0        ? "--loop needs --rate"
                : s.ends_at_level  ? "--loop ends where it starts: it does not go with --end"
                : s.max_bytes != 0 ? "--loop fills the stream's own length: it does not go with "
                                     "--max-bytes"
                                   : nullptr;
    }
  }
  if (mistake != nullptr) {
    return fail(c, MORVEL_E_USAGE, usage_mistake_text(mistake));
  }
  // A cut keeps the pad's form, so some padded length must fit within it.
  if (!for_decoding && s.max_bytes != 0 && longest_length_within(s.max_bytes, s.pad) < 0) {
    return fail(c, MORVEL_E_USAGE, cut_below_pad_text(s.max_bytes, s.pad));
  }
  // And the walk to the end level, from the start, even when no sound is kept.
  if (!for_decoding && s.max_bytes != 0 && s.ends_at_level &&
      static_cast<std::uint64_t>(longest_length_within(s.max_bytes, s.pad)) <
          walk_bytes(s.start_level, s.end_level)) {
    return fail(c, MORVEL_E_USAGE,
                cut_below_walk_text(s.max_bytes, s.start_level, s.end_level,
                                    walk_bytes(s.start_level, s.end_level)));
  }
  return MORVEL_OK;
}

}  // namespace morvel

using morvel::fail;

extern "C" {

int morvel_set_int(morvel_converter* c, morvel_option option, long long value) {
  return morvel::guarded(*c, [&]() -> int {
    return morvel::set_value(*c, option, value, static_cast<double>(value), std::to_string(value));
  });
}

int morvel_set_double(morvel_converter* c, morvel_option option, double value) {
  return morvel::guarded(*c, [&]() -> int {
    // A value that no 64-bit count holds is out of every range: it is refused as not a number.
    const bool fits = value > -9223372036854775808.0 && value < 9223372036854775808.0;
    return morvel::set_value(*c, option, fits ? static_cast<long long>(value) : 0,
                             fits ? value : std::nan(""), morvel::decimal_text(value));
  });
}

int morvel_set_string(morvel_converter* c, morvel_option option, const char* text) {
  return morvel::guarded(*c, [&]() -> int {
    if (option == MORVEL_PAD) {
      morvel::length_rule rule;
      if (!morvel::parse_length_rule(text, rule) || rule.block > INT64_MAX ||
          rule.extra > INT64_MAX) {
        return morvel::refuse(*c, text, "--pad");
      }
      c->settings.pad = rule;
      return MORVEL_OK;
    }
    if (option == MORVEL_AIM) {
      const bool chip = std::strcmp(text, "chip") == 0;
      if (!chip && std::strcmp(text, "linear") != 0) {
        return morvel::refuse(*c, text, "--aim");
      }
      c->settings.aim_chip = chip;
      return MORVEL_OK;
    }
    if (option == MORVEL_AMPLITUDE && std::strcmp(text, "auto") == 0) {
      c->settings.amplitude_auto = true;
      return MORVEL_OK;
    }
    const morvel::option_rule* const rule = morvel::rule_of(option);
    long long whole = 0;
    double value = 0;
    const bool rate = option == MORVEL_RATE_HZ || option == MORVEL_CHIP_PREVIEW_RATE;
    const std::string in_hz = rate ? morvel::kilohertz_as_hertz(text) : text;
    // A rate in kilohertz may be written with a point even where it must come to whole hertz.
    const bool whole_text = rule != nullptr && rule->whole && !rate;
    const bool parsed =
        whole_text ? morvel::parse_whole(text, whole) : morvel::parse_decimal(in_hz.c_str(), value);
    if (!parsed) {
      return morvel::refuse(*c, text, rule != nullptr ? rule->name : "an option");
    }
    if (whole_text) {
      value = static_cast<double>(whole);
    } else if (value > -9223372036854775808.0 && value < 9223372036854775808.0) {
      whole = static_cast<long long>(value);
    }
    return morvel::set_value(*c, option, whole, value, text);
  });
}

int morvel_check_options(morvel_converter* c, int for_decoding) {
  return morvel::guarded(*c,
                         [&]() -> int { return morvel::check_settings(*c, for_decoding != 0); });
}

int morvel_option_range(morvel_option option, double* min, double* max) {
  const morvel::option_rule* const rule = morvel::rule_of(option);
  if (rule == nullptr) {
    return MORVEL_E_SETTING;
  }
  *min = rule->min;
  *max = rule->max;
  return MORVEL_OK;
}

int morvel_set_input_name(morvel_converter* c, const char* name) {
  return morvel::guarded(*c, [&]() -> int {
    c->input_name = name;
    return MORVEL_OK;
  });
}

}  // extern "C"
