// The input is never harmed and a failed write is never reported as success.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Every entry of dir: a link as its target, a directory as a mark, a file as its bytes.
std::map<std::string, bytes> snapshot(const temp_dir& dir) {
  // The map is keyed by name, so comparing two snapshots finds added, removed and changed entries
  // alike, including a leftover temporary. A hard link appears as an entry of its own with the
  // shared bytes.
  std::map<std::string, bytes> entries;
  for (const std::string& name : dir.names()) {
    const std::string path = dir.file(name);
    // lstat describes the link itself. stat would follow it, and would fail on the dangling links
    // that some cases set up, leaving info unfilled.
    struct stat info;
    ::lstat(path.c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      char target[256];
      // readlink adds no terminating null, so the returned length bounds the copy; the max below
      // turns a failure's -1 into an empty target.
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      entries[name] = cat({bytes{'>'}, bytes(target, target + std::max<ssize_t>(length, 0))});
    } else if (S_ISDIR(info.st_mode)) {
      entries[name] = bytes{'/'};
    } else {
      // What remains is read in full, so a file truncated or rewritten in place shows up even
      // though its name stays.
      entries[name] = read_file(path);
    }
  }
  return entries;
}

// Only the heading is shared: each case appends the clashing name exactly as its argument spells
// it, since the message repeats that spelling.
const std::string stream_is_input = "couldn't write to dmc file\n";
const std::string preview_is_input =
    "couldn't write to output wave file\ndecomp.wav: same file as the wave file\n";
const std::string stream_is_preview =
    "couldn't write to output wave file\ndecomp.wav: same file as the dmc file\n";

// Serves two tables that fill in args differently: the first test gives both operands, while the
// chip preview test gives options and adds the operands in its loop.
struct clash {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the directory's absolute path
  // The whole expected error text; an "@" here is expanded along with the one in args.
  std::string err;
};

TEST(CliSafety, RefusesOutputsThatAreTheInputOrEachOther) {
  const std::vector<clash> cases = {
      {"same name", {"in.wav", "in.wav"}, stream_is_input + "in.wav: same file as the wave file\n"},
      {"./ spelling",
       {"in.wav", "./in.wav"},
       stream_is_input + "./in.wav: same file as the wave file\n"},
      {"absolute path",
       {"in.wav", "@/in.wav"},
       stream_is_input + "@/in.wav: same file as the wave file\n"},
      {"hard link",
       {"in.wav", "hard.dmc"},
       stream_is_input + "hard.dmc: same file as the wave file\n"},
      {"symbolic link",
       {"in.wav", "soft.dmc"},
       stream_is_input + "soft.dmc: same file as the wave file\n"},
      {"input is decomp.wav", {"decomp.wav", "out.dmc"}, preview_is_input},
      {"decomp.wav links to the input", {"in.wav", "out.dmc"}, preview_is_input},
      {"stream named decomp.wav", {"in.wav", "decomp.wav"}, stream_is_preview},
      {"stream is an existing decomp.wav", {"in.wav", "./decomp.wav"}, stream_is_preview},
      {"stream reaches decomp.wav through ..", {"in.wav", "sub/../decomp.wav"}, stream_is_preview},
  };
  const bytes wave = mono16_wave({100, -100, 200});
  for (const clash& c : cases) {
    temp_dir dir;
    const std::string name = c.name;
    // One case needs the input to carry the preview's default name, so that the clash arises
    // without either argument naming the same file twice.
    const std::string input = name == "input is decomp.wav" ? "decomp.wav" : "in.wav";
    write_file(dir.file(input), wave);
    // The links are made in every case, used or not, so the final snapshot also shows that no run
    // disturbs them.
    ASSERT_EQ(::link(dir.file(input).c_str(), dir.file("hard.dmc").c_str()), 0);
    // The target is relative to the link's directory. Where the input is decomp.wav this link
    // dangles, which symlink accepts and snapshot can record.
    ASSERT_EQ(::symlink("in.wav", dir.file("soft.dmc").c_str()), 0);
    // sub/../decomp.wav resolves only if sub exists: the system walks into it before it steps back
    // up.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    // A hard link gives the input a second name that no comparison of paths could reveal; only the
    // file's identity does.
    if (name == "decomp.wav links to the input") {
      ASSERT_EQ(::link(dir.file("in.wav").c_str(), dir.file("decomp.wav").c_str()), 0);
    }
    // With the file already there, the two spellings can be matched as one existing file; the case
    // before it has to match a file that is not there yet.
    if (name == "stream is an existing decomp.wav") {
      write_file(dir.file("decomp.wav"), bytes{1, 2, 3});
    }
    std::vector<std::string> args = c.args;
    std::string err = c.err;
    // Only the outfile, args[1], can hold the mark. The copies are edited because the table is
    // const and the directory differs for each case.
    for (std::string* text : {&args[1], &err}) {
      if (const std::size_t at = text->find('@'); at != std::string::npos) {
        text->replace(at, 1, dir.path);
      }
    }
    const auto before = snapshot(dir);
    const run_result r = run_morvel(dir, args);
    EXPECT_EQ(r.status, 1) << name;
    // The settings line is expected even from a refused run, so it is printed before the clash is
    // reported.
    EXPECT_EQ(r.out, default_settings) << name;
    EXPECT_EQ(r.err, err) << name;
    EXPECT_EQ(snapshot(dir), before) << name;
  }
}

