// The options: their names in messages, their ranges, and how their values are written.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dmc/chip_rates.h"
#include "dmc/end_walk.h"
#include "lib/converter.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

// One row for each option, from which the setters, the range and default queries and the lookups
// by name all work.
struct option_rule {
  morvel_option option;
  const char* name;  // the library's own name of the option
  double min;        // the range, besides the default
  double max;
  // Accepted even where it lies outside min and max, so that an option can be put back: max_bytes
  // takes 0, below its least of 1, and rate takes 0, below rate_min.
  double default_value;
  // A whole option refuses fractions, and apart from the chip preview's rate its text is read as
  // an integer rather than as a double.
  bool whole;  // integers only
};

constexpr double rate_min = 1000;
constexpr double rate_max = 200000;
// The largest double below 2^63, so that every count in the range converts to a 64-bit one.
constexpr double count_max = 9223372036854774784.0;

// Looked up by option and not by position, so the order is free, but the names must differ, since
// morvel_option_by_name returns the first match. The pad's row has an empty range because its
// value is text.
constexpr option_rule option_rules[] = {
    {MORVEL_UPSAMPLE_PCT, "upsample_pct", upsample_pct_min, upsample_pct_max, upsample_pct_default,
     true},
    {MORVEL_AMPLITUDE, "amplitude", amplitude_min, amplitude_max, amplitude_default, false},
    {MORVEL_AMPLITUDE_AUTO, "amplitude_auto", 0, 1, 0, true},
    {MORVEL_RATE_HZ, "rate", rate_min, rate_max, 0, false},
    {MORVEL_QUALITY, "quality", 0, 1, 0, true},
    {MORVEL_START_LEVEL, "start", level_min, level_max, 0, true},
    {MORVEL_MIX, "mix", 0, 1, 0, true},
    {MORVEL_PAD_BLOCK, "pad_block", 1, count_max, 0, true},
    {MORVEL_PAD_EXTRA, "pad_extra", 0, count_max, 0, true},
    {MORVEL_MAX_BYTES, "max_bytes", 1, count_max, 0, true},
    {MORVEL_PREVIEW, "preview", 0, 1, 1, true},
    {MORVEL_MEASURE, "measure", 0, 1, 0, true},
    {MORVEL_PAD, "pad", 0, 0, 0, true},
    {MORVEL_RESAMPLED_FROM_HZ, "resampled_from", 1, 4294967295.0, 0, false},
    {MORVEL_PLOT_DATA, "plot_data", 0, 1, 0, true},
    {MORVEL_GAIN_DB, "gain", -60, 60, 0, false},
    {MORVEL_NORMALIZE, "normalize", 0, 31, 0, true},
    {MORVEL_MIN_PEAK, "min_peak", 1, 31, min_peak_default, true},
    {MORVEL_END_LEVEL, "end", level_min, level_max, MORVEL_END_LEVEL_NONE, true},
    {MORVEL_LOOP, "loop", 0, 1, 0, true},
    {MORVEL_TRIM, "trim", 0, 1, 0, true},
    {MORVEL_CHIP_PREVIEW_RATE, "chip_preview_rate", 8000, 192000, 44100, true},
    {MORVEL_AIM, "aim", 0, 1, 0, true},
};

// Null for a number that is no option, which can arrive through the C interface. The pointer leads
// into the constant table and stays valid.
const option_rule* rule_of(morvel_option option) {
  for (const option_rule& rule : option_rules) {
    if (rule.option == option) {
      return &rule;
    }
  }
  return nullptr;
}

// The rules of the options with a numeric range: all but the pad's text.
const option_rule* ranged_rule_of(morvel_option option) {
  // Returning null for the pad makes the numeric setters and morvel_option_range refuse it, while
  // rule_of still gives its name and default.
  return option == MORVEL_PAD ? nullptr : rule_of(option);
}

// An unknown option is recorded as morvel_option{}, so that the error does not point to an option
// that does not exist.
int refuse(morvel_converter& c, const std::string& value, morvel_option option) {
  return fail(c, MORVEL_E_SETTING, bad_value_text(value, option),
              rule_of(option) != nullptr ? option : morvel_option{});
}

