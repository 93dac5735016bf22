// The choice of rates made with the packing into banks, against a brute force over every choice
// of options and every bank of every part on small sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "plan/bank_choice.h"
#include "plan/bank_packing.h"

namespace morvel::test {
namespace {

using sound_options = std::vector<std::vector<banked_option>>;

struct brute_best {
  bool found = false;
  double worst = 0;
  double sum = 0;
};

std::uint64_t units_of(std::uint64_t bytes) {
  return (bytes + 63) / 64;
}

// Whether some bank for each item fits the banks and the budget.
bool any_packing_fits(const std::vector<pack_item>& items, const bank_room& room) {
  std::vector<int> bank_of(items.size(), 0);
  for (;;) {
    std::uint64_t total = 0;
    bool fits = true;
    for (int b = 0; b < room.banks && fits; ++b) {
      const std::uint64_t bytes = bank_bytes(items, bank_of, b);
      fits = bytes <= room.capacity;
      total += bytes;
    }
    if (fits && total <= room.budget) {
      return true;
    }
    std::size_t i = 0;
    while (i < items.size() && ++bank_of[i] == room.banks) {
      bank_of[i++] = 0;
    }
    if (i == items.size()) {
      return false;
    }
  }
}

// Every choice of an option a sound, each with every packing of its parts.
brute_best brute_force(const sound_options& sounds, const bank_room& room) {
  brute_best best;
  std::vector<std::size_t> option(sounds.size(), 0);
  for (;;) {
    double worst = std::numeric_limits<double>::infinity();
    double sum = 0;
    std::vector<pack_item> items;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const banked_option& o = sounds[i][option[i]];
      worst = std::min(worst, o.quality_db);
      sum += o.quality_db;
      for (const std::uint64_t part : o.parts) {
        items.push_back({units_of(part), part});
      }
    }
    const bool better =
        !best.found || worst > best.worst || (worst == best.worst && sum > best.sum + 1e-9);
    if (better && any_packing_fits(items, room)) {
      best = {true, worst, sum};
    }
    std::size_t i = 0;
    while (i < sounds.size() && ++option[i] == sounds[i].size()) {
      option[i++] = 0;
    }
    if (i == sounds.size()) {
      return best;
    }
  }
}

// Whether a choice takes one option a sound, puts every part in a bank, and fits.
void expect_fits(const sound_options& sounds, const bank_room& room, const banked_choice& choice,
                 int round) {
  ASSERT_EQ(choice.option.size(), sounds.size()) << round;
  ASSERT_EQ(choice.part_banks.size(), sounds.size()) << round;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    ASSERT_GE(choice.option[i], 0) << round;
    ASSERT_LT(choice.option[i], static_cast<int>(sounds[i].size())) << round;
    ASSERT_EQ(choice.part_banks[i].size(),
              sounds[i][static_cast<std::size_t>(choice.option[i])].parts.size())
        << round;
    for (const int bank : choice.part_banks[i]) {
      ASSERT_GE(bank, 0) << round;
      ASSERT_LT(bank, room.banks) << round;
    }
  }
  std::uint64_t total = 0;
  for (int b = 0; b < room.banks; ++b) {
    const std::uint64_t bytes = banked_bytes(sounds, choice, b);
    EXPECT_LE(bytes, room.capacity) << round;
    total += bytes;
  }
  EXPECT_LE(total, room.budget) << round;
}

// Sounds of 1 to 3 options of 1 or 2 parts of up to longest bytes, of any quality.
sound_options random_set(std::mt19937& random, int count, std::uint64_t longest) {
  sound_options sounds;
  for (int i = 0; i < count; ++i) {
    sounds.emplace_back();
    const int options = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < options; ++k) {
      banked_option o;
      const int parts = random() % 4 == 0 ? 2 : 1;
      for (int p = 0; p < parts; ++p) {
        o.parts.push_back(1 + 16 * (random() % (longest / 16)));
      }
      // Quarter-decibel steps, so that equal qualities and so ties come up.
      o.quality_db = static_cast<double>(random() % 40) / 4;
      sounds.back().push_back(o);
    }
  }
  return sounds;
}

