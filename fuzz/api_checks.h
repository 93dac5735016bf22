#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api_plan.h"
#include "morvel/morvel.h"

// What the API fuzz target requires of a conversion.
namespace morvel::fuzz {

// A preview's header, and a stream's.
constexpr std::size_t header_size = 44;

// What a conversion made.
struct outcome {
  int code = 0;
  bytes stream;
  bytes preview;
  // The preview's header was made exact. The exact path's counts the sound's bits as a WAV file
  // of its samples declares them, without the pad, the walk to the end level or a cut.
  bool exact_header = true;
  bool struck = false;  // the plan's fault struck
};

std::uint32_t le32_at(const bytes& b, std::size_t at);

// What the library promises of a conversion that succeeded, and of one that failed (whose
// memory outputs were given in stream and preview).
void require_made(morvel_converter* c, const plan& p, const outcome& made);
void require_failed(morvel_converter* c, const outcome& made, const morvel_buffer& stream,
                    const morvel_buffer& preview);

}  // namespace morvel::fuzz