// The outputs are compared once open, so that links which lead nowhere yet, or only to each
// other, cannot make one file of the two.
TEST(CliSafety, RefusesOutputsThatLinksMakeOne) {
  struct linked {
    const char* name;
    // Made in this order by symlink, which does not check that a target exists, so a chain can be
    // laid before its last file is there.
    std::vector<std::pair<const char*, const char*>> links;  // name, then target
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // In the chain, o.dmc leads to one, then sub/../two, then two, then decomp.wav, which does not
  // exist. Opening either output for writing could create the single file that both names reach.
  // /dev/null is the exception: two outputs may share it, and the run succeeds.
  const std::vector<linked> cases = {
      {"decomp.wav links to a missing outfile",
       {{"decomp.wav", "o.dmc"}},
       {"in.wav", "o.dmc"},
       1,
       stream_is_preview},
      {"outfile links to a missing decomp.wav",
       {{"o.dmc", "decomp.wav"}},
       {"in.wav", "o.dmc"},
       1,
       stream_is_preview},
      {"outfile reaches a missing decomp.wav through a chain",
       {{"o.dmc", "one"}, {"one", "sub/../two"}, {"two", "decomp.wav"}},
       {"in.wav", "o.dmc"},
       1,
       stream_is_preview},
      {"both outputs are /dev/null", {{"decomp.wav", "/dev/null"}}, {"in.wav", "/dev/null"}, 0, ""},
  };
  for (const linked& c : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave({100, -100, 200}));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(::symlink(target, dir.file(name).c_str()), 0);
    }
    const auto before = snapshot(dir);
    const run_result r = run_morvel(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, default_settings) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // For the refused cases this means that no file stays behind at the end of a link. For
    // /dev/null it means that decomp.wav is still a link and was not replaced by a regular file.
    EXPECT_EQ(snapshot(dir), before) << c.name;
  }
}

// The chip preview is refused where the preview would be: as the input, as another output, by
// any spelling or link, found by name or once the files are open; nothing is left behind.
TEST(CliSafety, RefusesAChipPreviewThatIsTheInputOrAnotherOutput) {
  const std::string chip = "couldn't write to chip preview file\n";
  // Expected in place of the default settings by the one case that passes a rate.
  const std::string rate_line = "rate: 9000; amplitude: 24; greedy\n";
  // The args hold options only, except in the last case, whose final "@" argument is the outfile
  // itself.
  const std::vector<clash> cases = {
      {"the input", {"--chip-preview", "in.wav"}, chip + "in.wav: same file as the wave file\n"},
      {"a hard link to the input",
       {"--chip-preview", "hard.dmc"},
       chip + "hard.dmc: same file as the wave file\n"},
      {"a symbolic link to the input",
       {"--chip-preview", "soft.dmc"},
       chip + "soft.dmc: same file as the wave file\n"},
      {"the stream", {"--chip-preview", "out.dmc"}, chip + "out.dmc: same file as the dmc file\n"},
      {"the preview",
       {"--chip-preview", "decomp.wav"},
       chip + "decomp.wav: same file as the preview file\n"},
      {"the preview of -p, spelled otherwise",
       {"-p", "p.wav", "--chip-preview", "./p.wav"},
       chip + "./p.wav: same file as the preview file\n"},
      {"a link to the stream that does not exist yet",
       {"--chip-preview", "to-stream"},
       chip + "to-stream: same file as the dmc file\n"},
      {"the plot",
       {"-r", "9000", "--plot", "p.svg", "--chip-preview", "p.svg"},
       chip + "p.svg: same file as the plot file\n"},
      {"the input, with the stream the input too",
       {"--chip-preview", "in.wav", "@/in.wav"},
       stream_is_input + "@/in.wav: same file as the wave file\n"},
  };
  for (const clash& c : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave({100, -100, 200}));
    ASSERT_EQ(::link(dir.file("in.wav").c_str(), dir.file("hard.dmc").c_str()), 0);
    ASSERT_EQ(::symlink("in.wav", dir.file("soft.dmc").c_str()), 0);
    // out.dmc does not exist before the run, so this link dangles until the stream is created.
    ASSERT_EQ(::symlink("out.dmc", dir.file("to-stream").c_str()), 0);
    std::vector<std::string> args = c.args;
    std::string err = c.err;
    // Marks the case that brings its own outfile. The input goes in just before it, giving
    // --chip-preview in.wav, then in.wav, then the absolute path to in.wav. Two outputs then clash
    // with the input, and the expected error names the stream, not the chip preview.
    if (args.back()[0] == '@') {
      args.back().replace(0, 1, dir.path);
      // The error of such a case must hold an "@" too: replace throws when find returns npos.
      err.replace(err.find('@'), 1, dir.path);
      args.insert(args.end() - 1, "in.wav");
    } else {
      args.insert(args.end(), {"in.wav", "out.dmc"});
    }
    const auto before = snapshot(dir);
    const run_result r = run_morvel(dir, args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, args[0] == "-r" ? rate_line : default_settings) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(snapshot(dir), before) << c.name;
  }
}