// Stores a value already within its rule's range.
void store(conversion_settings& s, morvel_option option, long long whole, double value) {
  // whole and value hold the same number in two forms. Counts are taken from whole, which keeps
  // all 64 bits, and options with fractions from value.
  switch (option) {
    case MORVEL_UPSAMPLE_PCT:
      s.upsample_pct = static_cast<int>(whole);
      // Remembers that the option was given at all, since conversion_mistake refuses it beside a
      // rate even when its value is the default.
      s.upsample_pct_set = true;
      break;
    case MORVEL_AMPLITUDE:
      s.amplitude = value;
      // A number replaces an earlier "auto": the later of the two settings counts.
      s.amplitude_auto = false;
      break;
    case MORVEL_AMPLITUDE_AUTO:
      s.amplitude_auto = whole != 0;
      break;
    case MORVEL_RATE_HZ:
      s.rate = value;
      // A rate given as a number is no longer the one chosen from the chip's table, so the mark
      // that morvel_set_string left must go.
      s.rate_of_chip = false;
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
      // MORVEL_END_LEVEL_NONE is the option's default and takes back an end level set before; the
      // level itself then rests at 0, and ends_at_level has to be asked first.
      s.ends_at_level = whole != MORVEL_END_LEVEL_NONE;
      s.end_level = s.ends_at_level ? static_cast<int>(whole) : 0;
      break;
    case MORVEL_LOOP:
      s.loop = whole != 0;
      break;
    case MORVEL_TRIM:
      s.trim = whole != 0;
      break;
    case MORVEL_RESAMPLED_FROM_HZ:
      s.resampled_from = value;
      break;
    case MORVEL_CHIP_PREVIEW_RATE:
      s.chip_preview_rate = value;
      break;
    case MORVEL_AIM:
      s.aim_chip = whole != 0;
      break;
    // The pad does not get this far through set_value, which finds no ranged rule for it;
    // morvel_set_string stores its text. The case keeps the switch complete.
    case MORVEL_PAD:
      break;
  }
}

// Whether a value is one that the option takes: its default, or within its range. A whole
// option's counts reach the largest 64-bit one.
bool takes(const option_rule& rule, long long whole, double value) {
  if (rule.whole) {
    // A NaN differs from itself, so it is refused here too.
    if (value != std::floor(value)) {
      return false;
    }
    // The largest 64-bit count rounds up to 2^63 as a double, which is above count_max, so
    // comparing it with the maximum would refuse a count that whole holds exactly. For these
    // options only the lower end is tested.
    const bool counted = rule.max == count_max && value >= rule.min;
    // For the other whole options the two forms must agree, because store reads one or the other.
    return value == rule.default_value || counted ||
           (value >= rule.min && value <= rule.max && static_cast<double>(whole) == value);
  }
  // Every comparison with a NaN is false, so one is refused without a test of its own.
  return value == rule.default_value || (value >= rule.min && value <= rule.max);
}

// The common end of the numeric setters: first the state, then the range, then the store. Nothing
// is stored on a refusal, so the earlier value stays. written is the value as the caller gave it,
// for the message.
int set_value(morvel_converter& c, morvel_option option, long long whole, double value,
              const std::string& written) {
  if (const int code = check_settable(c); code != 0) {
    return code;
  }
  const option_rule* const rule = ranged_rule_of(option);
  if (rule == nullptr || !takes(*rule, whole, value)) {
    return refuse(c, written, option);
  }
  store(c.settings, option, whole, value);
  return MORVEL_OK;
}

