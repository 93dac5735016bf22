#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api_plan.h"
#include "morvel/morvel.h"

// The callbacks of the API fuzz target.
namespace morvel::fuzz {

// The caller's side of every callback: the input in pieces, the outputs, the progress, and the
// fault that the plan strikes.
struct client {
  morvel_converter* converter = nullptr;
  const plan* p = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  bytes stream;
  bytes preview;
  unsigned calls = 0;  // of the callback that the fault strikes
  bool struck = false;
  int struck_code = 0;  // the failure that the fault must cause
  bool reentered = false;
  std::vector<double> progress;
};

// The progress callback: it requires that the share only grows within 0..1, and cancels where
// the plan's fault strikes.
int tell_progress(void* context, double done);

// The input that k reads in the plan's pieces, with the plan's skip, rewind and length; and the
// outputs that k takes, with or without a rewrite of the preview.
morvel_input input_of(client& k);
morvel_output output_of(client& k);

}  // namespace morvel::fuzz
