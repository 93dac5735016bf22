// Open files are compared as files: another name for the same file clashes, a device does not.
#include "io/file_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "io/unique_fd.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// The descriptor is owned by the result and closed with it. A failed open isn't reported here but
// leaves -1 in it, so the files must exist before the call.
unique_fd open_for_reading(const std::string& path) {
  return unique_fd(::open(path.c_str(), O_RDONLY));
}

TEST(FindOpenClash, ComparesTheOpenFiles) {
  temp_dir dir;
  write_file(dir.file("in.wav"), bytes{1});
  write_file(dir.file("other"), bytes{2});
  ASSERT_EQ(::link(dir.file("in.wav").c_str(), dir.file("hard").c_str()), 0);
  // The link's target is relative to the link's own directory, so it leads to the file other
  // beside it. Opening soft follows the link and gives a descriptor of other.
  ASSERT_EQ(::symlink("other", dir.file("soft").c_str()), 0);
  const unique_fd input = open_for_reading(dir.file("in.wav"));
  const unique_fd hard = open_for_reading(dir.file("hard"));
  const unique_fd other = open_for_reading(dir.file("other"));
  const unique_fd soft = open_for_reading(dir.file("soft"));
  const unique_fd null = open_for_reading("/dev/null");
  const unique_fd null_again = open_for_reading("/dev/null");
  EXPECT_EQ(find_open_clash(input.fd, other.fd, null.fd), file_clash::none);
  EXPECT_EQ(find_open_clash(input.fd, hard.fd, other.fd), file_clash::stream_is_input);
  EXPECT_EQ(find_open_clash(input.fd, other.fd, hard.fd), file_clash::preview_is_input);
  EXPECT_EQ(find_open_clash(input.fd, other.fd, soft.fd), file_clash::stream_is_preview);
  // Both descriptors are of the same device under the same name, yet sending both outputs there is
  // no clash.
  EXPECT_EQ(find_open_clash(input.fd, null.fd, null_again.fd), file_clash::none);
}

}  // namespace
}  // namespace morvel::test
