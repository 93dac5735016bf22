#include "run_morvel.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace morvel::test {

const std::string default_settings = "oversample: 100; amplitude: 24\n";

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
  run.pid = ::fork();
  if (run.pid == 0) {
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
    for (const int fd : {in, out, err}) {
      if (fd > 2) {
        ::close(fd);
      }
    }
    for (const int fd : options.closed) {
      ::close(fd);
    }
    ::execv(MORVEL_BINARY, argv.data());
    ::_exit(127);
  }
}

run_result finish_morvel(started_run& run) {
  run_result result;
  int wait_status = 0;
  ::waitpid(run.pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  if (file_exists(run.capture.file("stdout"))) {
    result.out = as_text(read_file(run.capture.file("stdout")));
    result.err = as_text(read_file(run.capture.file("stderr")));
  }
  return result;
}

run_result run_morvel(const temp_dir& dir, const std::vector<std::string>& args,
                      const run_options& options) {
  started_run run;
  start_morvel(run, dir, args, options);
  return finish_morvel(run);
}

}  // namespace morvel::test
