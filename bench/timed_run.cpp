/*
 * Runs a command in a child process and measures its wall time and peak memory. The parent forks,
 * the child redirects its output and executes the program, and the parent waits and checks the
 * status.
 */
#include "timed_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace morvel::bench {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

timing run_timed(const char* bench, const std::vector<std::string>& args,
                 const std::string& directory, const std::string& stdout_path) {
  // These pointers borrow from args, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  // What is printed so far is printed once, not again by the child.
  std::fflush(stdout);
  const double start = now();
  const pid_t child = fork();
  if (child == 0) {
    const bool discards = stdout_path.empty();
    const int out = discards ? open("/dev/null", O_WRONLY)
                             : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output was opened before chdir, so a relative stdout_path refers to the caller's
    // directory.
    if (out < 0 || chdir(directory.c_str()) != 0 || dup2(out, 1) < 0 ||
        (discards && dup2(out, 2) < 0)) {
      // _exit skips the exit handlers and stdio buffers inherited from the parent.
      _exit(127);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  timing result;
  result.seconds = now() - start;
  result.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: %s failed\n", bench, args[0].c_str());
    std::exit(1);
  }
  return result;
}

}  // namespace morvel::bench
