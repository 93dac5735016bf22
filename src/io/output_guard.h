#pragma once

#include <signal.h>

#include "io/output_file.h"

// Outputs that a failed or interrupted run removes, so that no partial output looks complete.
// Only regular files are guarded; devices and pipes are left alone.
namespace morvel {

// From now on SIGINT, SIGTERM and SIGHUP remove the guarded outputs and then end the process
// by the same signal. A signal that was ignored stays ignored. SIGPIPE and SIGXFSZ are ignored,
// so that the write which meets them fails as any other failed write does.
void remove_outputs_on_signals();

// Guards out, which must be open: its temporary if it has one, else its file. Its folder is
// opened now, so that removing it later takes no more than fstatat and unlinkat. Guarding an
// output twice changes nothing.
void guard_output(const output_file& out);

// Holds SIGINT, SIGTERM and SIGHUP back, so that no output is made and left unguarded between
// the two steps; returns the signal mask that release_signals puts back, which takes what came.
[[nodiscard]] sigset_t hold_signals();
void release_signals(const sigset_t& before);

// Removes every guarded output whose name in its folder still names the file that was guarded.
void remove_guarded_outputs();

// Keeps the outputs as they are: the conversion is complete, or they were not made by it.
void release_guarded_outputs();

}  // namespace morvel