// The reverse of store, with flags as 1 or 0. A count beyond 2^53 may be rounded on its way into a
// double: 9007199254740993 comes back as 9007199254740992.
double value_of(const conversion_settings& s, morvel_option option) {
  switch (option) {
    case MORVEL_UPSAMPLE_PCT:
      return s.upsample_pct;
    case MORVEL_AMPLITUDE:
      return s.amplitude;
    case MORVEL_AMPLITUDE_AUTO:
      return s.amplitude_auto ? 1 : 0;
    case MORVEL_RATE_HZ:
      return s.rate;
    case MORVEL_QUALITY:
      return s.quality ? 1 : 0;
    case MORVEL_START_LEVEL:
      return s.start_level;
    case MORVEL_MIX:
      return s.mix ? 1 : 0;
    case MORVEL_PAD:
    // A double cannot hold both parts of the pad, so its own option gives the block, and the extra
    // bytes are read through MORVEL_PAD_EXTRA.
    case MORVEL_PAD_BLOCK:
      return static_cast<double>(s.pad.block);
    case MORVEL_PAD_EXTRA:
      return static_cast<double>(s.pad.extra);
    case MORVEL_MAX_BYTES:
      return static_cast<double>(s.max_bytes);
    case MORVEL_PREVIEW:
      return s.preview ? 1 : 0;
    case MORVEL_MEASURE:
      return s.measure ? 1 : 0;
    case MORVEL_PLOT_DATA:
      return s.plot_data ? 1 : 0;
    case MORVEL_GAIN_DB:
      return s.gain_db;
    case MORVEL_NORMALIZE:
      return s.normalize_level;
    case MORVEL_MIN_PEAK:
      return s.min_peak;
    case MORVEL_END_LEVEL:
      // Gives back MORVEL_END_LEVEL_NONE rather than the resting 0, so a value read here can be
      // set again with the same meaning.
      return s.ends_at_level ? s.end_level : MORVEL_END_LEVEL_NONE;
    case MORVEL_LOOP:
      return s.loop ? 1 : 0;
    case MORVEL_TRIM:
      return s.trim ? 1 : 0;
    case MORVEL_RESAMPLED_FROM_HZ:
      return s.resampled_from;
    case MORVEL_CHIP_PREVIEW_RATE:
      return s.chip_preview_rate;
    case MORVEL_AIM:
      return s.aim_chip ? 1 : 0;
  }
  return 0;
}

// Compares characters directly, so the locale plays no part and a negative char needs no cast.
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
  // At least one digit is required, so "", "-" and "." are refused, while "5." and ".5" pass where
  // fractions are taken.
  return digits;
}

// A whole decimal number, and nothing after it.
bool parse_whole(const char* text, long long& value) {
  if (!is_decimal(text, false)) {
    return false;
  }
  // strtoll reports overflow through errno and does not clear it on success, so an old error would
  // otherwise refuse a good number. "9223372036854775808" sets it and is refused.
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
  // A lone "k" has no number before it and is returned as it is, for parse_decimal to refuse.
  if (number.size() < 2 || number.back() != 'k') {
    return number;
  }
  number.pop_back();
  const std::size_t point = number.find('.');
  // A point with nothing after it, as in "33.k", returns the original text, whose 'k' is then
  // refused. Without a point, npos + 1 wraps to 0, which cannot equal the size of a text that has
  // at least one letter.
  if (point + 1 == number.size()) {
    return text;
  }
  std::string digits = number;
  // Where the point stands, counted in characters from the front; for a number without a point
  // that is its end.
  std::size_t whole_digits = number.size();
  if (point != std::string::npos) {
    digits.erase(point, 1);
    whole_digits = point;
  }
  // Three zeros make room to move the point three places. "33.144k" becomes "33144000" and, with
  // the point put in after 2 + 3 characters, "33144.000"; "33k" becomes "33000" and needs no
  // point.
  digits.append(3, '0');
  if (whole_digits + 3 < digits.size()) {
    digits.insert(whole_digits + 3, 1, '.');
  }
  return digits;
}

