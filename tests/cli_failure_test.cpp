// A run that fails or is interrupted leaves no output that looks complete, a second conversion
// cannot share a preview, and closed standard streams take no messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

std::vector<std::int16_t> tone(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>((i * 523 % 2000) * 16 - 16000);
  }
  return samples;
}

// The outputs of a run that is left alone, made in a directory of their own.
struct outputs {
  bytes stream;
  bytes preview;
};

outputs converted(const bytes& wave) {
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  EXPECT_EQ(run_morvel(dir, {"in.wav", "out.dmc"}).status, 0);
  return {read_file(dir.file("out.dmc")), read_file(dir.file("decomp.wav"))};
}

// Whether process pid holds a whole-file lock, as the kernel lists them.
bool holds_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string owner = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(owner) != std::string::npos) {
      return true;
    }
  }
  return false;
}

template <typename condition>
bool wait_for(condition holds) {
  for (int i = 0; i < 1000; ++i) {
    if (holds()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A conversion that reads its input from a pipe and waits, in the middle of the data, with
// its outputs open and the preview locked, until the test writes the rest.
struct waiting_run {
  explicit waiting_run(const temp_dir& directory, const bytes& input)
      : dir(directory), wave(input) {
    EXPECT_EQ(::mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    start_morvel(run, dir, {"in.fifo", "out.dmc"});
    writer = ::open(dir.file("in.fifo").c_str(), O_WRONLY);
    EXPECT_GE(writer, 0);
    EXPECT_EQ(::write(writer, wave.data(), half()), static_cast<ssize_t>(half()));
    EXPECT_TRUE(wait_for([this] { return holds_lock(run.pid); }));
  }
  std::size_t half() const { return wave.size() / 2; }
  run_result finish() {
    const std::size_t rest = wave.size() - half();
    EXPECT_EQ(::write(writer, wave.data() + half(), rest), static_cast<ssize_t>(rest));
    ::close(writer);
    return finish_morvel(run);
  }
  run_result interrupt(int signal_number) {
    ::kill(run.pid, signal_number);
    const run_result result = finish_morvel(run);
    ::close(writer);
    return result;
  }

  const temp_dir& dir;
  bytes wave;
  started_run run;
  int writer = -1;
};

TEST(CliFailure, AReadErrorIsAFailureAndRemovesTheOutputs) {
  const struct {
    std::vector<std::string> options;
    std::string settings;
  } paths[] = {
      {{}, default_settings},
      {{"-r", "16000"}, "rate: 16000; amplitude: 24; greedy\n"},
      {{"-r", "16000", "-a", "auto"}, "rate: 16000; amplitude: auto; greedy\n"},
  };
  for (const auto& path : paths) {
    for (const bool outputs_existed : {false, true}) {
      SCOPED_TRACE(path.settings);
      temp_dir dir;
      write_file(dir.file("in.wav"), mono16_wave(tone(100000)));
      if (outputs_existed) {
        write_file(dir.file("out.dmc"), bytes{1, 2, 3});
        write_file(dir.file("decomp.wav"), bytes{4, 5, 6});
      }
      run_options failing_reads;
      failing_reads.environment = {"LD_PRELOAD=" MORVEL_READ_ERROR_SHIM,
                                   "MORVEL_TEST_READ_LIMIT=100000",
                                   "ASAN_OPTIONS=verify_asan_link_order=0"};
      std::vector<std::string> args = path.options;
      args.insert(args.end(), {"in.wav", "out.dmc"});
      const run_result r = run_morvel(dir, args, failing_reads);
      EXPECT_EQ(r.status, 1) << outputs_existed;
      EXPECT_EQ(r.out, path.settings);
      EXPECT_EQ(r.err, "couldn't read wave file\nin.wav: Input/output error\n");
      // Outputs that a refused run never opened stay as they were.
      const bool opened = path.options.size() < 4;
      const std::vector<std::string> untouched = {"decomp.wav", "in.wav", "out.dmc"};
      const std::vector<std::string> removed = {"in.wav"};
      EXPECT_EQ(dir.names(), outputs_existed && !opened ? untouched : removed);
    }
  }
}

TEST(CliFailure, ASignalRemovesTheOutputsAndEndsTheRunByThatSignal) {
  const bytes wave = mono16_wave(tone(50000));
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    temp_dir dir;
    write_file(dir.file("out.dmc"), bytes{1, 2, 3});
    waiting_run conversion(dir, wave);
    // The stream file was there before: it is removed once the run has emptied it.
    EXPECT_TRUE(wait_for([&] { return read_file(dir.file("out.dmc")).empty(); }));
    const run_result r = conversion.interrupt(signal_number);
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_EQ(r.out, default_settings);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.fifo"}) << signal_number;
  }
}

TEST(CliFailure, ASecondConversionCannotShareThePreview) {
  const bytes wave = mono16_wave(tone(50000));
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  waiting_run first(dir, wave);

  const run_result second = run_morvel(dir, {"in.wav", "second.dmc"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, default_settings);
  EXPECT_EQ(second.err,
            "couldn't write to output wave file\ndecomp.wav: in use by another conversion\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.fifo", "in.wav", "out.dmc"}));

  const run_result r = first.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const outputs expected = converted(wave);
  EXPECT_EQ(read_file(dir.file("out.dmc")), expected.stream);
  EXPECT_EQ(read_file(dir.file("decomp.wav")), expected.preview);
}

TEST(CliFailure, ClosedStandardStreamsTakeNoFile) {
  const bytes wave = mono16_wave(tone(1000));
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  run_options closed;
  closed.closed = {0, 1, 2};
  EXPECT_EQ(run_morvel(dir, {"in.wav", "out.dmc"}, closed).status, 0);
  const outputs expected = converted(wave);
  EXPECT_EQ(read_file(dir.file("out.dmc")), expected.stream);
  EXPECT_EQ(read_file(dir.file("decomp.wav")), expected.preview);

  // With stdout and stderr closed, the input and the stream file would take their descriptors:
  // the message for an uncreatable preview goes nowhere instead of into the stream file.
  temp_dir failing;
  write_file(failing.file("in.wav"), wave);
  ASSERT_EQ(::mkdir(failing.file("decomp.wav").c_str(), 0700), 0);
  closed.closed = {1, 2};
  EXPECT_EQ(run_morvel(failing, {"in.wav", "out.dmc"}, closed).status, 1);
  EXPECT_EQ(failing.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
  EXPECT_TRUE(read_file(failing.file("out.dmc")).empty());
}

}  // namespace
}  // namespace morvel::test