TEST(CliSafety, AFailedWriteIsAFailure) {
  temp_dir dir;
  // 5000 samples make 625 stream bytes and a preview of 5000 samples, so both outputs have data to
  // lose. Every write to /dev/full fails for lack of space.
  write_file(dir.file("in.wav"), mono16_wave(std::vector<std::int16_t>(5000, 7)));

  // The preview that was written is removed with the failure.
  const run_result full_stream = run_morvel(dir, {"in.wav", "/dev/full"});
  EXPECT_EQ(full_stream.status, 1);
  EXPECT_EQ(full_stream.out, default_settings);
  EXPECT_EQ(full_stream.err, "couldn't write to dmc file\n/dev/full: No space left on device\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});

  // The stream file that was there keeps its bytes: the new stream went to a temporary.
  ASSERT_EQ(::symlink("/dev/full", dir.file("decomp.wav").c_str()), 0);
  write_file(dir.file("out.dmc"), bytes{1, 2, 3});
  const run_result full_preview = run_morvel(dir, {"in.wav", "out.dmc"});
  EXPECT_EQ(full_preview.status, 1);
  EXPECT_EQ(full_preview.err,
            "couldn't write to output wave file\ndecomp.wav: No space left on device\n");
  // The link to the full device survives as an entry that the run did not create, and no temporary
  // is left beside out.dmc.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
  EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{1, 2, 3}));
}

