// Every output is opened and checked before any is emptied, the standard streams are outputs
// like any other however they are named, and a failed write of any kind leaves what the user
// had.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Every entry of dir: a directory as a mark, anything else as its bytes.
std::map<std::string, bytes> snapshot(const temp_dir& dir) {
  std::map<std::string, bytes> entries;
  for (const std::string& name : dir.names()) {
    struct stat info;
    ::lstat(dir.file(name).c_str(), &info);
    entries[name] = S_ISDIR(info.st_mode) ? bytes{'/'} : read_file(dir.file(name));
  }
  return entries;
}

// Runs morvel with args in dir, with stdin on /dev/null and stdout and stderr captured, after
// prepare has changed the child's standard streams, limits or working directory as it needs;
// prepare returns false when it cannot.
run_result run_prepared(
    const temp_dir& dir, const std::vector<std::string>& args,
    const std::function<bool(const std::string& out, const std::string& err)>& prepare) {
  temp_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  std::vector<char*> argv = {const_cast<char*>(MORVEL_BINARY)};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::chdir(dir.path.c_str()) != 0 || in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 ||
        ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || !prepare(out_path, err_path)) {
      ::_exit(127);
    }
    ::execv(MORVEL_BINARY, argv.data());
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  run_result result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  result.out = as_text(read_file(out_path));
  result.err = as_text(read_file(err_path));
  return result;
}

// Limits the size of every file that the child writes to limit bytes.
std::function<bool(const std::string&, const std::string&)> file_size_limit(rlim_t limit) {
  return [limit](const std::string&, const std::string&) {
    const rlimit small = {limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  };
}

const std::string rate_settings = "rate: 9000; amplitude: 24; greedy\n";
const std::string no_such_file = "No such file or directory\n";

// An output that cannot be opened is found before any output is emptied, and named with the
// reason; the files that were there stay as they were.
TEST(CliOutputs, AnUnwritableOutputIsFoundBeforeAnyIsEmptied) {
  struct row {
    std::vector<std::string> options;
    std::string out;
    std::string err;
  };
  const std::string preview = "couldn't write to output wave file\n";
  const std::string plot = "couldn't write to plot file\n";
  const row rows[] = {
      {{"-p", "nosuch/x.wav"}, default_settings, preview + "nosuch/x.wav: " + no_such_file},
      {{"-p", ""}, default_settings, preview + ": " + no_such_file},
      {{"-p", "folder"}, default_settings, preview + "folder: Is a directory\n"},
      {{"-r", "9000", "--plot", "nosuch/p.svg"},
       rate_settings,
       plot + "nosuch/p.svg: " + no_such_file},
      {{"-r", "9000", "--plot", ""}, rate_settings, plot + ": " + no_such_file},
      {{"-r", "9000", "--plot", "folder"}, rate_settings, plot + "folder: Is a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(2000)));
    write_file(dir.file("out.dmc"), bytes{1, 2, 3});
    write_file(dir.file("decomp.wav"), bytes{4, 5, 6});
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    const auto before = snapshot(dir);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"in.wav", "out.dmc"});
    const run_result run = run_morvel(dir, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(snapshot(dir), before);
  }
}

// An output on a standard output that was closed would go to /dev/null: refused, and nothing
// is left behind.
TEST(CliOutputs, AnOutputOnAClosedStandardOutputIsAFailure) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"in.wav", "-"}, default_settings + "couldn't write to dmc file\n-: Bad file descriptor\n"},
      {{"-p", "-", "in.wav", "out.dmc"},
       default_settings + "couldn't write to output wave file\n-: Bad file descriptor\n"},
      {{"-r", "9000", "--plot", "-", "in.wav", "out.dmc"},
       rate_settings + "couldn't write to plot file\n-: Bad file descriptor\n"},
  };
  run_options closed;
  closed.closed = {1};
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(2000)));
    const run_result run = run_morvel(dir, r.args, closed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
  }
}

