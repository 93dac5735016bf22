// An output is opened without being emptied, and created tells whether the run made the file:
// only such a file, or one that the run emptied, may be removed again.
#include "io/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "io/output_guard.h"
#include "test_support.h"

namespace morvel::test {
namespace {

TEST(OpenOutput, CreatesOnlyWhatIsMissingAndEmptiesNothing) {
  struct opening {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // name, then target
    bool file_exists;                                        // "target" holds bytes already
    bool created;
  };
  const std::vector<opening> cases = {
      {"missing", {}, false, true},
      {"existing", {}, true, false},
      {"link to an existing file", {{"out", "target"}}, true, false},
      {"link that leads nowhere", {{"out", "target"}}, false, true},
      {"chain that leads nowhere", {{"out", "one"}, {"one", "sub/../target"}}, false, true},
  };
  for (const opening& c : cases) {
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(::symlink(target, dir.file(name).c_str()), 0);
    }
    if (c.file_exists) {
      write_file(dir.file("target"), bytes{1, 2, 3});
    }
    const std::string path = dir.file(c.links.empty() ? "target" : "out");
    output_file out;
    ASSERT_EQ(open_output(out, path.c_str()), 0) << c.name;
    EXPECT_EQ(out.created, c.created) << c.name;
    EXPECT_TRUE(out.regular) << c.name;
    const bytes before = c.file_exists ? bytes{1, 2, 3} : bytes{};
    EXPECT_EQ(read_file(dir.file("target")), before) << c.name;

    // A created file is removed where it is, and the links that led to it stay.
    const std::vector<std::string> names_before = dir.names();
    if (out.created) {
      guard_output(out);
    }
    remove_guarded_outputs();
    EXPECT_EQ(file_exists(dir.file("target")), !c.created) << c.name;
    EXPECT_EQ(dir.names().size(), names_before.size() - (c.created ? 1 : 0)) << c.name;
  }
}

}  // namespace
}  // namespace morvel::test
