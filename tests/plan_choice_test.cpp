// The planner's choice of rates and its packing into banks, against a brute force over every
// choice on small sets; the parts of long sounds; the labels; the list file's mistakes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plan/bank_packing.h"
#include "plan/labels.h"
#include "plan/list_file.h"
#include "plan/plan_layout.h"
#include "plan/rate_choice.h"
#include "plan/sound_encoding.h"

namespace morvel::test {
namespace {

struct brute_best {
  bool found = false;
  double worst = 0;
  double sum = 0;
};

// Every choice of an option a sound, with every sound in turn placed last.
brute_best brute_force(const std::vector<std::vector<choice_option>>& sounds,
                       std::uint64_t budget) {
  brute_best best;
  std::vector<int> option(sounds.size(), 0);
  for (;;) {
    for (int last = 0; last < static_cast<int>(sounds.size()); ++last) {
      if (bytes_taken(sounds, option, last) > budget) {
        continue;
      }
      double worst = std::numeric_limits<double>::infinity();
      double sum = 0;
      for (std::size_t i = 0; i < sounds.size(); ++i) {
        const double q = sounds[i][static_cast<std::size_t>(option[i])].quality_db;
        worst = std::min(worst, q);
        sum += q;
      }
      if (!best.found || worst > best.worst || (worst == best.worst && sum > best.sum + 1e-9)) {
        best = {true, worst, sum};
      }
    }
    std::size_t i = 0;
    while (i < sounds.size() && ++option[i] == static_cast<int>(sounds[i].size())) {
      option[i++] = 0;
    }
    if (i == sounds.size()) {
      return best;
    }
  }
}

// Sounds of 1 to 5 options of random lengths, longer for better quality as rates give them,
// in budgets from too small to ample.
TEST(PlanChoice, IsTheBestOfEveryChoice) {
  std::mt19937 random(27);
  int fitting = 0;
  for (int round = 0; round < 400; ++round) {
    const int count = 1 + static_cast<int>(random() % 5);
    std::vector<std::vector<choice_option>> sounds;
    for (int i = 0; i < count; ++i) {
      const int options = 1 + static_cast<int>(random() % 4);
      std::vector<choice_option> sound;
      std::vector<std::uint64_t> parts;
      for (int k = 0; k < options; ++k) {
        const std::uint64_t bytes = 1 + 16 * (random() % 300);
        // Quarter-decibel steps, so that equal qualities and so ties come up.
        sound.push_back(option_of_parts({bytes}, static_cast<double>(random() % 40) / 4));
      }
      sounds.push_back(sound);
    }
    const std::uint64_t budget = 1 + random() % 12000;
    const brute_best expected = brute_force(sounds, budget);
    rate_choice choice;
    const bool found = choose_rates(sounds, budget, choice);
    ASSERT_EQ(found, expected.found) << round;
    if (!found) {
      continue;
    }
    ++fitting;
    EXPECT_LE(bytes_taken(sounds, choice.option, choice.last), budget) << round;
    EXPECT_EQ(choice.worst_db, expected.worst) << round;
    EXPECT_NEAR(choice.mean_db * count, expected.sum, 1e-9) << round;
  }
  // Both outcomes came up often.
  EXPECT_GT(fitting, 100);
  EXPECT_LT(fitting, 350);
}

// The last sample of the set needs only its own bytes: samples of 1, 65 and 50 bytes take 4
// units, and 193 bytes hold them with the 1-byte or the 65-byte sample last, 192 not at all.
TEST(PlanChoice, LetsTheLastSampleEndOnAnyByte) {
  const std::vector<std::vector<choice_option>> sounds = {
      {option_of_parts({1}, 1)}, {option_of_parts({65}, 1)}, {option_of_parts({50}, 1)}};
  rate_choice choice;
  ASSERT_TRUE(choose_rates(sounds, 193, choice));
  EXPECT_NE(choice.last, 2);
  EXPECT_EQ(bytes_taken(sounds, choice.option, choice.last), 193u);
  EXPECT_FALSE(choose_rates(sounds, 192, choice));
  // A sound of parts spans their units; only its last part may end within one.
  const choice_option split = option_of_parts({4081, 17}, 1);
  EXPECT_EQ(split.units, 65u);
  EXPECT_EQ(split.tail_bytes, 64u * 64 + 17);
}

// Every way of putting the items in banks.
bool brute_pack(const std::vector<pack_item>& items, int banks, std::uint64_t capacity) {
  std::vector<int> bank_of(items.size(), 0);
  for (;;) {
    bool fits = true;
    for (int b = 0; b < banks && fits; ++b) {
      fits = bank_bytes(items, bank_of, b) <= capacity;
    }
    if (fits) {
      return true;
    }
    std::size_t i = 0;
    while (i < items.size() && ++bank_of[i] == banks) {
      bank_of[i++] = 0;
    }
    if (i == items.size()) {
      return false;
    }
  }
}

TEST(PlanChoice, PacksBanksWheneverAnyPackingFits) {
  std::mt19937 random(4013);
  int packed = 0;
  for (int round = 0; round < 300; ++round) {
    const int banks = 1 + static_cast<int>(random() % 3);
    std::vector<pack_item> items;
    const int count = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
      const std::uint64_t bytes = 1 + 16 * (random() % 120);
      items.push_back({(bytes + 63) / 64, bytes});
    }
    const std::uint64_t capacity = 500 + random() % 3000;
    std::vector<int> bank_of;
    const bool fits = pack_banks(items, banks, capacity, bank_of);
    ASSERT_EQ(fits, brute_pack(items, banks, capacity)) << round;
    if (fits) {
      ++packed;
      for (int b = 0; b < banks; ++b) {
        EXPECT_LE(bank_bytes(items, bank_of, b), capacity) << round;
      }
    }
  }
  EXPECT_GT(packed, 50);
  EXPECT_LT(packed, 280);
}

// Three sounds of 2049 or 1025 bytes in two banks of 4090: all three long ones fit the banks'
// sum but not the banks, so the best that packs takes two long ones and a short one.
TEST(PlanChoice, ChoosesWhatPacksIntoTheBanks) {
  const auto sound = [] {
    rate_candidate slow;
    slow.parts = {1025};
    slow.quality_db = 5;
    rate_candidate fast;
    fast.parts = {2049};
    fast.quality_db = 10;
    return std::vector<rate_candidate>{slow, fast};
  };
  const std::vector<std::vector<rate_candidate>> candidates = {sound(), sound(), sound()};
  plan_settings settings;
  settings.banks = 2;
  settings.bank_size = 4096;
  settings.base = 0xF000;
  plan_memory memory;
  std::string mistake;
  ASSERT_TRUE(check_memory(settings, memory, mistake)) << mistake;
  EXPECT_EQ(memory.bank_capacity, 4090u);
  set_fit fit;
  ASSERT_TRUE(fit_set(candidates, settings, memory, fit));
  EXPECT_EQ(fit.choice.worst_db, 5);
  EXPECT_DOUBLE_EQ(fit.choice.mean_db, 25.0 / 3);
  // In one bank of 4090 a long one and two short ones take 4225 bytes: only the short ones fit.
  settings.banks = 1;
  ASSERT_TRUE(check_memory(settings, memory, mistake));
  ASSERT_TRUE(fit_set(candidates, settings, memory, fit));
  EXPECT_EQ(fit.choice.worst_db, 5);
  EXPECT_DOUBLE_EQ(fit.choice.mean_db, 5);
}

TEST(PlanParts, AreTheFewestOfSixteenNPlusOneBytesUpTo4081) {
  const struct {
    std::uint64_t bytes;
    std::vector<std::uint64_t> parts;
  } cases[] = {
      {1, {1}},
      {2, {17}},
      {4081, {4081}},
      {4082, {4081, 1}},
      {4083, {4081, 17}},
      {8162, {4081, 4081}},
      {11969, {4081, 4081, 3809}},
      // 16 parts add up to a multiple of 16.
      {15 * 4081 + 100,
       {4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081, 4081,
        113}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(part_lengths(c.bytes), c.parts) << c.bytes;
  }
}

TEST(PlanLabels, AreMadeFromFileNamesAndKeptApart) {
  const struct {
    const char* text;
    const char* label;
  } names[] = {
      {"Kick Drum", "kick_drum"}, {"snare--02", "snare_02"},
      {"808", "s_808"},           {"", "sound"},
      {"__a__b__", "_a_b_"},      {"été", "_t_"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(label_of(n.text), n.label) << n.text;
  }
  EXPECT_EQ(file_stem("sounds/Kick.v2.wav"), "Kick.v2");
  EXPECT_EQ(file_stem(".hidden"), ".hidden");
  // Another sound's label, another sound's part (kick_1 beside a two-part kick), a table's: the
  // later sound takes the first free suffix.
  EXPECT_EQ(
      unique_labels({"kick", "kick", "kick_1", "rate", "kick", "count"}, {2, 1, 1, 1, 1, 1}),
      (std::vector<std::string>{"kick", "kick_2", "kick_1_2", "rate_2", "kick_3", "count_2"}));
  EXPECT_EQ(unique_labels({"kick_1", "kick"}, {1, 2}),
            (std::vector<std::string>{"kick_1", "kick_2"}));
}

TEST(PlanList, TakesEachSettingAndNamesTheLineOfAMistake) {
  std::vector<plan_sound> sounds;
  std::string mistake;
  ASSERT_TRUE(
      parse_list("# drums\n"
                 "kick.wav name=Kick rate=12   # fixed\n"
                 "\n"
                 "  pad.flac loop min=3 max=9 gain=-4.5 trim=off\n"
                 "voice.wav normalize=20\n",
                 "set.txt", sounds, mistake))
      << mistake;
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0].source, "kick.wav");
  EXPECT_EQ(sounds[0].name, "Kick");
  EXPECT_EQ(sounds[0].rate, 12);
  EXPECT_EQ(sounds[0].line, 2);
  EXPECT_TRUE(sounds[1].loop);
  EXPECT_EQ(sounds[1].min_rate, 3);
  EXPECT_EQ(sounds[1].max_rate, 9);
  EXPECT_TRUE(sounds[1].gain_set);
  EXPECT_EQ(sounds[1].gain_db, -4.5);
  EXPECT_FALSE(sounds[1].trim);
  EXPECT_EQ(sounds[2].normalize, 20);
  EXPECT_TRUE(sounds[2].trim);

  const struct {
    const char* text;
    const char* mistake;
  } wrong[] = {
      {"a.wav\nb.wav speed=3\n", "set.txt:2: unknown setting 'speed=3'"},
      {"a.wav rate=16\n", "set.txt:1: bad rate index '16' for rate=: 0 to 15"},
      {"a.wav min=x\n", "set.txt:1: bad rate index 'x' for min=: 0 to 15"},
      {"a.wav rate=3 max=9\n", "set.txt:1: rate= fixes the rate: it does not go with min= or max="},
      {"a.wav min=9 max=3\n", "set.txt:1: min=9 is above max=3"},
      {"a.wav gain=61\n", "set.txt:1: bad value '61' for gain=: -60 to 60 dB"},
      {"a.wav gain=1e1\n", "set.txt:1: bad value '1e1' for gain=: -60 to 60 dB"},
      {"a.wav normalize=0\n", "set.txt:1: bad value '0' for normalize=: 1 to 31"},
      {"a.wav gain=3 normalize=9\n",
       "set.txt:1: gain= does not go with normalize=, which finds the gain"},
      {"a.wav trim=on\n", "set.txt:1: unknown setting 'trim=on'"},
      {"a.wav loop=1\n", "set.txt:1: unknown setting 'loop=1'"},
      {"a.wav name=\n", "set.txt:1: unknown setting 'name='"},
      {"# nothing\n\n", "set.txt: no sounds"},
  };
  for (const auto& w : wrong) {
    std::vector<plan_sound> none;
    EXPECT_FALSE(parse_list(w.text, "set.txt", none, mistake)) << w.text;
    EXPECT_EQ(mistake, w.mistake);
  }
}

}  // namespace
}  // namespace morvel::test
