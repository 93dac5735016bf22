// Fuzz target: the input is a WAV file after three bytes that choose the upsampling, the
// amplitude and the reader's block size (0 for the usual one). It is opened and converted as the
// command line does, and the outputs are checked:
//   - the preview holds eight samples a stream byte, and at most 10 x (input size) + 8;
//   - its header is the one that the declared data size calls for;
//   - a counter that starts at 0 and follows the stream's bits passes through every preview
//     sample.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/dmc_encoder.h"
#include "converter/output_file.h"
#include "wave/wave_header.h"
#include "wave/wave_reader.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_convert: %s\n", what);
    std::abort();
  }
}

// One scratch directory for the whole run, so that every input costs only file writes.
const std::string& scratch() {
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvel-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    return pattern;
  }();
  return directory;
}

void write_all(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  require(file != nullptr && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
          "cannot write the input");
}

bytes read_all(const std::string& path) {
  bytes contents;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  require(file != nullptr, "cannot read an output");
  std::uint8_t block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    contents.insert(contents.end(), block, block + got);
  }
  std::fclose(file);
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int upsample_pct = 100;
  int amplitude = 24;
  std::size_t block_size = morvel::default_read_block;
  if (size >= 3) {
    upsample_pct = 100 + data[0] * 900 / 255;
    amplitude = 2 + data[1] % 39;
    block_size = data[2] == 0 ? block_size : data[2];
    data += 3;
    size -= 3;
  }
  const std::string input = scratch() + "/in.wav";
  const std::string stream_path = scratch() + "/out.dmc";
  const std::string preview_path = scratch() + "/decomp.wav";
  write_all(input, data, size);

  morvel::wave_reader reader;
  reader.block_size = block_size;
  if (open_wave(reader, input.c_str()) != 0) {
    require(reader.file == -1, "a failed open left the file open");
    return 0;
  }
  morvel::wave_header expected_header;
  morvel::build_wave_header(
      expected_header, morvel::make_preview_params(reader.format, reader.bytes_left, upsample_pct));
  morvel::output_file stream;
  morvel::output_file preview;
  require(morvel::create_output(stream, stream_path.c_str()) == 0 &&
              morvel::create_output(preview, preview_path.c_str()) == 0,
          "cannot create the outputs");
  morvel::dmc_encoder encoder;
  encoder.upsample_pct = upsample_pct;
  encoder.amplitude = amplitude;
  require(morvel::convert_wave(encoder, reader, stream, preview) == 0 &&
              morvel::close_output(preview) == 0 && morvel::close_output(stream) == 0,
          "a write failed");
  close_wave(reader);

  const bytes stream_bytes = read_all(stream_path);
  const bytes preview_bytes = read_all(preview_path);
  require(preview_bytes.size() >= expected_header.size() &&
              std::equal(expected_header.begin(), expected_header.end(), preview_bytes.begin()),
          "the preview header is not the expected one");
  const std::size_t samples = preview_bytes.size() - expected_header.size();
  require(samples == 8 * stream_bytes.size(), "the preview does not hold 8 samples a byte");
  require(samples <= 10 * size + 8, "the preview is out of proportion to the input");
  int level = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const bool up = (stream_bytes[i / 8] >> (i % 8) & 1) != 0;
    level = up ? std::min(level + 1, morvel::level_max) : std::max(level - 1, morvel::level_min);
    require(preview_bytes[expected_header.size() + i] == morvel::preview_sample(level),
            "the stream does not replay to the preview");
  }
  return 0;
}
