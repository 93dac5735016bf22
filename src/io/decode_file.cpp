/*
 * Turns a bit stream into a wave file, one block at a time. The header goes out first with a
 * length taken from the file size, or 0 for a pipe; the samples are then decoded straight into the
 * output's buffer and counted. The last of them may still be buffered on return, so the caller has
 * to flush or close the output.
 */
#include "io/decode_file.h"

#include <sys/stat.h>

#include <vector>

#include "dmc/dmc_decoder.h"
#include "wave/wave_header.h"

namespace morvel {

namespace {

constexpr std::size_t stream_per_block = 8192;

}  // namespace

int decode_stream_file(input_file& input, output_file& out, int start_level, std::uint32_t rate) {
  struct stat info;
  const bool sized = ::fstat(input.file.fd, &info) == 0 && S_ISREG(info.st_mode);
  const std::uint64_t declared = sized ? 8 * static_cast<std::uint64_t>(info.st_size) : 0;
  if (write_wave_header(out, declared, rate, false) != 0) {
    return encode_failed_write;
  }
  const byte_source source = input_source(input);
  std::vector<std::uint8_t> stream(stream_per_block);
  // One decoder serves every block, so that the counter carries on across reads.
  dmc_decoder decoder{start_level};
  std::uint64_t frames = 0;
  for (;;) {
    const std::ptrdiff_t got = source.read(source.context, stream.data(), stream.size());
    if (got < 0) {
      return encode_failed_read;
    }
    if (got == 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    if (reserve_output(out, 8 * count) != 0) {
      return encode_failed_write;
    }
    decode_stream_bytes(decoder, stream.data(), count, output_tail(out));
    out.used += 8 * count;
    frames += 8 * count;
  }
  // The standard output may be appended to, where no offset can be written.
  const bool rewritable = out.regular && !out.standard;
  // The flush comes first: a short output may still hold the old header in its buffer, and a later
  // flush would put it over the new one.
  if (frames != declared && rewritable &&
      (flush_output(out) != 0 || write_wave_header(out, frames, rate, true) != 0)) {
    return encode_failed_write;
  }
  return 0;
}

}  // namespace morvel
