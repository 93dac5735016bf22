#pragma once

namespace morvel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes its place and receives the messages meant for it, and remembers which they were.
void fill_closed_standard_streams();

// Whether descriptor fd, 0 to 2, was closed when the run started.
bool was_closed_at_start(int fd);

// Points descriptor 2 at /dev/null when the open file fd is the standard error stream's file:
// that file is an output, and no message may land in it. Called once every output is open,
// since /dev/stderr names whatever descriptor 2 holds.
void quiet_standard_error_for(int fd);

}  // namespace morvel