// 1 to 3 banks, with budgets from a bank's to all of them.
bank_room random_room(std::mt19937& random) {
  bank_room room;
  room.banks = 1 + static_cast<int>(random() % 3);
  room.capacity = 300 + random() % 1500;
  const std::uint64_t all = room.capacity * static_cast<std::uint64_t>(room.banks);
  room.budget = random() % 2 == 0 ? all : room.capacity + random() % all;
  room.budget = std::min(room.budget, all);
  return room;
}

TEST(PlanBankChoice, IsTheBestOfEveryChoiceAndPacking) {
  std::mt19937 random(4090);
  int fitting = 0;
  int packed_after_worse = 0;
  for (int round = 0; round < 400; ++round) {
    const bank_room room = random_room(random);
    const sound_options sounds =
        random_set(random, 1 + static_cast<int>(random() % 6), room.capacity * 3 / 4);
    const brute_best expected = brute_force(sounds, room);
    banked_choice choice;
    const bool found = choose_banked(sounds, room, choice);
    ASSERT_EQ(found, expected.found) << round;
    if (!found) {
      continue;
    }
    ++fitting;
    expect_fits(sounds, room, choice, round);
    EXPECT_EQ(choice.worst_db, expected.worst) << round;
    EXPECT_NEAR(choice.mean_db * static_cast<double>(sounds.size()), expected.sum, 1e-9) << round;
    // The choice made first and packed after is never better, and often worse.
    banked_choice after;
    if (!choose_then_pack(sounds, room, after)) {
      ++packed_after_worse;
      continue;
    }
    expect_fits(sounds, room, after, round);
    const double sum = after.mean_db * static_cast<double>(sounds.size());
    EXPECT_TRUE(after.worst_db < expected.worst ||
                (after.worst_db == expected.worst && sum <= expected.sum + 1e-9))
        << round;
    packed_after_worse += after.worst_db < expected.worst || sum < expected.sum - 1e-9 ? 1 : 0;
  }
  EXPECT_GT(fitting, 150);
  EXPECT_LT(fitting, 380);
  EXPECT_GT(packed_after_worse, 5);
}

// Each bank's last part needs only its own bytes: in 2 banks of 369 and 417 bytes in all, 193
// bytes alone and 145 with 49 take 402, where one last part for the set would leave 497.
TEST(PlanBankChoice, LetsTheLastPartOfEachBankEndOnAnyByte) {
  const sound_options sounds = {
      {{{97}, 2.25}, {{193}, 3.25}},
      {{{113, 193}, 2.75}, {{145}, 6.25}},
      {{{49}, 8}},
  };
  const bank_room room = {2, 369, 417};
  banked_choice choice;
  ASSERT_TRUE(choose_banked(sounds, room, choice));
  expect_fits(sounds, room, choice, 0);
  EXPECT_EQ(choice.option, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(choice.worst_db, 3.25);
  EXPECT_EQ(banked_bytes(sounds, choice, 0) + banked_bytes(sounds, choice, 1), 402u);
  banked_choice after;
  ASSERT_TRUE(choose_then_pack(sounds, room, after));
  EXPECT_EQ(after.worst_db, 2.25);
}

// Beyond the sets that it searches, the choice is the one made first and packed after.
TEST(PlanBankChoice, TakesTheChoiceThenThePackingOfLargeSets) {
  std::mt19937 random(16384);
  int fitting = 0;
  for (int round = 0; round < 40; ++round) {
    const bank_room room = random_room(random);
    const int count = static_cast<int>(exact_choice_max) + 1 + static_cast<int>(random() % 8);
    const sound_options sounds = random_set(random, count, 240);
    banked_choice choice;
    banked_choice after;
    const bool found = choose_banked(sounds, room, choice);
    ASSERT_EQ(found, choose_then_pack(sounds, room, after)) << round;
    if (found) {
      ++fitting;
      expect_fits(sounds, room, choice, round);
      EXPECT_EQ(choice.option, after.option) << round;
      EXPECT_EQ(choice.part_banks, after.part_banks) << round;
    }
  }
  EXPECT_GT(fitting, 10);
}

}  // namespace
}  // namespace morvel::test
