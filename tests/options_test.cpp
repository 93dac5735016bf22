// The options: what each takes, which arguments are no options, and how a mistake is named.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/converter.h"

namespace morvel::test {
namespace {

// The converter comes from a C-style new and free pair, so a plain delete would be the wrong way
// to release it.
struct converter_deleter {
  void operator()(morvel_converter* c) const { morvel_converter_free(c); }
};

// Keeps the arguments, which the options point into, and the converter that took their values.
struct parsed {
  std::vector<std::string> args;
  int code = 0;
  options chosen;
  std::unique_ptr<morvel_converter, converter_deleter> converter{morvel_converter_new()};
  option_mistake mistake;
  const conversion_settings& settings() const { return converter->settings; }
};

// The result leaves by move or in place, as its unique_ptr rules out a copy. Moving the vector
// hands over its buffer, so even short strings, whose characters lie inside the string objects,
// stay where the options point.
parsed parse(const std::vector<std::string>& args) {
  parsed result;
  result.args = args;
  // The program's name takes the place of argv[0]. It goes in before any pointer is taken, because
  // the insertion moves the strings.
  result.args.insert(result.args.begin(), "morvel");
  std::vector<char*> argv;
  for (std::string& arg : result.args) {
    argv.push_back(arg.data());
  }
  // The null ends argv as it does for main, and the count passed below leaves it out.
  argv.push_back(nullptr);
  result.code = parse_options(static_cast<int>(result.args.size()), argv.data(), result.chosen,
                              result.converter.get(), result.mistake);
  return result;
}

// Copied into strings so that the tests compare text, not addresses.
std::vector<std::string> positional_of(const parsed& p) {
  return std::vector<std::string>(p.chosen.positional.begin(), p.chosen.positional.end());
}

TEST(ParseOptions, TakesEveryOption) {
  // Values come here both after "=" and as the next argument. -32 is the lowest start level taken,
  // and 31 in the next case the highest; -33 and 32 are refused in NamesTheMistake.
  const parsed all = parse({"-p", "x.wav", "--start=-32", "--mix", "--pad", "16+1", "--max-bytes",
                            "4081", "in.wav", "out.dmc"});
  ASSERT_EQ(all.code, 0);
  EXPECT_STREQ(all.chosen.preview_path, "x.wav");
  EXPECT_EQ(all.settings().start_level, -32);
  EXPECT_TRUE(all.settings().mix);
  // "16+1" splits at the plus into a block of 16 and 1 extra; "16" alone, further down, leaves the
  // extra at 0.
  EXPECT_EQ(all.settings().pad.block, 16u);
  EXPECT_EQ(all.settings().pad.extra, 1u);
  EXPECT_EQ(all.settings().max_bytes, 4081u);
  EXPECT_EQ(positional_of(all), (std::vector<std::string>{"in.wav", "out.dmc"}));

  const parsed decode = parse({"-d", "-r", "33144", "--start", "31", "--", "-in.dmc", "o.wav"});
  ASSERT_EQ(decode.code, 0);
  EXPECT_TRUE(decode.chosen.decode);
  EXPECT_EQ(decode.settings().rate, 33144);
  EXPECT_EQ(decode.settings().start_level, 31);
  EXPECT_EQ(positional_of(decode), (std::vector<std::string>{"-in.dmc", "o.wav"}));
  // Null here although options were given, while --no-preview below leaves its own name, without
  // the dashes.
  EXPECT_EQ(decode.chosen.conversion_only, nullptr);

  const parsed none = parse({"--no-preview", "--pad", "16", "-", "-"});
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(none.chosen.preview_path, nullptr);
  EXPECT_EQ(none.settings().pad.extra, 0u);
  EXPECT_STREQ(none.chosen.conversion_only, "no-preview");
  EXPECT_EQ(positional_of(none), (std::vector<std::string>{"-", "-"}));

  const parsed rate = parse({"-r", "16537.5", "-q", "--amplitude=auto", "--plot", "p.svg", "i"});
  ASSERT_EQ(rate.code, 0);
  EXPECT_EQ(rate.settings().rate, 16537.5);
  EXPECT_TRUE(rate.settings().quality);
  EXPECT_TRUE(rate.chosen.rate_given);
  // The word "auto" sets a flag of its own, whereas a number such as 18.5 goes into amplitude.
  EXPECT_TRUE(rate.settings().amplitude_auto);
  EXPECT_STREQ(rate.chosen.plot_path, "p.svg");
  // settings() returns a reference into a converter that the temporary owns. The temporary lives
  // to the end of the full statement, so the value is read in time; a reference kept beyond it
  // would dangle.
  EXPECT_EQ(parse({"-a", "18.5"}).settings().amplitude, 18.5);

  EXPECT_TRUE(parse({"-h"}).chosen.help);
  EXPECT_TRUE(parse({"--version"}).chosen.version);
}

// Options go anywhere among the other arguments, as GNU tools take them; an argument that starts
// like a negative number is a value, and after "--" nothing is an option.
TEST(ParseOptions, TakesOptionsAnywhere) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    // A rate of 0 in the rows means that none was given, as 0 is the value the settings start
    // with.
    double rate;
    int start;
    bool mix;
  };
  // "-3" after --start is its value, while "-9x" counts as a number-like argument by its first
  // digit alone and stays positional. "-dq" is two short options in one argument.
  const std::vector<row> cases = {
      {{"in.wav", "out.dmc", "--rate", "33144"}, {"in.wav", "out.dmc"}, 33144, 0, false},
      {{"in.wav", "-r", "8000", "out.dmc", "--mix"}, {"in.wav", "out.dmc"}, 8000, 0, true},
      {{"in.wav", "out.dmc", "-5", "-7"}, {"in.wav", "out.dmc", "-5", "-7"}, 0, 0, false},
      {{"-12", "in.wav", "--start", "-3", "-9x"}, {"-12", "in.wav", "-9x"}, 0, -3, false},
      {{"in.wav", "--", "--mix", "-r"}, {"in.wav", "--mix", "-r"}, 0, 0, false},
      {{"in.wav", "-p", "--", "out.dmc", "--mix"}, {"in.wav", "out.dmc"}, 0, 0, true},
      {{"in.wav", "out.dmc", "--"}, {"in.wav", "out.dmc"}, 0, 0, false},
      {{"-", "-dq", "-"}, {"-", "-"}, 0, 0, false},
  };
  for (const row& r : cases) {
    const parsed p = parse(r.args);
    // The message reads args[1], so each row needs at least two arguments.
    ASSERT_EQ(p.code, 0) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(positional_of(p), r.positional) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(p.settings().rate, r.rate) << r.args[0];
    EXPECT_EQ(p.settings().start_level, r.start) << r.args[0];
    EXPECT_EQ(p.settings().mix, r.mix) << r.args[0];
  }
  // "-p --" takes "--" as the preview's path, so the options go on after it.
  EXPECT_STREQ(parse({"in.wav", "-p", "--", "out.dmc"}).chosen.preview_path, "--");
  // A mistake after the files is named as one before them.
  const parsed late = parse({"in.wav", "out.dmc", "-x"});
  EXPECT_EQ(late.code, option_unknown);
  EXPECT_EQ(late.mistake.name, "-x");
}