// /dev/stdout and /dev/fd/1 are the standard output as "-" is: the settings line moves to the
// standard error stream, and an appended standard output is appended to, not emptied.
TEST(CliOutputs, AStandardStreamByAnyNameIsThatStream) {
  const bytes wave = mono16_wave(tone(3000));
  temp_dir reference;
  write_file(reference.file("in.wav"), wave);
  const run_result dash = run_morvel(reference, {"in.wav", "-"});
  ASSERT_EQ(dash.status, 0);
  ASSERT_EQ(dash.err, default_settings);
  const bytes preview = read_file(reference.file("decomp.wav"));

  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    const run_result plain = run_morvel(dir, {"in.wav", name});
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.out == dash.out);
    EXPECT_EQ(plain.err, default_settings);

    const run_result appended =
        run_prepared(dir, {"in.wav", name}, [](const std::string& out, const std::string&) {
          const int log = ::open(out.c_str(), O_WRONLY | O_APPEND);
          return log >= 0 && ::write(log, "old\n", 4) == 4 && ::dup2(log, 1) == 1;
        });
    EXPECT_EQ(appended.status, 0);
    EXPECT_TRUE(appended.out == "old\n" + dash.out);
    EXPECT_EQ(appended.err, default_settings);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav"}));
    EXPECT_TRUE(read_file(dir.file("decomp.wav")) == preview);
  }

  // The standard error stream as an output takes no message, not even a failure's.
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  const run_result to_stderr = run_morvel(dir, {"-p", "/dev/stderr", "in.wav", "out.dmc"});
  EXPECT_EQ(to_stderr.status, 0);
  EXPECT_EQ(to_stderr.out, default_settings);
  EXPECT_TRUE(to_stderr.err == as_text(preview));
  ASSERT_EQ(::mkdir(dir.file("decomp.wav").c_str(), 0700), 0);
  const run_result failed = run_morvel(dir, {"in.wav", "/dev/stderr"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, default_settings);
  EXPECT_EQ(failed.err, "");
}

