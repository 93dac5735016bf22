// morvel plan end to end: the set's files against each other, samples.s assembled and linked
// by ca65 and ld65, samples.h compiled, the parts' levels, the banks, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Every whole number that follows "key": in the text, in order, up to the single rate's figures.
std::vector<long long> values_of(const std::string& text, const std::string& key) {
  std::vector<long long> values;
  const std::string pattern = "\"" + key + "\": ";
  const std::size_t end = text.find("\"single_rate\"");
  for (std::size_t at = text.find(pattern); at < end; at = text.find(pattern, at + 1)) {
    values.push_back(std::stoll(text.substr(at + pattern.size())));
  }
  return values;
}

// A tone of hz at 22050 Hz that fades in and out, for seconds.
bytes tone_wave(double hz, double seconds, double level = 6000) {
  const int count = static_cast<int>(seconds * 22050);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double fade = std::min(1.0, std::min(i, count - 1 - i) / 500.0);
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(level * fade * std::sin(2 * M_PI * hz * i / 22050));
  }
  return mono16_wave(samples, 22050);
}

// The counter after bytes from level.
int level_after(const bytes& stream, std::size_t from, std::size_t count, int level) {
  for (std::size_t i = from; i < from + count; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      level = (stream[i] >> bit & 1) != 0 ? std::min(level + 1, 31) : std::max(level - 1, -32);
    }
  }
  return level;
}

struct part_row {
  long long bank, address, bytes, rate, dac, addr, len;
};

std::vector<part_row> parts_of(const std::string& json) {
  const std::vector<long long> banks = values_of(json, "bank");
  const std::vector<long long> addresses = values_of(json, "address");
  const std::vector<long long> sizes = values_of(json, "bytes");
  const std::vector<long long> r10 = values_of(json, "reg_4010");
  const std::vector<long long> r11 = values_of(json, "reg_4011");
  const std::vector<long long> r12 = values_of(json, "reg_4012");
  const std::vector<long long> r13 = values_of(json, "reg_4013");
  // "bytes" also gives each sound's whole length before its parts': keep the parts' own.
  std::vector<long long> part_sizes;
  std::size_t from = 0;
  for (std::size_t at = json.find("\"address\": "); at != std::string::npos;
       at = json.find("\"address\": ", at + 1)) {
    from = json.find("\"bytes\": ", at);
    part_sizes.push_back(std::stoll(json.substr(from + 9)));
  }
  std::vector<part_row> rows;
  for (std::size_t k = 0; k < addresses.size(); ++k) {
    rows.push_back({banks[k], addresses[k], part_sizes[k], r10[k], r11[k], r12[k], r13[k]});
  }
  return rows;
}

