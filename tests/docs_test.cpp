// --help, the man page and the README list the same options, and so do they for morvel plan.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// The long options named in text from the line that starts with from up to the next line that
// starts with until.
std::set<std::string> long_options_in(const std::string& text, const std::string& from,
                                      const std::string& until) {
  const std::size_t start = text.find("\n" + from);
  const std::size_t end = text.find("\n" + until, start + 1);
  const std::string part = text.substr(start, end - start);
  std::set<std::string> names;
  for (std::size_t at = part.find("--"); at != std::string::npos; at = part.find("--", at + 2)) {
    std::size_t stop = at + 2;
    while (stop < part.size() && ((part[stop] >= 'a' && part[stop] <= 'z') || part[stop] == '-')) {
      ++stop;
    }
    if (stop > at + 2 && part[at + 2] != '-') {
      names.insert(part.substr(at + 2, stop - at - 2));
    }
  }
  return names;
}

// The man page, which writes each dash as \-.
std::string man_page() {
  std::string man = as_text(read_file(MORVEL_MAN_PAGE));
  for (std::size_t at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at)) {
    man.erase(at, 1);
  }
  return man;
}

TEST(Docs, HelpManPageAndReadmeListTheSameOptions) {
  temp_dir dir;
  const std::set<std::string> from_help =
      long_options_in(run_morvel(dir, {"--help"}).out, "options", "  --  ");
  // The help lists --help itself, so an empty reading cannot make the three agree.
  EXPECT_EQ(from_help.count("help"), 1u);
  EXPECT_EQ(long_options_in(man_page(), ".SH OPTIONS", ".SH "), from_help);
  EXPECT_EQ(long_options_in(as_text(read_file(MORVEL_README)), "## Options", "## "), from_help);

  const std::set<std::string> from_plan_help =
      long_options_in(run_morvel(dir, {"plan", "--help"}).out, "options", "  --  ");
  EXPECT_EQ(from_plan_help.count("bank-size"), 1u);
  EXPECT_EQ(long_options_in(man_page(), ".SH SAMPLE SETS", ".SH "), from_plan_help);
  EXPECT_EQ(long_options_in(as_text(read_file(MORVEL_README)), "## Sample sets", "## "),
            from_plan_help);
}

}  // namespace
}  // namespace morvel::test
