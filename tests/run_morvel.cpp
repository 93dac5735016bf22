#include "run_morvel.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::test {

const std::string default_settings = "oversample: 100; amplitude: 24\n";

std::string as_text(const bytes& b) {
  return std::string(b.begin(), b.end());
}

run_result run_morvel(const temp_dir& dir, const std::vector<std::string>& args) {
  temp_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MORVEL_BINARY));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(dir.path.c_str()) != 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(127);
    }
    ::execv(MORVEL_BINARY, argv.data());
    ::_exit(127);
  }
  run_result result;
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = as_text(read_file(out_path));
  result.err = as_text(read_file(err_path));
  return result;
}

}  // namespace morvel::test