// A short sound and one of two parts at ntsc:15, at the default base and level: every part on a
// 64-byte boundary with the registers of its place and length, each later part starting where the
// one before ended, and the bytes of samples.bin at every label once linked.
TEST(CliPlan, WritesASetThatAssemblesAndCompiles) {
  temp_dir dir;
  write_file(dir.file("Blip-1.wav"), tone_wave(300, 0.25));
  write_file(dir.file("hum.wav"), tone_wave(110, 1.2));
  const std::string list = "Blip-1.wav\nhum.wav rate=15\n";
  write_file(dir.file("set.txt"), bytes(list.begin(), list.end()));
  const run_result run = run_morvel(dir, {"plan", "--list", "set.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.compare(0, 5, "sound"), 0) << run.out;
  EXPECT_NE(run.out.find("\nblip_1 "), std::string::npos) << run.out;
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"Blip-1.wav", "hum.wav", "samples.bin", "samples.h",
                                      "samples.json", "samples.s", "set.txt"}));
  const std::string json = as_text(read_file(dir.file("samples.json")));
  const bytes bin = read_file(dir.file("samples.bin"));
  const std::vector<part_row> parts = parts_of(json);
  ASSERT_EQ(parts.size(), 3u) << json;
  EXPECT_EQ(values_of(json, "base"), std::vector<long long>{0xC000});
  EXPECT_EQ(values_of(json, "budget"), std::vector<long long>{16378});
  long long end = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const part_row& p = parts[k];
    EXPECT_EQ(p.address % 64, 0) << k;
    EXPECT_EQ(p.bytes % 16, 1) << k;
    EXPECT_LE(p.bytes, 4081) << k;
    EXPECT_EQ(p.addr, (p.address - 0xC000) / 64) << k;
    EXPECT_EQ(p.len, (p.bytes - 1) / 16) << k;
    EXPECT_EQ(p.rate & 0xF0, 0) << k;  // no loop, no interrupt
    end = std::max(end, p.address + p.bytes);
  }
  EXPECT_EQ(static_cast<long long>(bin.size()), end - 0xC000);
  EXPECT_EQ(values_of(json, "used"), std::vector<long long>{end - 0xC000});
  // The first sound starts and ends at level 0; hum's second part starts where its first ended,
  // and hum ends at 0 too.
  EXPECT_EQ(parts[0].dac, 64);
  EXPECT_EQ(level_after(bin, parts[0].address - 0xC000, parts[0].bytes, 0), 0);
  EXPECT_EQ(parts[1].dac, 64);
  EXPECT_EQ(parts[1].bytes, 4081);
  const int carried = level_after(bin, parts[1].address - 0xC000, parts[1].bytes, 0);
  EXPECT_EQ(parts[2].dac, 2 * carried + 64);
  EXPECT_EQ(level_after(bin, parts[2].address - 0xC000, parts[2].bytes, carried), 0);

  const std::string ca65 = find_on_path("ca65");
  const std::string ld65 = find_on_path("ld65");
  if (ca65.empty() || ld65.empty()) {
    GTEST_SKIP() << "ca65 and ld65 (Debian's cc65) are not installed";
  }
  const auto linked = [&](const char* dmc_start) {
    write_file(dir.file("link.cfg"),
               {});  // emptied first, so that a failed write cannot leave the last one
    const std::string config =
        std::string("MEMORY { ROM: start = $8000, size = $8000, ") +
        "fill = yes, fillval = $00; }\nSEGMENTS { RODATA: load = ROM, " +
        "type = ro, start = $8000; DMC: load = ROM, type = ro, start = " + dmc_start + "; }\n";
    write_file(dir.file("link.cfg"), bytes(config.begin(), config.end()));
    return run_program({"/bin/sh", "-c",
                        "cd '" + dir.path + "' && " + ca65 + " samples.s -o samples.o && " + ld65 +
                            " -C link.cfg samples.o -o prog.bin 2> link.err"});
  };
  ASSERT_EQ(linked("$C000"), 0);
  const bytes program = read_file(dir.file("prog.bin"));
  ASSERT_EQ(program.size(), 0x8000u);
  EXPECT_EQ(
      bytes(program.begin() + 0x4000, program.begin() + 0x4000 + static_cast<long>(bin.size())),
      bin);
  // The tables, one byte a part each, from RODATA's start: rate, dac, addr, len, bank.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t n = parts.size();
    EXPECT_EQ(program[k], parts[k].rate) << k;
    EXPECT_EQ(program[n + k], parts[k].dac) << k;
    EXPECT_EQ(program[2 * n + k], parts[k].addr) << k;
    EXPECT_EQ(program[3 * n + k], parts[k].len) << k;
    EXPECT_EQ(program[4 * n + k], parts[k].bank) << k;
  }
  // Linked elsewhere than the base, the labels' assertions fail the link.
  EXPECT_NE(linked("$C040"), 0);
  EXPECT_NE(as_text(read_file(dir.file("link.err"))).find("sample_blip_1 is not at $C000"),
            std::string::npos);

  // samples.h's table, printed by a program compiled against it.
  const std::string main_c =
      "#include <stdio.h>\n#include \"samples.h\"\nint main(void) {\n  int i;\n"
      "  printf(\"%d\\n\", SAMPLE_COUNT);\n  for (i = 0; i < SAMPLE_COUNT; ++i) {\n"
      "    printf(\"%d %d %d %d %d\\n\", sample_table[i].rate, sample_table[i].dac,\n"
      "           sample_table[i].addr, sample_table[i].len, sample_table[i].bank);\n  }\n"
      "  printf(\"%d %d\\n\", SAMPLE_HUM_1_DAC, SAMPLE_BLIP_1_ADDR);\n  return 0;\n}\n";
  write_file(dir.file("main.c"), bytes(main_c.begin(), main_c.end()));
  ASSERT_EQ(run_program({"/bin/sh", "-c",
                         "cd '" + dir.path + "' && " + MORVEL_C_COMPILER +
                             " -std=c99 -Wall -Wextra -pedantic -Werror main.c -o table && "
                             "./table > table.txt"}),
            0);
  std::string expected = std::to_string(parts.size()) + "\n";
  for (const part_row& p : parts) {
    expected += std::to_string(p.rate) + " " + std::to_string(p.dac) + " " +
                std::to_string(p.addr) + " " + std::to_string(p.len) + " " +
                std::to_string(p.bank) + "\n";
  }
  expected += std::to_string(parts[2].dac) + " " + std::to_string(parts[0].addr) + "\n";
  EXPECT_EQ(as_text(read_file(dir.file("table.txt"))), expected);
}

