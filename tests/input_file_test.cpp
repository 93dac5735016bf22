// The input file as a byte source: a file seeks over the chunks it skips, a pipe reads through.
#include "io/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "io/file_callbacks.h"
#include "test_support.h"
#include "wave/wave_reader.h"

namespace morvel::test {
namespace {

// Reads until the data chunk is used up. The loop ends only because read_sample lowers bytes_left.
std::vector<int> all_samples(wave_reader& reader) {
  std::vector<int> samples;
  while (reader.bytes_left != 0) {
    samples.push_back(read_sample(reader));
  }
  return samples;
}

// The chunk in front is far larger than the 16-byte blocks used below, and its odd size brings in
// the padding byte that RIFF puts after such a chunk.
const bytes wave = riff(
    {chunk("LIST", bytes(70001, 0xAA)), fmt16(1, 8000, 16), chunk("data", pcm16({300, -2, 7}))});

TEST(InputFile, RefusesAMissingFile) {
  temp_dir dir;
  input_file input;
  EXPECT_EQ(open_input(input, dir.file("missing.wav").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(input.file.fd, -1);
}

TEST(InputFile, AFileAndAPipeReadAlike) {
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  input_file file;
  ASSERT_EQ(open_input(file, dir.file("in.wav").c_str()), 0);
  wave_reader from_file;
  from_file.block_size = 16;
  ASSERT_EQ(open_wave(from_file, input_source(file)), 0);
  EXPECT_EQ(all_samples(from_file), (std::vector<int>{300, -2, 7}));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  input_file pipe_end;
  pipe_end.file = unique_fd(ends[0]);
  // The wave is larger than the 65536 bytes that a Linux pipe holds by default, so writing it all
  // before reading would block forever.
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], wave.data(), wave.size()), static_cast<ssize_t>(wave.size()));
    ::close(ends[1]);
  });
  wave_reader from_pipe;
  from_pipe.block_size = 16;
  // An ASSERT here could return while the thread is still joinable, which would end the whole
  // program.
  EXPECT_EQ(open_wave(from_pipe, input_source(pipe_end)), 0);
  EXPECT_EQ(all_samples(from_pipe), (std::vector<int>{300, -2, 7}));
  // The read end is closed before the join, so a writer still blocked after a failed read can't
  // hold up the test.
  pipe_end.file = unique_fd();
  writer.join();
}

// A standard input may start anywhere in its file: rewinding goes back to where it started.
TEST(InputFile, RewindsToWhereReadingStarted) {
  temp_dir dir;
  write_file(dir.file("in"), bytes{'s', 'k', 'i', 'p', 'A', 'B', 'C'});
  input_file input;
  ASSERT_EQ(open_input(input, dir.file("in").c_str()), 0);
  // Starts at the A. A rewind to the start of the file would give "ski" in the second read.
  ASSERT_EQ(::lseek(input.file.fd, 4, SEEK_SET), 4);
  const morvel_input callbacks = input_callbacks(input);
  unsigned char got[3] = {};
  std::size_t count = 0;
  ASSERT_EQ(callbacks.read(callbacks.client, got, 3, &count), 0);
  ASSERT_EQ(count, 3u);
  ASSERT_EQ(callbacks.rewind(callbacks.client), 0);
  ASSERT_EQ(callbacks.read(callbacks.client, got, 3, &count), 0);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(bytes(got, got + 3), (bytes{'A', 'B', 'C'}));
}

}  // namespace
}  // namespace morvel::test
