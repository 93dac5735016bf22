#pragma once

#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "plan_input.h"

// What the plan fuzz target requires of a plan's calls and of the files of a plan that ran.
namespace morvel::fuzz {

struct named_file {
  std::string name;
  bytes contents;
};

inline bool operator==(const named_file& a, const named_file& b) {
  return a.name == b.name && a.contents == b.contents;
}

// Aborts with what failed unless it holds.
void plan_require(bool holds, const char* what);

// A call's code is 0 or a named failure, and a failure leaves a message that ends a line, by
// the library's names of the settings and by a front end's.
void require_plan_code(const morvel_plan* plan, int code);

// The set's files hold together: the bank files that samples.json names, each part aligned
// within its bank and the budget, of a length that the chip plays, with the registers of its
// address and length, and as many parts as samples.h counts.
void require_plan_files(const std::vector<named_file>& files, std::size_t sound_count);

}  // namespace morvel::fuzz
