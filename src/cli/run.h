#pragma once

namespace morvel {

// One conversion from the command line: every message and the exit status come from here.
int run(int argc, const char* const* argv);

}  // namespace morvel