// Kilohertz as people write them: the point moves, so the rate is the decimal typed, not a
// product that rounding may move.
TEST(ParseOptions, TakesRatesInKilohertz) {
  const struct {
    const char* text;
    double rate;
  } cases[] = {
      {"33k", 33000},         {"33.144k", 33144}, {"16.88465k", 16884.65},
      {"16884.65", 16884.65}, {"1k", 1000},       {"200k", 200000},
  };
  // The comparison is exact on purpose: "16.88465k" must give the very double that "16884.65"
  // gives, which a multiplication by 1000 need not. 1k and 200k are the two ends of the range and
  // are both taken.
  for (const auto& c : cases) {
    const parsed p = parse({"--rate", c.text, "in.wav", "out.dmc"});
    ASSERT_EQ(p.code, 0) << c.text;
    EXPECT_EQ(p.settings().rate, c.rate) << c.text;
  }
}

TEST(ParseOptions, NamesTheMistake) {
  // The name is the option at fault, without any "=" part, and the value is filled only when the
  // value itself is refused.
  struct mistake {
    std::vector<std::string> args;
    int code;
    std::string name;
    std::string value;
  };
  // In "-dx" the d is accepted and the x is reported with a dash of its own. "--lo" is short for
  // one option alone, so the mistake carries the full name "--loop", but "--ver" fits two and is
  // reported as typed. The k forms meet the same limits as plain rates: 0.9k is 900, below 1000,
  // and 200.001k is 200001, above 200000.
  const std::vector<mistake> cases = {
      {{"--foo", "in.wav"}, option_unknown, "--foo", ""},
      {{"--foo=1"}, option_unknown, "--foo", ""},
      {{"-x"}, option_unknown, "-x", ""},
      {{"-dx"}, option_unknown, "-x", ""},
      {{"--preview"}, option_missing_value, "--preview", ""},
      {{"-p"}, option_missing_value, "-p", ""},
      {{"--start"}, option_missing_value, "--start", ""},
      {{"--start", "32"}, option_bad_value, "--start", "32"},
      {{"--start=-33"}, option_bad_value, "--start", "-33"},
      {{"--start", "1x"}, option_bad_value, "--start", "1x"},
      {{"--pad", "0"}, option_bad_value, "--pad", "0"},
      {{"--pad", "16+"}, option_bad_value, "--pad", "16+"},
      {{"--pad", "16+-1"}, option_bad_value, "--pad", "16+-1"},
      {{"--pad", "-16"}, option_bad_value, "--pad", "-16"},
      {{"--max-bytes", "0"}, option_bad_value, "--max-bytes", "0"},
      {{"--rate", "999"}, option_bad_value, "--rate", "999"},
      {{"-r", "200001"}, option_bad_value, "-r", "200001"},
      {{"-r", "200.001k"}, option_bad_value, "-r", "200.001k"},
      {{"-r", "0.9k"}, option_bad_value, "-r", "0.9k"},
      {{"-r", "k"}, option_bad_value, "-r", "k"},
      {{"-r", "33.k"}, option_bad_value, "-r", "33.k"},
      {{"-r", "33kk"}, option_bad_value, "-r", "33kk"},
      {{"-r", "33K"}, option_bad_value, "-r", "33K"},
      {{"-r", "-33k"}, option_bad_value, "-r", "-33k"},
      {{"-a", "1.5"}, option_bad_value, "-a", "1.5"},
      {{"--amplitude", "loud"}, option_bad_value, "--amplitude", "loud"},
      {{"--ver"}, option_ambiguous, "--ver", ""},
      {{"--quality=1"}, option_takes_no_value, "--quality", ""},
      {{"--lo=1"}, option_takes_no_value, "--loop", ""},
      // No name at all begins every option, but is none of them.
      {{"--=1"}, option_unknown, "--", ""},
  };
  for (const mistake& m : cases) {
    const parsed p = parse(m.args);
    EXPECT_EQ(p.code, m.code) << m.args[0];
    EXPECT_EQ(p.mistake.name, m.name) << m.args[0];
    EXPECT_EQ(p.mistake.value, m.value) << m.args[0];
  }
  // The order of the names is part of the check. An ambiguous beginning lists the options it could
  // mean, a near misspelling lists the one it resembles, and a name like none of them lists
  // nothing.
  EXPECT_EQ(parse({"--ver"}).mistake.near_names,
            (std::vector<std::string>{"--version", "--verbose"}));
  EXPECT_EQ(parse({"--normalise"}).mistake.near_names, std::vector<std::string>{"--normalize"});
  EXPECT_EQ(parse({"--xyz"}).mistake.near_names, std::vector<std::string>{});
  EXPECT_EQ(parse({"--=1"}).mistake.near_names, std::vector<std::string>{});
}

}  // namespace
}  // namespace morvel::test
