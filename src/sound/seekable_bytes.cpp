/*
 * Gives a forward-only input a position that can be moved freely. Seeks and skips change only the
 * position; the next read serves it from the kept bytes when it lies among them, and otherwise
 * moves the input there first. Both read_bytes and the source from forward_source work on this one
 * position, so a read through either moves the other.
 */
#include "sound/seekable_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace morvel {

namespace {

// Reads from the input at source_at, keeping what extends the kept bytes.
std::ptrdiff_t read_source(seekable_bytes& bytes, std::uint8_t* dest, std::size_t count) {
  const std::ptrdiff_t got = bytes.source.read(bytes.source.context, dest, count);
  if (got < 0) {
    bytes.read_failed = true;
    return -1;
  }
  const auto taken = static_cast<std::size_t>(got);
  // Appending only where the input stands at the end of the kept bytes leaves them without gaps,
  // and without duplicates after a rewind. With keep 4096 and 4000 kept, a read of 500 adds 96.
  if (bytes.source_at == bytes.kept.size() && bytes.kept.size() < bytes.keep) {
    const std::size_t room = bytes.keep - bytes.kept.size();
    bytes.kept.insert(bytes.kept.end(), dest, dest + std::min(room, taken));
  }
  bytes.source_at += taken;
  return got;
}

// Brings the input to the position: forward by skipping or reading through, back by rewinding.
bool move_source(seekable_bytes& bytes) {
  // Reached only for positions outside the kept bytes; after a rewind the loop below goes forward
  // again from 0.
  if (bytes.source_at > bytes.position) {
    if (bytes.rewind == nullptr || !bytes.rewind(bytes.rewind_context)) {
      bytes.seek_refused = true;
      return false;
    }
    bytes.source_at = 0;
  }
  // Bytes that belong to the kept ones are read, not skipped, so that they are kept.
  std::uint8_t scratch[4096];
  while (bytes.source_at < bytes.position) {
    const std::uint64_t ahead = bytes.position - bytes.source_at;
    if (bytes.source_at >= bytes.keep && bytes.source.skip(bytes.source.context, ahead)) {
      bytes.source_at = bytes.position;
      break;
    }
    const std::ptrdiff_t got = read_source(
        bytes, scratch, static_cast<std::size_t>(std::min<std::uint64_t>(ahead, sizeof scratch)));
    if (got <= 0) {
      // Past the end: the next read gives nothing.
      return got == 0;
    }
  }
  return true;
}

std::ptrdiff_t read_forward(void* context, std::uint8_t* dest, std::size_t count) {
  seekable_bytes& bytes = *static_cast<seekable_bytes*>(context);
  // Stops at the end of the kept bytes even when more is asked for; read_bytes calls again for the
  // rest.
  if (bytes.position < bytes.kept.size()) {
    const auto at = static_cast<std::size_t>(bytes.position);
    const std::size_t take = std::min(count, bytes.kept.size() - at);
    std::memcpy(dest, bytes.kept.data() + at, take);
    bytes.position += take;
    return static_cast<std::ptrdiff_t>(take);
  }
  if (bytes.source_at != bytes.position && !move_source(bytes)) {
    return bytes.seek_refused || bytes.read_failed ? -1 : 0;
  }
  // The input ended before the position, which stays where the seek put it.
  if (bytes.source_at != bytes.position) {
    return 0;
  }
  const std::ptrdiff_t got = read_source(bytes, dest, count);
  if (got > 0) {
    bytes.position += static_cast<std::uint64_t>(got);
  }
  return got;
}

bool skip_forward(void* context, std::uint64_t count) {
  seekable_bytes& bytes = *static_cast<seekable_bytes*>(context);
  bytes.position += count;
  return true;
}

}  // namespace

std::ptrdiff_t read_bytes(seekable_bytes& bytes, std::uint8_t* dest, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::ptrdiff_t got = read_forward(&bytes, dest + done, count - done);
    if (got <= 0) {
      // Counted only when the whole call gave nothing, so a read cut short by the end does not
      // count. A failure after some bytes returns those bytes, and read_failed still records it.
      if (done == 0 && got == 0) {
        ++bytes.empty_reads;
      }
      return done == 0 && got < 0 ? -1 : static_cast<std::ptrdiff_t>(done);
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

std::int64_t seek_bytes(seekable_bytes& bytes, std::int64_t offset, seek_from from) {
  std::int64_t base = 0;
  if (from == seek_from::current) {
    base = static_cast<std::int64_t>(bytes.position);
  } else if (from == seek_from::end) {
    if (bytes.size == 0) {
      bytes.seek_refused = true;
      return -1;
    }
    base = static_cast<std::int64_t>(bytes.size);
  }
  // Checked before the position changes: from 100, an offset of -150 returns -1 and the position
  // stays 100. The second test subtracts so that the sum cannot overflow. A position past the end
  // is accepted.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) {
    return -1;
  }
  bytes.position = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

byte_source forward_source(seekable_bytes& bytes) {
  return {&bytes, read_forward, skip_forward};
}

}  // namespace morvel
