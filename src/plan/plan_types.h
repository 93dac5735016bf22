#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dmc/chip_rates.h"

// A sample set for the chip: the sounds asked for, the set's memory, and the plan made of them.
namespace morvel {

// One sound, as a line of the list gives it.
struct plan_sound {
  std::string source;  // the file's path as given, or the name of a sound in memory
  std::string name;    // name=, or "" for one made from the source's file name
  int rate = -1;       // rate=: the one index allowed, or -1
  int min_rate = 0;
  int max_rate = chip_rate_count - 1;
  bool loop = false;
  bool gain_set = false;  // gain= replaces the set's normalizing
  double gain_db = 0;
  int normalize = 0;  // normalize=L, or 0 for the set's level
  bool trim = true;   // trim=off keeps the leading and trailing silence
  int line = 0;       // the list file's line, 0 without one
};

// The set's memory and what its files are called.
struct plan_settings {
  chip_region region = chip_region::ntsc;
  std::uint32_t base = 0xC000;
  std::uint64_t budget = 0;  // 0: all of the memory
  int banks = 0;             // 0: no bank switching
  std::uint32_t bank_size = 0;
  int level = 0;       // every sample starts and ends with the counter here
  int normalize = 31;  // the peak level of every sound without gain= or normalize=
  std::string segment = "DMC";
  std::string tables_segment = "RODATA";
  int threads = 4;  // encodings that run at once
};

// A sound encoded at one rate of the chip: its stream, its parts' lengths and its quality.
struct rate_candidate {
  int index = 0;
  double hz = 0;
  std::vector<std::uint8_t> stream;
  std::uint64_t encoded_bytes = 0;   // the stream before its pad to the parts' lengths
  std::vector<std::uint64_t> parts;  // consecutive lengths of 16 n + 1 bytes, up to 4081
  std::vector<int> part_levels;      // the counter where each part starts
  double quality_db = 0;
  double gain_db = 0;
  double seconds = 0;
};

struct planned_part {
  int bank = 0;
  std::uint32_t address = 0;
  std::uint64_t offset = 0;  // where in the sound's stream it starts
  std::uint64_t bytes = 0;
  std::uint8_t reg_4010 = 0;
  std::uint8_t reg_4011 = 0;
  std::uint8_t reg_4012 = 0;
  std::uint8_t reg_4013 = 0;
  std::string label;  // NAME, then NAME_1, NAME_2 for the later parts
};

struct planned_sound {
  std::string name;
  std::string source;
  bool loop = false;
  const rate_candidate* chosen = nullptr;
  std::vector<planned_part> parts;
};

struct bank_use {
  int index = 0;
  std::string file;
  std::uint64_t used = 0;  // bytes from the window's start to the end of its last sample
};

// The best rate index that all the sounds could share, and its figures.
struct single_rate_figures {
  bool found = false;
  int index = 0;
  double worst_db = 0;
  double mean_db = 0;
};

struct plan_result {
  plan_settings settings;
  std::uint64_t budget = 0;  // as used: the default filled in
  std::uint32_t bank_capacity = 0;
  std::vector<planned_sound> sounds;  // in the order given
  std::vector<bank_use> banks;        // one without banks: samples.bin
  std::uint64_t used = 0;
  double worst_db = 0;
  double mean_db = 0;
  single_rate_figures single_rate;
};

}  // namespace morvel
