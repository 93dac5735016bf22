// A run that fails or is interrupted leaves no output that looks complete, a second conversion
// cannot share a preview, and closed standard streams take no messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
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

// How many of the files in dir are temporaries of process pid.
std::size_t temporaries_of(const temp_dir& dir, pid_t pid) {
  const std::vector<std::string> names = dir.names();
  const std::string mark = ".morvel-tmp-" + std::to_string(pid);
  return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const auto& name) {
    return name.find(mark) != std::string::npos;
  }));
}

// A conversion that reads its input from a pipe and waits, in the middle of the data, with
// its outputs open and the preview locked, until the test writes the rest.
struct waiting_run {
  explicit waiting_run(const temp_dir& directory, const bytes& input,
                       std::vector<std::string> options = {})
      : dir(directory), wave(input) {
    EXPECT_EQ(::mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    // Every output is open once its temporary is there: the stream's, the preview's and the
    // picture's and the chip preview's, if any. A lock alone comes before the last of them.
    const std::size_t outputs = 2 + std::count(options.begin(), options.end(), "--plot") +
                                std::count(options.begin(), options.end(), "--chip-preview");
    options.insert(options.end(), {"in.fifo", "out.dmc"});
    start_morvel(run, dir, options);
    writer = ::open(dir.file("in.fifo").c_str(), O_WRONLY);
    EXPECT_GE(writer, 0);
    EXPECT_EQ(::write(writer, wave.data(), half()), static_cast<ssize_t>(half()));
    EXPECT_TRUE(
        wait_for([&] { return holds_lock(run.pid) && temporaries_of(dir, run.pid) == outputs; }));
  }
  std::size_t half() const { return wave.size() / 2; }
  run_result finish() {
    const std::size_t rest = wave.size() - half();
    EXPECT_EQ(::write(writer, wave.data() + half(), rest), static_cast<ssize_t>(rest));
    ::close(writer);
    return finish_morvel(run);
  }
  run_result interrupt(int signal_number) {
    signal_morvel(run, signal_number);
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
      // Outputs that were there stay as they were: the new ones went to temporaries.
      const std::vector<std::string> untouched = {"decomp.wav", "in.wav", "out.dmc"};
      const std::vector<std::string> removed = {"in.wav"};
      EXPECT_EQ(dir.names(), outputs_existed ? untouched : removed);
      if (outputs_existed) {
        EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{1, 2, 3}));
        EXPECT_EQ(read_file(dir.file("decomp.wav")), (bytes{4, 5, 6}));
      }
    }
  }
}

TEST(CliFailure, ASignalRemovesTheOutputsAndEndsTheRunByThatSignal) {
  const bytes wave = mono16_wave(tone(50000));
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    temp_dir dir;
    write_file(dir.file("out.dmc"), bytes{1, 2, 3});
    waiting_run conversion(dir, wave);
    const run_result r = conversion.interrupt(signal_number);
    EXPECT_EQ(r.signal, signal_number);
    EXPECT_EQ(r.out, default_settings);
    EXPECT_EQ(r.err, "");
    // The stream file was there before, and keeps its bytes.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.fifo", "out.dmc"})) << signal_number;
    EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{1, 2, 3}));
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
  const std::string temporary = ".morvel-tmp-" + std::to_string(first.run.pid);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{".decomp.wav" + temporary, ".out.dmc" + temporary,
                                      "decomp.wav", "in.fifo", "in.wav", "out.dmc"}));

  const run_result r = first.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const outputs expected = converted(wave);
  EXPECT_EQ(read_file(dir.file("out.dmc")), expected.stream);
  EXPECT_EQ(read_file(dir.file("decomp.wav")), expected.preview);
}

// Every output is locked, the stream, the plot and the chip preview as the preview is.
TEST(CliFailure, ASecondConversionCannotShareAnyOutput) {
  struct row {
    std::vector<std::string> first_options;
    std::vector<std::string> second;
    std::string out;
    std::string err;
  };
  const row rows[] = {
      {{},
       {"-p", "other.wav", "in.wav", "out.dmc"},
       default_settings,
       "couldn't write to dmc file\nout.dmc: in use by another conversion\n"},
      {{"-r", "9000", "--plot", "p.svg"},
       {"-r", "9000", "--plot", "p.svg", "-p", "other.wav", "in.wav", "other.dmc"},
       "rate: 9000; amplitude: 24; greedy\n",
       "couldn't write to plot file\np.svg: in use by another conversion\n"},
      {{"--chip-preview", "c.wav"},
       {"--chip-preview", "c.wav", "-p", "other.wav", "in.wav", "other.dmc"},
       default_settings,
       "couldn't write to chip preview file\nc.wav: in use by another conversion\n"},
  };
  const bytes wave = mono16_wave(tone(50000));
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    write_file(dir.file("p.svg"), bytes{'o', 'l', 'd'});
    write_file(dir.file("c.wav"), bytes{'o', 'l', 'd'});
    waiting_run first(dir, wave, r.first_options);
    const std::vector<std::string> names = dir.names();
    const run_result second = run_morvel(dir, r.second);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, r.out);
    EXPECT_EQ(second.err, r.err);
    EXPECT_EQ(dir.names(), names);
    EXPECT_EQ(first.finish().status, 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"c.wav", "decomp.wav", "in.fifo", "in.wav",
                                                     "out.dmc", "p.svg"}));
  }
}

