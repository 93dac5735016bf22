#include "io/output_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

namespace morvel {

namespace {

// Filled before it is armed, and read by the signal handler only once armed. The file is held
// by its folder's descriptor and its name there, which no length of the working directory's
// path can defeat.
struct guarded_output {
  int folder;
  char name[NAME_MAX + 1];
  dev_t device;
  ino_t inode;
  volatile std::sig_atomic_t armed;
};

// The stream and the preview, each a file that the run created and its temporary, and the
// plot's temporary.
constexpr int most_guarded = 5;
guarded_output guarded[most_guarded];

constexpr int removing_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: fstatat, unlinkat, close and raise.
extern "C" void remove_and_die(int signal_number) {
  remove_guarded_outputs();
  // The action was reset on entry; the raised signal is taken once the handler returns.
  ::raise(signal_number);
}

void disarm(guarded_output& g) {
  if (g.armed != 0) {
    g.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::close(g.folder);
  }
}

}  // namespace

void remove_outputs_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : removing_signals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : removing_signals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(signal_number, &action, nullptr);
    }
  }
  // A reader that went away, or a file that grew past its limit, fails the write instead of
  // ending the run with a partial output.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void guard_output(const output_file& out) {
  struct stat info;
  if (!out.regular || out.standard || ::fstat(out.file.fd, &info) != 0) {
    return;
  }
  guarded_output* free_slot = nullptr;
  for (guarded_output& g : guarded) {
    if (g.armed != 0 && g.device == info.st_dev && g.inode == info.st_ino) {
      return;
    }
    if (g.armed == 0 && free_slot == nullptr) {
      free_slot = &g;
    }
  }
  const std::string opened = end_of_links(out.temp_name.empty() ? out.path : out.temp_name.c_str());
  const std::size_t slash = opened.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : opened.substr(0, slash);
  const std::string name = slash == std::string::npos ? opened : opened.substr(slash + 1);
  if (free_slot == nullptr || name.empty() || name.size() > NAME_MAX) {
    return;
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat named;
  // Only the file that was opened is guarded, in case a link changed since.
  if (folder_fd < 0 || ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != info.st_dev || named.st_ino != info.st_ino) {
    if (folder_fd >= 0) {
      ::close(folder_fd);
    }
    return;
  }
  free_slot->folder = folder_fd;
  std::memcpy(free_slot->name, name.c_str(), name.size() + 1);
  free_slot->device = info.st_dev;
  free_slot->inode = info.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  free_slot->armed = 1;
}

sigset_t hold_signals() {
  sigset_t removing;
  sigemptyset(&removing);
  for (const int signal_number : removing_signals) {
    sigaddset(&removing, signal_number);
  }
  sigset_t before;
  sigemptyset(&before);
  ::sigprocmask(SIG_BLOCK, &removing, &before);
  return before;
}

void release_signals(const sigset_t& before) {
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void remove_guarded_outputs() {
  for (guarded_output& g : guarded) {
    struct stat info;
    if (g.armed != 0 && ::fstatat(g.folder, g.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == g.device && info.st_ino == g.inode) {
      ::unlinkat(g.folder, g.name, 0);
    }
    disarm(g);
  }
}

void release_guarded_outputs() {
  for (guarded_output& g : guarded) {
    disarm(g);
  }
}

}  // namespace morvel
