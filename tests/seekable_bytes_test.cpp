// Seeks in a forward-only input: among the kept first bytes, back by rewinding, and refused
// where the input cannot go back.
#include "sound/seekable_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace morvel {
namespace {

// 100 bytes 0, 1, 2, ... read at most 7 at a time, counting rewinds.
struct counting_input {
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(100);
  std::size_t next = 0;
  int rewinds = 0;
  counting_input() { std::iota(data.begin(), data.end(), 0); }
};

std::ptrdiff_t read_some(void* context, std::uint8_t* dest, std::size_t count) {
  counting_input& in = *static_cast<counting_input*>(context);
  const std::size_t n = std::min({count, std::size_t{7}, in.data.size() - in.next});
  std::memcpy(dest, in.data.data() + in.next, n);
  in.next += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool cannot_skip(void*, std::uint64_t) {
  return false;
}

bool rewind_input(void* context) {
  counting_input& in = *static_cast<counting_input*>(context);
  in.next = 0;
  ++in.rewinds;
  return true;
}

seekable_bytes over(counting_input& in, bool rewinds) {
  seekable_bytes bytes;
  bytes.source = {&in, read_some, cannot_skip};
  if (rewinds) {
    bytes.rewind = rewind_input;
    bytes.rewind_context = &in;
  }
  bytes.keep = 20;
  return bytes;
}

// The bytes read at offset, or {} when the read failed.
std::vector<std::uint8_t> read_at(seekable_bytes& bytes, std::int64_t offset, std::size_t count) {
  EXPECT_EQ(seek_bytes(bytes, offset, seek_from::start), offset);
  std::vector<std::uint8_t> got(count);
  const std::ptrdiff_t n = read_bytes(bytes, got.data(), count);
  got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return got;
}

std::vector<std::uint8_t> run(std::uint8_t from, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::iota(out.begin(), out.end(), from);
  return out;
}

TEST(SeekableBytes, GoesBackAmongTheKeptBytesAndFurtherOnlyByRewinding) {
  for (const bool rewinds : {true, false}) {
    SCOPED_TRACE(rewinds ? "rewinds" : "a pipe");
    counting_input in;
    seekable_bytes bytes = over(in, rewinds);
    EXPECT_EQ(read_at(bytes, 0, 12), run(0, 12));
    EXPECT_EQ(read_at(bytes, 5, 30), run(5, 30));    // the kept bytes, then the input's
    EXPECT_EQ(read_at(bytes, 3, 4), run(3, 4));      // kept: no rewind needed
    EXPECT_EQ(read_at(bytes, 60, 10), run(60, 10));  // forward by reading through
    EXPECT_EQ(in.rewinds, 0);
    // Back past the kept bytes.
    EXPECT_EQ(read_at(bytes, 40, 5), rewinds ? run(40, 5) : std::vector<std::uint8_t>{});
    EXPECT_EQ(bytes.seek_refused, !rewinds);
    EXPECT_EQ(in.rewinds, rewinds ? 1 : 0);
  }
}

TEST(SeekableBytes, EndsWhereTheInputEndsAndRefusesWhatItCannotKnow) {
  counting_input in;
  seekable_bytes bytes = over(in, true);
  EXPECT_EQ(read_at(bytes, 95, 20), run(95, 5));
  EXPECT_EQ(read_at(bytes, 150, 4), std::vector<std::uint8_t>{});
  EXPECT_FALSE(bytes.read_failed);
  EXPECT_EQ(seek_bytes(bytes, -1, seek_from::start), -1);
  EXPECT_EQ(seek_bytes(bytes, -200, seek_from::current), -1);
  EXPECT_EQ(seek_bytes(bytes, -4, seek_from::end), -1);  // the size is not known
  bytes.size = 100;
  EXPECT_EQ(seek_bytes(bytes, -4, seek_from::end), 96);
  std::vector<std::uint8_t> last(4);
  EXPECT_EQ(read_bytes(bytes, last.data(), 4), 4);
  EXPECT_EQ(last, run(96, 4));
}

}  // namespace
}  // namespace morvel
