// The input is never harmed and a failed write is never reported as success.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Every entry of dir: a link as its target, a directory as a mark, a file as its bytes.
std::map<std::string, bytes> snapshot(const temp_dir& dir) {
  std::map<std::string, bytes> entries;
  for (const std::string& name : dir.names()) {
    const std::string path = dir.file(name);
    struct stat info;
    ::lstat(path.c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      char target[256];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      entries[name] = cat({bytes{'>'}, bytes(target, target + std::max<ssize_t>(length, 0))});
    } else if (S_ISDIR(info.st_mode)) {
      entries[name] = bytes{'/'};
    } else {
      entries[name] = read_file(path);
    }
  }
  return entries;
}

const std::string stream_is_input = "couldn't write to dmc file\n";
const std::string preview_is_input =
    "couldn't write to output wave file\ndecomp.wav: same file as the wave file\n";
const std::string stream_is_preview =
    "couldn't write to output wave file\ndecomp.wav: same file as the dmc file\n";

struct clash {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the directory's absolute path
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
    const std::string input = name == "input is decomp.wav" ? "decomp.wav" : "in.wav";
    write_file(dir.file(input), wave);
    ASSERT_EQ(::link(dir.file(input).c_str(), dir.file("hard.dmc").c_str()), 0);
    ASSERT_EQ(::symlink("in.wav", dir.file("soft.dmc").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    if (name == "decomp.wav links to the input") {
      ASSERT_EQ(::link(dir.file("in.wav").c_str(), dir.file("decomp.wav").c_str()), 0);
    }
    if (name == "stream is an existing decomp.wav") {
      write_file(dir.file("decomp.wav"), bytes{1, 2, 3});
    }
    std::vector<std::string> args = c.args;
    std::string err = c.err;
    for (std::string* text : {&args[1], &err}) {
      if (const std::size_t at = text->find('@'); at != std::string::npos) {
        text->replace(at, 1, dir.path);
      }
    }
    const auto before = snapshot(dir);
    const run_result r = run_morvel(dir, args);
    EXPECT_EQ(r.status, 1) << name;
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
    std::vector<std::pair<const char*, const char*>> links;  // name, then target
    std::vector<std::string> args;
    int status;
    std::string err;
  };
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
    EXPECT_EQ(snapshot(dir), before) << c.name;
  }
}

// The chip preview is refused where the preview would be: as the input, as another output, by
// any spelling or link, found by name or once the files are open; nothing is left behind.
TEST(CliSafety, RefusesAChipPreviewThatIsTheInputOrAnotherOutput) {
  const std::string chip = "couldn't write to chip preview file\n";
  const std::string rate_line = "rate: 9000; amplitude: 24; greedy\n";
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
    ASSERT_EQ(::symlink("out.dmc", dir.file("to-stream").c_str()), 0);
    std::vector<std::string> args = c.args;
    std::string err = c.err;
    if (args.back()[0] == '@') {
      args.back().replace(0, 1, dir.path);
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
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
  EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{1, 2, 3}));
}

TEST(CliSafety, ADeviceIsNoClash) {
  temp_dir dir;
  const bytes wave = mono16_wave(std::vector<std::int16_t>(8, 0));
  write_file(dir.file("in.wav"), wave);
  const run_result r = run_morvel(dir, {"in.wav", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("decomp.wav")).size(), 44u + 8);
  EXPECT_EQ(read_file(dir.file("in.wav")), wave);
}

}  // namespace
}  // namespace morvel::test
