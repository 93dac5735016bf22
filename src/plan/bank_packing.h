#pragma once

#include <cstdint>
#include <vector>

// Samples packed into banks of the same size: a bank holds its samples when their whole 64-byte
// units, less what the last of them leaves of its last unit, fit in it.
namespace morvel {

struct pack_item {
  std::uint64_t units = 0;
  std::uint64_t tail_bytes = 0;  // its bytes: what it needs as the last of its bank
};

// What a bank's items take so far.
struct bank_load {
  std::uint64_t unit_bytes = 0;
  std::uint64_t most_free = 0;  // the most that one item leaves of its last unit
};

// The load with item added, and the bytes that a load takes: its units, less its most free.
bank_load with_item(const bank_load& load, const pack_item& item);
std::uint64_t load_bytes(const bank_load& load);

// Up to this many samples the packing is exact, by a search over every packing; beyond, it is
// first-fit decreasing.
constexpr std::size_t exact_packing_max = 12;

// Whether the items fit banks banks of capacity bytes, with the bank of each when they do.
[[nodiscard]] bool pack_banks(const std::vector<pack_item>& items, int banks,
                              std::uint64_t capacity, std::vector<int>& bank_of);

// The bytes that a bank's items take: their units, less the most that one of them leaves free
// as the last.
std::uint64_t bank_bytes(const std::vector<pack_item>& items, const std::vector<int>& bank_of,
                         int bank);

}  // namespace morvel
