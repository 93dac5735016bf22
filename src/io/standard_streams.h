#pragma once

namespace morvel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes its place and receives the messages meant for it.
void fill_closed_standard_streams();

}  // namespace morvel
