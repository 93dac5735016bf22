#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace morvel::test {

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built morvel with args in dir; stdout and stderr are captured outside dir.
run_result run_morvel(const temp_dir& dir, const std::vector<std::string>& args);

std::string as_text(const bytes& b);

extern const std::string default_settings;

}  // namespace morvel::test