// Digits alone, no sign or space, within 64 bits; text moves past them.
bool parse_count(const char*& text, std::uint64_t& value) {
  // The digits are walked first because strtoull would also take leading spaces and a minus sign,
  // which it wraps to a huge count. text is left at the first character that is no digit, where
  // parse_length_rule goes on.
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
  // "16+1" gives 16 and 1, and "16" gives 16 and 0; "0", "16+" and "16x" are refused. On failure
  // rule may be half filled, so a caller should read into a copy.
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

// Sets the message, the code and the option together, so that they describe the same failure, and
// returns the code so that a caller can fail and return in one statement.
int fail(morvel_converter& c, int code, std::string message, morvel_option option) {
  c.error = std::move(message);
  c.error_code = code;
  c.error_option = option;
  return code;
}

namespace {

// A mistake in the options, and the first option that it concerns.
struct mistake {
  // Empty when no mistake was found. It has no "morvel: " and no newline, which usage_mistake_text
  // adds.
  std::string line;
  morvel_option option{};
};

std::string word(morvel_option option) {
  return option_word(option);
}

// Checks how the options go together once they are all set: the setters cannot, since quality may
// be set before the rate that it needs. The first mistake found is returned, so the order of the
// tests decides which one is reported. A rate of 0 stands for the exact path.
mistake conversion_mistake(const conversion_settings& s) {
  if (s.rate != 0) {
    if (s.upsample_pct_set) {
      return {word(MORVEL_UPSAMPLE_PCT) + " does not go with " + word(MORVEL_RATE_HZ) +
                  ": the bit rate is " + word(MORVEL_RATE_HZ) + "'s",
              MORVEL_UPSAMPLE_PCT};
    }
  } else if (s.quality) {
    return {word(MORVEL_QUALITY) + " needs " + word(MORVEL_RATE_HZ), MORVEL_QUALITY};
  } else if (s.aim_chip) {
    return {word(MORVEL_AIM) + " chip needs " + word(MORVEL_RATE_HZ), MORVEL_AIM};
  } else if (s.amplitude_auto) {
    return {word(MORVEL_AMPLITUDE_AUTO) + " needs " + word(MORVEL_RATE_HZ), MORVEL_AMPLITUDE_AUTO};
  } else if (s.amplitude != std::floor(s.amplitude)) {
    // The table lets the amplitude have fractions, as the rate path uses them; whether they are
    // allowed is known only here, together with the rate.
    return {word(MORVEL_AMPLITUDE) + " takes a whole number without " + word(MORVEL_RATE_HZ),
            MORVEL_AMPLITUDE};
  }
  if (s.gain_db != 0 && s.normalize_level != 0) {
    return {word(MORVEL_GAIN_DB) + " does not go with " + word(MORVEL_NORMALIZE) +
                ", which finds the gain",
            MORVEL_GAIN_DB};
  }
  if (s.amplitude_auto && (s.gain_db != 0 || s.normalize_level != 0)) {
    return {word(MORVEL_AMPLITUDE_AUTO) + " chooses the loudness: it does not go with " +
                word(MORVEL_GAIN_DB) + " or " + word(MORVEL_NORMALIZE),
            MORVEL_AMPLITUDE_AUTO};
  }
  // Compares with the default because no flag records that the option was given, so min_peak set
  // to its default passes without auto.
  if (s.min_peak != min_peak_default && !s.amplitude_auto) {
    return {word(MORVEL_MIN_PEAK) + " needs " + word(MORVEL_AMPLITUDE_AUTO), MORVEL_MIN_PEAK};
  }
  if (s.loop) {
    if (s.rate == 0) {
      return {word(MORVEL_LOOP) + " needs " + word(MORVEL_RATE_HZ), MORVEL_LOOP};
    }
    if (s.ends_at_level) {
      return {word(MORVEL_LOOP) + " ends where it starts: it does not go with " +
                  word(MORVEL_END_LEVEL),
              MORVEL_LOOP};
    }
    if (s.max_bytes != 0) {
      return {word(MORVEL_LOOP) + " fills the stream's own length: it does not go with " +
                  word(MORVEL_MAX_BYTES),
              MORVEL_LOOP};
    }
  }
  return {};
}

}  // namespace

// Every setter of an option goes through this, so the settings cannot change under a conversion
// that has begun.
int check_settable(morvel_converter& c) {
  if (converting(c)) {
    return fail(c, MORVEL_E_STATE, "morvel: the options are fixed once a conversion begins\n");
  }
  return MORVEL_OK;
}

int check_settings(morvel_converter& c, bool for_decoding) {
  const conversion_settings& s = c.settings;
  if (for_decoding) {
    // Decoding needs the bit rate and nothing else, so the rules between the conversion's options
    // are not applied to it.
    if (s.rate != 0) {
      return MORVEL_OK;
    }
    return fail(
        c, MORVEL_E_USAGE,
        usage_mistake_text(
            ("decoding needs " + word(MORVEL_RATE_HZ) + ": a stream has no header").c_str()),
        MORVEL_RATE_HZ);
  }
  if (const mistake found = conversion_mistake(s); !found.line.empty()) {
    return fail(c, MORVEL_E_USAGE, usage_mistake_text(found.line.c_str()), found.option);
  }
  // A cut keeps the pad's form, so some padded length must fit within it.
  if (s.max_bytes != 0 && longest_length_within(s.max_bytes, s.pad) < 0) {
    // A negative result means that no length of the pad's form fits. This must be refused before
    // the walk is checked, where the same result is cast to unsigned and a negative one would pass
    // as a huge length.
    return fail(c, MORVEL_E_USAGE, cut_below_pad_text(s.max_bytes, s.pad), MORVEL_MAX_BYTES);
  }
  // And the walk to the end level, from the start, even when no sound is kept.
  if (s.max_bytes != 0 && s.ends_at_level &&
      static_cast<std::uint64_t>(longest_length_within(s.max_bytes, s.pad)) <
          walk_bytes(s.start_level, s.end_level)) {
    // The room is the longest padded length within the limit, not the limit itself: if that length
    // is 97 bytes and the walk takes 98, the options are refused.
    return fail(c, MORVEL_E_USAGE,
                cut_below_walk_text(s.max_bytes, s.start_level, s.end_level,
                                    walk_bytes(s.start_level, s.end_level)),
                MORVEL_MAX_BYTES);
  }
  return MORVEL_OK;
}

}  // namespace morvel