// The budget in bytes: a set that needs N bytes at its lowest rates fits in N and is refused
// in N - 1, before any file is written, with the bytes and its largest sounds.
TEST(CliPlan, RefusesASetBeyondItsBudgetAtItsLowestRates) {
  temp_dir dir;
  write_file(dir.file("a.wav"), tone_wave(200, 0.5));
  write_file(dir.file("b.wav"), tone_wave(200, 1.5));
  write_file(dir.file("c.wav"), tone_wave(200, 0.2));
  const run_result refused =
      run_morvel(dir, {"plan", "--budget", "100", "a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  const std::string head = "morvel: the set needs ";
  ASSERT_EQ(refused.err.compare(0, head.size(), head), 0) << refused.err;
  const long long needs = std::stoll(refused.err.substr(head.size()));
  EXPECT_NE(refused.err.find(" bytes at its lowest rates, more than the budget's 100; the "
                             "largest: b ("),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("), a ("), std::string::npos) << refused.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  const run_result short_by_one =
      run_morvel(dir, {"plan", "--budget", std::to_string(needs - 1), "a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(short_by_one.status, 1);
  const run_result exact =
      run_morvel(dir, {"plan", "--budget", std::to_string(needs), "a.wav", "b.wav", "c.wav"});
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_NE(exact.out.find("used " + std::to_string(needs) + " of " + std::to_string(needs)),
            std::string::npos)
      << exact.out;
}

// Bank-switched: each bank a window of its size at the base, less the vectors where it reaches
// them, each written whole; no part leaves its bank.
TEST(CliPlan, PacksBanksEachWrittenWhole) {
  temp_dir dir;
  const std::string list = "one.wav name=One max=15\ntwo.wav\nthree.wav min=10  # late\n";
  write_file(dir.file("set.txt"), bytes(list.begin(), list.end()));
  write_file(dir.file("one.wav"), tone_wave(150, 0.8));
  write_file(dir.file("two.wav"), tone_wave(150, 0.8));
  write_file(dir.file("three.wav"), tone_wave(150, 0.5));
  const run_result run =
      run_morvel(dir, {"plan", "--list", "set.txt", "--banks", "3", "--bank-size", "4k", "--base",
                       "0xF000", "--out", ".", "--level", "-5"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The report ends with what the set's level costs the other channels: d = 54, between the
  // 2.1 dB of d = 32 and the 4.0 dB of d = 64.
  const std::string cost =
      "\nat the set's level -5 ($4011 = 54) the triangle plays 3.5 dB quieter and the noise "
      "3.5 dB\n";
  ASSERT_GE(run.out.size(), cost.size());
  EXPECT_EQ(run.out.substr(run.out.size() - cost.size()), cost);
  const std::string json = as_text(read_file(dir.file("samples.json")));
  EXPECT_EQ(values_of(json, "budget"), std::vector<long long>{3 * 4090});
  EXPECT_EQ(values_of(json, "level"), std::vector<long long>{-5});
  for (const char* bank : {"bank0.bin", "bank1.bin", "bank2.bin"}) {
    EXPECT_EQ(read_file(dir.file(bank)).size(), 4096u) << bank;
  }
  EXPECT_FALSE(file_exists(dir.file("samples.bin")));
  for (const part_row& p : parts_of(json)) {
    EXPECT_GE(p.address, 0xF000);
    EXPECT_LE(p.address + p.bytes, 0xFFFA);
    EXPECT_EQ(p.dac, 2 * -5 + 64);
    const bytes bank = read_file(dir.file("bank" + std::to_string(p.bank) + ".bin"));
    EXPECT_EQ(level_after(bank, static_cast<std::size_t>(p.address - 0xF000),
                          static_cast<std::size_t>(p.bytes), -5),
              -5);
  }
  const std::vector<long long> rates = values_of(json, "rate_index");
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_GE(rates[2], 10);
  const std::string assembly = as_text(read_file(dir.file("samples.s")));
  EXPECT_NE(assembly.find(".segment \"DMC2\""), std::string::npos);
  EXPECT_NE(assembly.find("sample_one:"), std::string::npos);
}

// A loop is one sample with bit 6 of $4010, of the 16 n + 1 bytes that the chip loops; a loop
// longer than one sample at every rate that it allows is refused, naming it.
TEST(CliPlan, LoopsAreOneSampleOrRefused) {
  temp_dir dir;
  write_file(dir.file("pad.wav"), tone_wave(220, 0.3));
  write_file(dir.file("long.wav"), tone_wave(220, 1.5));
  const std::string list = "pad.wav loop\n";
  write_file(dir.file("set.txt"), bytes(list.begin(), list.end()));
  const run_result run = run_morvel(dir, {"plan", "--list", "set.txt", "--previews"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string json = as_text(read_file(dir.file("samples.json")));
  const std::vector<part_row> parts = parts_of(json);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].rate & 0xC0, 0x40);
  EXPECT_EQ(parts[0].bytes % 16, 1);
  // The preview is the decoding of the sample at its rate.
  const bytes bin = read_file(dir.file("samples.bin"));
  write_file(dir.file("pad.dmc"), bin);
  const std::string rate = "ntsc:" + std::to_string(parts[0].rate & 0x0F);
  ASSERT_EQ(run_morvel(dir, {"--decode", "--rate", rate, "pad.dmc", "decoded.wav"}).status, 0);
  EXPECT_EQ(read_file(dir.file("pad.preview.wav")), read_file(dir.file("decoded.wav")));

  const std::string too_long = "long.wav loop min=14\n";
  write_file(dir.file("set.txt"), bytes(too_long.begin(), too_long.end()));
  const run_result refused = run_morvel(dir, {"plan", "--list", "set.txt", "-o", "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "morvel: the loop of long.wav is longer than 4081 bytes at every rate that it allows, "
            "and the chip loops one sample\n");
}

// The labels of the files: a later sound whose label is an earlier sound's part's takes the
// first free suffix, and every file names the parts alike.
TEST(CliPlan, KeepsLabelsApartInEveryFile) {
  temp_dir dir;
  write_file(dir.file("long.wav"), tone_wave(110, 1.2));
  write_file(dir.file("short.wav"), tone_wave(300, 0.1));
  const std::string list = "long.wav name=Kick rate=15\nshort.wav name=kick-1\n";
  write_file(dir.file("set.txt"), bytes(list.begin(), list.end()));
  const run_result run = run_morvel(dir, {"plan", "--list", "set.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string json = as_text(read_file(dir.file("samples.json")));
  EXPECT_NE(json.find("\"name\": \"kick\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"kick_1_2\""), std::string::npos) << json;
  const std::string assembly = as_text(read_file(dir.file("samples.s")));
  for (const char* label : {"sample_kick:", "sample_kick_1:", "sample_kick_1_2:"}) {
    EXPECT_NE(assembly.find(std::string("\n") + label), std::string::npos) << label;
  }
  const std::string header = as_text(read_file(dir.file("samples.h")));
  for (const char* name : {"SAMPLE_KICK_RATE", "SAMPLE_KICK_1_LEN", "SAMPLE_KICK_1_2_DAC"}) {
    EXPECT_NE(header.find(std::string("#define ") + name + " "), std::string::npos) << name;
  }
  EXPECT_NE(header.find("#define SAMPLE_COUNT 3\n"), std::string::npos);
}

TEST(CliPlan, RefusesMistakesBeforeAnyFile) {
  const std::string try_plan_help = "Try 'morvel plan --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"plan", "--speed", "a.wav"}, "morvel: unknown option '--speed'\n" + try_plan_help},
      {{"plan", "a.wav", "--budget"}, "morvel: option '--budget' needs a value\n" + try_plan_help},
      {{"plan", "--region", "secam", "a.wav"},
       "morvel: bad value 'secam' for --region\n" + try_plan_help},
      {{"plan", "--budget", "16kb", "a.wav"},
       "morvel: bad value '16kb' for --budget\n" + try_plan_help},
      {{"plan", "--bank-size", "2k", "a.wav"},
       "morvel: bad value '2k' for --bank-size\n" + try_plan_help},
      {{"plan", "--level", "32", "a.wav"}, "morvel: bad value '32' for --level\n" + try_plan_help},
      {{"plan", "--segment", "9x", "a.wav"},
       "morvel: bad value '9x' for --segment\n" + try_plan_help},
      {{"plan"},
       "morvel: plan needs sounds: morvel plan [options] SOUND... or --list FILE\n" +
           try_plan_help},
      {{"plan", "--list", "bad.txt"},
       "morvel: bad.txt:2: unknown setting 'speed=2'\n" + try_plan_help},
      {{"plan", "--base", "$C010", "a.wav"},
       "morvel: --base $C010 is no sample address: a multiple of 64 from $C000 to $FFC0\n"},
      {{"plan", "--base", "$E000", "--budget", "16k", "a.wav"},
       "morvel: --budget 16384 reaches past $FFF9 from --base $E000: at most 8186 bytes fit\n"},
      {{"plan", "--banks", "2", "--bank-size", "8k", "--base", "$D000", "a.wav"},
       "morvel: a bank of 8k at --base $D000 must start at a multiple of its size and end by "
       "$FFFF\n"},
      {{"plan", "--banks", "2", "--bank-size", "16k", "--budget", "40000", "a.wav"},
       "morvel: --budget 40000 is more than the 2 banks hold: at most 32756 bytes\n"},
      {{"plan", "--banks", "2", "a.wav"}, "morvel: --banks needs --bank-size 4k, 8k or 16k\n"},
      {{"plan", "missing.wav"}, "morvel: couldn't read missing.wav: No such file or directory\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.back());
    temp_dir dir;
    write_file(dir.file("a.wav"), tone_wave(200, 0.1));
    const std::string list = "a.wav\na.wav speed=2\n";
    write_file(dir.file("bad.txt"), bytes(list.begin(), list.end()));
    const run_result run = run_morvel(dir, r.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.wav", "bad.txt"}));
  }
}

// plan is the subcommand only as the first argument; the planner never writes over one of its
// inputs; its help is its own.
TEST(CliPlan, IsASubcommandOnlyFirstAndKeepsItsInputs) {
  temp_dir dir;
  write_file(dir.file("plan"), mono16_wave(tone(100)));
  const run_result converted = run_morvel(dir, {"--rate", "8000", "plan", "out.dmc"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(file_exists(dir.file("out.dmc")));
  const run_result dotted = run_morvel(dir, {"plan", "./plan"});
  EXPECT_EQ(dotted.status, 0) << dotted.err;
  EXPECT_NE(dotted.out.find("\nplan "), std::string::npos) << dotted.out;

  const std::string list = "plan\n";
  write_file(dir.file("samples.s"), bytes(list.begin(), list.end()));
  const run_result over = run_morvel(dir, {"plan", "--list", "samples.s"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err,
            "morvel: ./samples.s is one of the planner's inputs: it is not written over\n");
  EXPECT_EQ(as_text(read_file(dir.file("samples.s"))), list);

  const run_result help = run_morvel(dir, {"plan", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.compare(0, 36, "usage: morvel plan [options] SOUND.."), 0) << help.out;
}

}  // namespace
}  // namespace morvel::test
