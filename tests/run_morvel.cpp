/*
 * Runs the morvel binary as a child process and collects its exit status, output and files.
 * start_morvel forks and leaves the pid, pipe end and feeder thread in started_run; finish_morvel
 * uses these to drain, join and reap, so it comes once after a start, with signal_morvel allowed
 * in between. run_morvel joins start and finish, and convert wraps it with a temporary directory,
 * an input file and the reading of the results.
 */
#include "run_morvel.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "wave/wave_header.h"

namespace morvel::test {

const std::string default_settings = "oversample: 100; amplitude: 24\n";
const std::string usage =
    "morvel by Orrisk: compresses pcm wav file to vesk\n"
    "usage: morvel infile outfile [upsample_pct [amplitude]]\n"
    "example: morvel song.wav song.dmc 100 24\n";
const std::string try_help = "Try 'morvel --help' for more information.\n";

std::string as_text(const bytes& b) {
  return std::string(b.begin(), b.end());
}

void start_morvel(started_run& run, const temp_dir& dir, const std::vector<std::string>& args,
                  const run_options& options) {
  const std::string out_path = run.capture.file("stdout");
  const std::string err_path = run.capture.file("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MORVEL_BINARY));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Returning here leaves pid at -1, which finish_morvel takes as never started and answers with a
  // default result, status -1.
  if (options.pipes && (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0)) {
    return;
  }
  // Children that are ignored are reaped unseen, and their pids go to other processes.
  ::signal(SIGCHLD, SIG_DFL);
  run.pid = ::fork();
  if (run.pid == 0) {
    // putenv keeps the pointer rather than a copy; the strings live in the child's copy of options
    // until execv.
    for (const std::string& entry : options.environment) {
      ::putenv(const_cast<char*>(entry.c_str()));
    }
    if (::chdir(dir.path.c_str()) != 0) {
      ::_exit(127);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(127);
    }
    // If the tests themselves run with a standard descriptor closed, open can return 0, 1 or 2,
    // and closing that number would undo the redirection.
    for (const int fd : {in, out, err}) {
      if (fd > 2) {
        ::close(fd);
      }
    }
    // The pipes replace /dev/null and the stdout file, which then stays empty; stderr still goes
    // to its file.
    if (options.pipes && (::dup2(in_pipe[0], 0) < 0 || ::dup2(out_pipe[1], 1) < 0)) {
      ::_exit(127);
    }
    // The child must drop its own copy of in_pipe[1], or its stdin would never reach end of file.
    // Without pipes the entries are -1 and are skipped.
    for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
      if (fd > 2) {
        ::close(fd);
      }
    }
    for (const int fd : options.closed) {
      ::close(fd);
    }
    // Groups go first, since giving up root by setuid also gives up the right to change them.
    if (options.user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 ||
                              ::setuid(options.user) != 0)) {
      ::_exit(127);
    }
    ::execv(MORVEL_BINARY, argv.data());
    ::_exit(127);
  }
  // While the parent held out_pipe[1], its reads in finish_morvel would never see end of file.
  if (options.pipes) {
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    run.stdout_pipe = out_pipe[0];
    // Writing from a thread lets finish_morvel read stdout meanwhile; otherwise parent and child
    // could each block on a full pipe. The input is captured by copy, as options may be gone
    // before the thread ends.
    run.feeder = std::thread([fd = in_pipe[1], input = options.input] {
      // A child that stops reading early must not end the tests with SIGPIPE.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      for (std::size_t done = 0; done < input.size();) {
        const ssize_t wrote = ::write(fd, input.data() + done, input.size() - done);
        if (wrote <= 0) {
          break;
        }
        done += static_cast<std::size_t>(wrote);
      }
      ::close(fd);
    });
  }
}

run_result finish_morvel(started_run& run) {
  run_result result;
  if (run.pid <= 0) {
    return result;
  }
  // Draining comes before waitpid, because a child blocked on a full stdout pipe would never exit.
  if (run.stdout_pipe >= 0) {
    char block[65536];
    for (ssize_t got; (got = ::read(run.stdout_pipe, block, sizeof block)) > 0;) {
      result.out.append(block, static_cast<std::size_t>(got));
    }
    ::close(run.stdout_pipe);
    run.feeder.join();
  }
  int wait_status = 0;
  ::waitpid(run.pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  // The file is missing when the child failed before opening it, for example in chdir; the status
  // is then 127 and the texts stay empty.
  if (file_exists(run.capture.file("stdout"))) {
    result.out += as_text(read_file(run.capture.file("stdout")));
    result.err = as_text(read_file(run.capture.file("stderr")));
  }
  return result;
}

void signal_morvel(const started_run& run, int signal_number) {
  siginfo_t info{};
  // WNOWAIT leaves the child to finish_morvel, exited or not.
  if (run.pid > 0 &&
      ::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    ::kill(run.pid, signal_number);
  }
}

run_result run_morvel(const temp_dir& dir, const std::vector<std::string>& args,
                      const run_options& options) {
  started_run run;
  start_morvel(run, dir, args, options);
  return finish_morvel(run);
}

std::vector<std::int16_t> tone(std::size_t count, double step) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<std::int16_t>(20000 * std::sin(static_cast<double>(i) * step));
  }
  return samples;
}

outputs convert(const bytes& wave, std::vector<std::string> options,
                const std::vector<std::string>& settings, const std::string& preview) {
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  options.insert(options.end(), {"in.wav", "out.dmc"});
  options.insert(options.end(), settings.begin(), settings.end());
  outputs out;
  out.run = run_morvel(dir, options);
  if (file_exists(dir.file("out.dmc"))) {
    out.stream = read_file(dir.file("out.dmc"));
  }
  if (file_exists(dir.file(preview))) {
    out.preview = read_file(dir.file(preview));
  }
  return out;
}

// The preview must hold at least wave_header_size bytes, or the range would start past its end.
bytes samples_of(const bytes& preview) {
  return bytes(preview.begin() + static_cast<std::ptrdiff_t>(wave_header_size), preview.end());
}

}  // namespace morvel::test