// A stream never replaces a sound file, by its first bytes, unless --force says so; the run is
// refused before any output is touched. The preview, a WAV file itself, replaces one.
TEST(CliSafety, AStreamReplacesNoSoundFileUnlessForced) {
  const bytes riff_size = le32(36);
  // Most rows hold just the opening bytes of their format, too few to decode: the refusal has to
  // come from those bytes alone. The two mp3 rows differ in that one opens with an ID3 tag and the
  // other does not.
  const struct {
    const char* name;
    bytes start;
    const char* kind;
  } sounds[] = {
      {"kick.wav", mono16_wave(tone(300)), "a WAV file"},
      {"kick.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34}, "a FLAC file"},
      {"kick.ogg", {'O', 'g', 'g', 'S', 0, 2}, "an Ogg file"},
      {"kick.aiff", cat({bytes{'F', 'O', 'R', 'M'}, riff_size, bytes{'A', 'I', 'F', 'F'}}),
       "an AIFF file"},
      {"kick.caf", {'c', 'a', 'f', 'f', 0, 1, 0, 0}, "a CAF file"},
      {"kick.w64", {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11}, "a W64 or RF64 file"},
      {"kick.rf64", cat({bytes{'R', 'F', '6', '4'}, le32(0xFFFFFFFF), bytes{'W', 'A', 'V', 'E'}}),
       "a W64 or RF64 file"},
      {"kick.mp3", {'I', 'D', '3', 4, 0, 0}, "an MP3 file"},
      {"frames.mp3", {0xFF, 0xFB, 0x90, 0x64}, "an MP3 file"},
  };
  const bytes wave = mono16_wave(tone(2000));
  // The reference for every later comparison: forcing may change whether the stream is written,
  // never what is written.
  const outputs plain = convert(wave, {});
  for (const auto& sound : sounds) {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    write_file(dir.file(sound.name), sound.start);
    const run_result refused = run_morvel(dir, {"in.wav", sound.name});
    EXPECT_EQ(refused.status, 1) << sound.name;
    EXPECT_EQ(refused.out, default_settings);
    EXPECT_EQ(refused.err, std::string("couldn't write to dmc file\n") + sound.name + ": " +
                               sound.kind + "; --force writes the stream over it\n");
    std::vector<std::string> names = {"in.wav", sound.name};
    // dir.names() is compared in sorted order, and frames.mp3 sorts before in.wav while the kick
    // names sort after it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names);
    EXPECT_EQ(read_file(dir.file(sound.name)), sound.start);

    const run_result forced = run_morvel(dir, {"--force", "in.wav", sound.name});
    EXPECT_EQ(forced.status, 0) << sound.name;
    EXPECT_EQ(forced.err, "");
    // Equality also rules out a leftover tail: kick.wav held 600 bytes of samples, and the stream
    // of 2000 samples is only 250 bytes.
    EXPECT_EQ(read_file(dir.file(sound.name)), plain.stream);
    EXPECT_EQ(read_file(dir.file("decomp.wav")), plain.preview);
  }

  // A link to a sound file is refused as the file is; a stream of before and a preview that is
  // a WAV file are replaced.
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  // The link's own name ends in .dmc, so only the bytes of the file it leads to can cause the
  // refusal.
  write_file(dir.file("old.wav"), wave);
  ASSERT_EQ(::symlink("old.wav", dir.file("link.dmc").c_str()), 0);
  const run_result through_link = run_morvel(dir, {"in.wav", "link.dmc"});
  EXPECT_EQ(through_link.status, 1);
  EXPECT_EQ(
      through_link.err,
      "couldn't write to dmc file\nlink.dmc: a WAV file; --force writes the stream over it\n");
  write_file(dir.file("decomp.wav"), wave);
  // The first run replaces a foreign WAV file as the preview and creates out.dmc; the second
  // replaces the stream and preview that the first one made. Neither needs --force.
  for (int run = 0; run < 2; ++run) {
    const run_result again = run_morvel(dir, {"in.wav", "out.dmc"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(read_file(dir.file("out.dmc")), plain.stream);
    EXPECT_EQ(read_file(dir.file("decomp.wav")), plain.preview);
  }
}

// "morvel *.wav" in a folder of three sounds gives a sound as the setting: the run is refused
// with a way to convert many, and no file is touched.
TEST(CliSafety, ASettingThatNamesAFileIsRefused) {
  const std::string loop =
      " is a file: morvel converts one file at a time; for many, use a loop such as\n"
      "  for f in *.wav; do morvel \"$f\" \"${f%.wav}.dmc\"; done\n";
  // The shell's expansion puts chord.wav as the input, kick.wav as the outfile and snare.wav as
  // the first setting. The second row moves the file name to the amplitude, behind a valid 150.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"chord.wav", "kick.wav", "snare.wav"}, "morvel: upsample_pct 'snare.wav'" + loop},
      {{"chord.wav", "out.dmc", "150", "snare.wav"}, "morvel: amplitude 'snare.wav'" + loop},
      {{"-r", "8000", "chord.wav", "kick.wav", "snare.wav"},
       "morvel: upsample_pct 'snare.wav'" + loop},
  };
  for (const auto& [args, err] : cases) {
    temp_dir dir;
    // snare.wav must exist for this refusal: a setting that is merely not a number is converted
    // with a note instead.
    for (const char* name : {"chord.wav", "kick.wav", "snare.wav"}) {
      write_file(dir.file(name), mono16_wave(tone(500)));
    }
    const std::map<std::string, bytes> before = snapshot(dir);
    const run_result r = run_morvel(dir, args);
    EXPECT_EQ(r.status, 1) << err;
    // Unlike the refused clashes above, this run stops before it prints its settings.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    // kick.wav stands where the outfile goes, so it is the sound that a run would have put at
    // risk.
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(CliSafety, ADeviceIsNoClash) {
  temp_dir dir;
  const bytes wave = mono16_wave(std::vector<std::int16_t>(8, 0));
  write_file(dir.file("in.wav"), wave);
  const run_result r = run_morvel(dir, {"in.wav", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The eight samples give eight bits, one stream byte, and so eight preview samples of one byte
  // after the 44-byte header: the preview is complete although the stream was discarded.
  EXPECT_EQ(read_file(dir.file("decomp.wav")).size(), 44u + 8);
  EXPECT_EQ(read_file(dir.file("in.wav")), wave);
}

}  // namespace
}  // namespace morvel::test