// The plot's file is checked against the input and the outputs as files, whatever names them:
// the standard output too, and a standard output appended to the input.
TEST(CliOutputs, PlotAndOutputsAreDifferentFiles) {
  struct row {
    std::vector<std::string> options;
    bool stdout_is_input;
    std::string err;
  };
  const row rows[] = {
      {{"--plot", "/dev/stdout", "in.wav", "-"},
       false,
       "couldn't write to plot file\n/dev/stdout: same file as the dmc file\n"},
      {{"--plot", "/dev/fd/1", "-p", "-", "in.wav", "out.dmc"},
       false,
       "couldn't write to plot file\n/dev/fd/1: same file as the preview file\n"},
      {{"--plot", "-", "in.wav", "out.dmc"},
       true,
       "couldn't write to plot file\n-: same file as the wave file\n"},
      {{"-p", "-", "in.wav", "out.dmc"},
       true,
       "couldn't write to output wave file\n-: same file as the wave file\n"},
  };
  const bytes wave = mono16_wave(tone(2000));
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    std::vector<std::string> args = {"-r", "9000"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const run_result run = run_prepared(dir, args, [&](const std::string&, const std::string&) {
      const int input = ::open("in.wav", O_WRONLY | O_APPEND);
      return !r.stdout_is_input || (input >= 0 && ::dup2(input, 1) == 1);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, rate_settings + r.err);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
    EXPECT_EQ(read_file(dir.file("in.wav")), wave);
  }
}

// A reader that goes away and a file that reaches its size limit fail the run with a message
// and remove its outputs, instead of killing it with a partial preview left behind.
TEST(CliOutputs, ABrokenPipeOrAFileSizeLimitFailsTheWrite) {
  const bytes wave = mono16_wave(tone(1000000));
  {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    run_options piped;
    piped.pipes = true;
    started_run run;
    start_morvel(run, dir, {"in.wav", "-"}, piped);
    ::close(run.stdout_pipe);
    run.stdout_pipe = -1;
    run.feeder.join();
    const run_result r = finish_morvel(run);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, default_settings + "couldn't write to dmc file\n-: Broken pipe\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
  }
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  const run_result r = run_prepared(dir, {"in.wav", "out.dmc"}, file_size_limit(100000));
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, default_settings);
  EXPECT_EQ(r.err, "couldn't write to output wave file\ndecomp.wav: File too large\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
}

// The picture is written beside its file and put in its place once whole: a failed write
// leaves the old picture; a link leads to the file that is replaced, which keeps its mode; a
// file of two names is written in place, so that both show the new picture.
TEST(CliOutputs, APlotReplacesItsFileOnlyOnceWhole) {
  const bytes wave = mono16_wave(std::vector<std::int16_t>(2000, 0));
  const bytes old_plot = {'o', 'l', 'd'};
  {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    write_file(dir.file("p.svg"), old_plot);
    // Far less than the picture, far more than the stream and the preview.
    const run_result r = run_prepared(dir, {"-r", "9000", "--plot", "p.svg", "in.wav", "out.dmc"},
                                      file_size_limit(10000));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, rate_settings);
    EXPECT_EQ(r.err, "couldn't write to plot file\np.svg: File too large\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "p.svg"}));
    EXPECT_EQ(read_file(dir.file("p.svg")), old_plot);
  }
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  write_file(dir.file("real.svg"), old_plot);
  ASSERT_EQ(::chmod(dir.file("real.svg").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.svg", dir.file("link.svg").c_str()), 0);
  write_file(dir.file("one.svg"), old_plot);
  ASSERT_EQ(::link(dir.file("one.svg").c_str(), dir.file("two.svg").c_str()), 0);
  for (const char* plot : {"link.svg", "one.svg"}) {
    const run_result r = run_morvel(dir, {"-r", "9000", "--plot", plot, "in.wav", "out.dmc"});
    EXPECT_EQ(r.status, 0) << plot;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "link.svg", "one.svg",
                                                   "out.dmc", "real.svg", "two.svg"}));
  temp_dir reference;
  write_file(reference.file("in.wav"), wave);
  ASSERT_EQ(run_morvel(reference, {"-r", "9000", "--plot", "p.svg", "in.wav", "out.dmc"}).status,
            0);
  const bytes picture = read_file(reference.file("p.svg"));
  EXPECT_EQ(read_file(dir.file("real.svg")), picture);
  EXPECT_EQ(read_file(dir.file("one.svg")), picture);
  EXPECT_EQ(read_file(dir.file("two.svg")), picture);
  struct stat info;
  ASSERT_EQ(::lstat(dir.file("real.svg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::lstat(dir.file("link.svg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The outputs of a run are put in place together or not at all: a picture that cannot be
// written leaves the stream and the preview of before, or none where there were none.
TEST(CliOutputs, APlotThatFailsPutsNoOutputInPlace) {
  const bytes wave = mono16_wave(tone(2000));
  const std::vector<std::string> options = {"-r", "9000", "--plot"};
  for (const bool outputs_existed : {false, true}) {
    SCOPED_TRACE(outputs_existed);
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    write_file(dir.file("p.svg"), bytes{'o', 'l', 'd'});
    if (outputs_existed) {
      write_file(dir.file("out.dmc"), bytes{1, 2, 3});
      write_file(dir.file("decomp.wav"), bytes{4, 5, 6});
    }
    const std::map<std::string, bytes> before = snapshot(dir);
    const run_result full =
        run_morvel(dir, {"-r", "9000", "--plot", "/dev/full", "in.wav", "out.dmc"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, rate_settings);
    EXPECT_EQ(full.err, "couldn't write to plot file\n/dev/full: No space left on device\n");
    EXPECT_EQ(snapshot(dir), before);
    const run_result too_large = run_prepared(
        dir, {"-r", "9000", "--plot", "p.svg", "in.wav", "out.dmc"}, file_size_limit(10000));
    EXPECT_EQ(too_large.status, 1);
    EXPECT_EQ(too_large.err, "couldn't write to plot file\np.svg: File too large\n");
    EXPECT_EQ(snapshot(dir), before);
  }
}

// A replaced output keeps its owner and group where the run can give them, and its setuid,
// setgid and sticky bits only with them: no run makes a setuid file of another owner's.
TEST(CliOutputs, AReplacedFileKeepsItsSpecialBitsOnlyWithItsOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving files to other users takes root";
  }
  constexpr int other = 4242;
  const bytes wave = mono16_wave(tone(2000));
  temp_dir reference;
  write_file(reference.file("in.wav"), wave);
  ASSERT_EQ(run_morvel(reference, {"in.wav", "out.dmc"}).status, 0);
  const struct {
    int run_as;     // -1: root
    int owner;      // of the files replaced
    mode_t mode;    // of the files replaced
    int new_owner;  // of the files that replace them
    mode_t new_mode;
  } cases[] = {
      {-1, other, 06755, other, 06755},
      {-1, 0, 07644, 0, 07644},
      {other, 0, 06757, other, 0757},
      {other, 0, 01757, other, 0757},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.run_as) + " over " + std::to_string(c.owner));
    temp_dir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    write_file(dir.file("in.wav"), wave);
    for (const char* name : {"out.dmc", "decomp.wav"}) {
      write_file(dir.file(name), bytes{1, 2, 3});
      ASSERT_EQ(::chown(dir.file(name).c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(dir.file(name).c_str(), c.mode), 0);
    }
    run_options as_user;
    as_user.user = c.run_as;
    const run_result r = run_morvel(dir, {"in.wav", "out.dmc"}, as_user);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"out.dmc", "decomp.wav"}) {
      struct stat info;
      ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, static_cast<uid_t>(c.new_owner)) << name;
      EXPECT_EQ(info.st_gid, static_cast<gid_t>(c.new_owner)) << name;
      EXPECT_EQ(info.st_mode & 07777, c.new_mode) << name;
      EXPECT_EQ(read_file(dir.file(name)), read_file(reference.file(name))) << name;
    }
  }
}

// The stream and the preview replace their files as the picture does: through a link, the
// file that it leads to, with its mode; a file of two names in place, so both show the output.
TEST(CliOutputs, AnOutputReplacesOnlyWhatARenameKeeps) {
  const bytes wave = mono16_wave(tone(3000));
  temp_dir reference;
  write_file(reference.file("in.wav"), wave);
  ASSERT_EQ(run_morvel(reference, {"in.wav", "out.dmc"}).status, 0);
  const bytes stream = read_file(reference.file("out.dmc"));
  const bytes preview = read_file(reference.file("decomp.wav"));

  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  for (const char* name : {"real.dmc", "one.wav"}) {
    write_file(dir.file(name), bytes{1, 2, 3});
    ASSERT_EQ(::chmod(dir.file(name).c_str(), 0640), 0);
  }
  ASSERT_EQ(::symlink("real.dmc", dir.file("link.dmc").c_str()), 0);
  ASSERT_EQ(::link(dir.file("one.wav").c_str(), dir.file("two.wav").c_str()), 0);
  const run_result r = run_morvel(dir, {"-p", "one.wav", "in.wav", "link.dmc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"in.wav", "link.dmc", "one.wav", "real.dmc", "two.wav"}));
  EXPECT_TRUE(read_file(dir.file("real.dmc")) == stream);
  EXPECT_TRUE(read_file(dir.file("one.wav")) == preview);
  EXPECT_TRUE(read_file(dir.file("two.wav")) == preview);
  struct stat info;
  ASSERT_EQ(::lstat(dir.file("real.dmc").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::lstat(dir.file("link.dmc").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(dir.file("one.wav").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
}

// A working directory whose path is longer than PATH_MAX still has its outputs removed after
// a failure: they are found by their folder and name, not by an absolute path.
TEST(CliOutputs, AFailedRunInADeepFolderRemovesItsOutputs) {
  temp_dir dir;
  const std::string level(200, 'd');
  constexpr int depth = 30;  // 6000 bytes of path below dir
  int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(folder, level.c_str(), 0700), 0);
    const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    ASSERT_GE(folder, 0);
  }
  const bytes wave = mono16_wave(tone(5000));
  const int input = ::openat(folder, "in.wav", O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::write(input, wave.data(), wave.size()), static_cast<ssize_t>(wave.size()));
  ::close(input);
  const run_result r =
      run_prepared(dir, {"in.wav", "/dev/full"},
                   [&](const std::string&, const std::string&) { return ::fchdir(folder) == 0; });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "couldn't write to dmc file\n/dev/full: No space left on device\n");
  struct stat info;
  EXPECT_NE(::fstatat(folder, "decomp.wav", &info, 0), 0);
  // temp_dir removes by path, which is too long here: the deep folders go by descriptor.
  EXPECT_EQ(::unlinkat(folder, "in.wav", 0), 0);
  ::close(folder);
  for (int i = depth; i > 0; --i) {
    int parent = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    for (int j = 0; j < i - 1; ++j) {
      const int next = ::openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(parent);
      parent = next;
    }
    EXPECT_EQ(::unlinkat(parent, level.c_str(), AT_REMOVEDIR), 0);
    ::close(parent);
  }
}

}  // namespace
}  // namespace morvel::test