// The outputs stay guarded while the picture is written: a signal then removes them, and the
// run ends by it.
TEST(CliFailure, ASignalWhileThePlotIsWrittenRemovesTheOutputs) {
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave(tone(20000)));
  ASSERT_EQ(::mkfifo(dir.file("p.fifo").c_str(), 0600), 0);
  // A pipe far smaller than the picture holds the run in its write; it is made so while it is
  // empty, before the run can write to it.
  const int reader = ::open(dir.file("p.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  started_run run;
  start_morvel(run, dir, {"-r", "9000", "--plot", "p.fifo", "in.wav", "out.dmc"});
  // The picture's first byte: the conversion is over and its outputs are closed.
  char first = 0;
  EXPECT_TRUE(wait_for([&] { return ::read(reader, &first, 1) == 1; }));
  signal_morvel(run, SIGTERM);
  const run_result r = finish_morvel(run);
  ::close(reader);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "p.fifo"}));
}

// Killed at any moment, SIGKILL included, a run leaves each output as it was, or whole and
// new; what it was writing is plainly named as a temporary, and a stream or preview that it
// created is at most empty.
TEST(CliFailure, AKilledRunLeavesNoPartialOutput) {
  const bytes wave = mono16_wave(tone(4000000));
  temp_dir reference;
  write_file(reference.file("in.wav"), wave);
  ASSERT_EQ(run_morvel(reference, {"in.wav", "out.dmc", "1000"}).status, 0);
  const std::map<std::string, bytes> whole = {
      {"out.dmc", read_file(reference.file("out.dmc"))},
      {"decomp.wav", read_file(reference.file("decomp.wav"))}};
  const std::map<std::string, bytes> old = {{"out.dmc", {1, 2, 3}}, {"decomp.wav", {4, 5, 6}}};
  int caught_writing = 0;
  for (const int delay_ms : {0, 1, 3, 10, 20, 40, 80}) {
    for (const bool outputs_existed : {false, true}) {
      SCOPED_TRACE(std::to_string(delay_ms) +
                   " ms, outputs existed: " + std::to_string(outputs_existed));
      temp_dir dir;
      write_file(dir.file("in.wav"), wave);
      if (outputs_existed) {
        for (const auto& [name, contents] : old) {
          write_file(dir.file(name), contents);
        }
      }
      started_run run;
      start_morvel(run, dir, {"in.wav", "out.dmc", "1000"});
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      signal_morvel(run, SIGKILL);
      finish_morvel(run);
      for (const std::string& name : dir.names()) {
        if (name == "in.wav") {
          continue;
        }
        if (whole.count(name) == 0) {
          EXPECT_NE(name.find(".morvel-tmp-" + std::to_string(run.pid)), std::string::npos) << name;
          ++caught_writing;
          continue;
        }
        const bytes contents = read_file(dir.file(name));
        const bool as_it_was = outputs_existed ? contents == old.at(name) : contents.empty();
        EXPECT_TRUE(as_it_was || contents == whole.at(name)) << name << ": " << contents.size();
      }
      if (outputs_existed) {
        EXPECT_TRUE(file_exists(dir.file("out.dmc")) && file_exists(dir.file("decomp.wav")));
      }
    }
  }
  // Some kills land while the outputs are being written.
  EXPECT_GT(caught_writing, 0);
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
  write_file(failing.file("out.dmc"), bytes{1, 2, 3});
  ASSERT_EQ(::mkdir(failing.file("decomp.wav").c_str(), 0700), 0);
  closed.closed = {1, 2};
  EXPECT_EQ(run_morvel(failing, {"in.wav", "out.dmc"}, closed).status, 1);
  EXPECT_EQ(failing.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
  EXPECT_EQ(read_file(failing.file("out.dmc")), (bytes{1, 2, 3}));
}

}  // namespace
}  // namespace morvel::test