using morvel::fail;

extern "C" {

int morvel_set_int(morvel_converter* c, morvel_option option, long long value) {
  // The integer is passed beside its double, because the double may round a large count; takes
  // tests the range on the double, and store keeps the integer.
  return morvel::guarded(*c, [&]() -> int {
    return morvel::set_value(*c, option, value, static_cast<double>(value), std::to_string(value));
  });
}

int morvel_set_double(morvel_converter* c, morvel_option option, double value) {
  return morvel::guarded(*c, [&]() -> int {
    // A value that no 64-bit count holds is out of every range: it is refused as not a number.
    const bool fits = value > -9223372036854775808.0 && value < 9223372036854775808.0;
    // Casting a double that a long long cannot hold is undefined, so the cast is made only within
    // the bounds. The message still shows the value as given, not the NaN.
    return morvel::set_value(*c, option, fits ? static_cast<long long>(value) : 0,
                             fits ? value : std::nan(""), morvel::decimal_text(value));
  });
}

int morvel_set_string(morvel_converter* c, morvel_option option, const char* text) {
  return morvel::guarded(*c, [&]() -> int {
    // Checked here as well as in set_value, because the branches for the pad, the chip's rates,
    // the aim and "auto" write the settings directly.
    if (const int code = morvel::check_settable(*c); code != 0) {
      return code;
    }
    if (text == nullptr) {
      return morvel::refuse(*c, "(null)", option);
    }
    if (option == MORVEL_PAD) {
      morvel::length_rule rule;
      // The parts are read as unsigned 64-bit counts but held to the signed maximum, the most that
      // morvel_set_int can pass for the same two settings.
      if (!morvel::parse_length_rule(text, rule) || rule.block > INT64_MAX ||
          rule.extra > INT64_MAX) {
        return morvel::refuse(*c, text, MORVEL_PAD);
      }
      // Replaces both parts at once, so "32" after "16+1" also puts the extra back to 0.
      c->settings.pad = rule;
      return MORVEL_OK;
    }
    // A name from the chip's table is tried first, and text that is no such name goes on to be
    // read as a number.
    if (morvel::chip_rate rate; option == MORVEL_RATE_HZ && morvel::parse_chip_rate(text, rate)) {
      c->settings.rate = morvel::chip_rate_hz(rate);
      c->settings.rate_of_chip = true;
      c->settings.table_rate = rate;
      return MORVEL_OK;
    }
    if (option == MORVEL_AIM) {
      const bool chip = std::strcmp(text, "chip") == 0;
      // As text only the two words are taken; the numbers 0 and 1 belong to the numeric setters.
      if (!chip && std::strcmp(text, "linear") != 0) {
        return morvel::refuse(*c, text, MORVEL_AIM);
      }
      c->settings.aim_chip = chip;
      return MORVEL_OK;
    }
    // Other text falls through to be read as a number, which switches the automatic choice off
    // again in store.
    if (option == MORVEL_AMPLITUDE && std::strcmp(text, "auto") == 0) {
      c->settings.amplitude_auto = true;
      return MORVEL_OK;
    }
    const morvel::option_rule* const rule = morvel::ranged_rule_of(option);
    long long whole = 0;
    double value = 0;
    const bool rate = option == MORVEL_RATE_HZ || option == MORVEL_CHIP_PREVIEW_RATE;
    // The two rates may be typed in kilohertz: "44.1k" is read as "44100.0". For the chip
    // preview's rate takes then refuses a result that is not whole, such as the 44100.5 of
    // "44.1005k".
    const std::string in_hz = rate ? morvel::kilohertz_as_hertz(text) : text;
    // A rate in kilohertz may be written with a point even where it must come to whole hertz.
    const bool whole_text = rule != nullptr && rule->whole && !rate;
    const bool parsed =
        rule != nullptr && (whole_text ? morvel::parse_whole(text, whole)
                                       : morvel::parse_decimal(in_hz.c_str(), value));
    if (!parsed) {
      return morvel::refuse(*c, text, option);
    }
    if (whole_text) {
      value = static_cast<double>(whole);
    } else if (value > -9223372036854775808.0 && value < 9223372036854775808.0) {
      // Left at 0 when the value is beyond 64 bits; such a value is outside the range of each
      // option read this way and is refused by takes.
      whole = static_cast<long long>(value);
    }
    return morvel::set_value(*c, option, whole, value, text);
  });
}

int morvel_get_double(const morvel_converter* c, morvel_option option, double* value) {
  // Uses rule_of, so the pad can be read although it has no numeric range. On an unknown option
  // *value is left untouched, and the converter's error is not set.
  if (morvel::rule_of(option) == nullptr) {
    return MORVEL_E_SETTING;
  }
  *value = morvel::value_of(c->settings, option);
  return MORVEL_OK;
}

// Null for an unknown number, which render_text relies on to fall back to its general wording.
const char* morvel_option_name(morvel_option option) {
  const morvel::option_rule* const rule = morvel::rule_of(option);
  return rule != nullptr ? rule->name : nullptr;
}

// A null or unknown name gives morvel_option{}, the same value that stands for no option in an
// error.
morvel_option morvel_option_by_name(const char* name) {
  for (const morvel::option_rule& rule : morvel::option_rules) {
    if (name != nullptr && std::strcmp(rule.name, name) == 0) {
      return rule.option;
    }
  }
  return morvel_option{};
}

int morvel_check_options(morvel_converter* c, int for_decoding) {
  return morvel::guarded(*c,
                         [&]() -> int { return morvel::check_settings(*c, for_decoding != 0); });
}

int morvel_option_range(morvel_option option, double* min, double* max) {
  const morvel::option_rule* const rule = morvel::ranged_rule_of(option);
  // The range leaves out a default that lies beyond it: the rate reports 1000 to 200000, while 0
  // is accepted too. A caller that checks values itself needs morvel_option_default as well.
  if (rule == nullptr) {
    return MORVEL_E_SETTING;
  }
  *min = rule->min;
  *max = rule->max;
  return MORVEL_OK;
}

int morvel_option_default(morvel_option option, double* value) {
  const morvel::option_rule* const rule = morvel::rule_of(option);
  if (rule == nullptr) {
    return MORVEL_E_SETTING;
  }
  *value = rule->default_value;
  return MORVEL_OK;
}

int morvel_set_input_name(morvel_converter* c, const char* name) {
  return morvel::guarded(*c, [&]() -> int {
    // The name is not one of the options, so check_settable is not asked and it may be set after a
    // conversion has begun.
    if (name == nullptr) {
      return fail(*c, MORVEL_E_SETTING, "morvel: no input name\n");
    }
    c->input_name = name;
    return MORVEL_OK;
  });
}

}  // extern "C"
