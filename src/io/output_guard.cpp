#include "io/output_guard.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>

namespace morvel {

namespace {

// Filled before it is armed, and read by the signal handler only once armed.
struct guarded_output {
  char path[PATH_MAX];
  dev_t device;
  ino_t inode;
  volatile std::sig_atomic_t armed;
};

constexpr int most_guarded = 2;  // the stream and the preview
guarded_output guarded[most_guarded];

constexpr int removing_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: lstat, unlink and raise.
extern "C" void remove_and_die(int signal_number) {
  remove_guarded_outputs();
  // The action was reset on entry; the raised signal is taken once the handler returns.
  ::raise(signal_number);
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
  if (free_slot == nullptr || ::realpath(out.path, free_slot->path) == nullptr) {
    return;
  }
  free_slot->device = info.st_dev;
  free_slot->inode = info.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  free_slot->armed = 1;
}

void remove_guarded_outputs() {
  for (guarded_output& g : guarded) {
    struct stat info;
    if (g.armed != 0 && ::lstat(g.path, &info) == 0 && info.st_dev == g.device &&
        info.st_ino == g.inode) {
      ::unlink(g.path);
    }
    g.armed = 0;
  }
}

void release_guarded_outputs() {
  for (guarded_output& g : guarded) {
    g.armed = 0;
  }
}

}  // namespace morvel
