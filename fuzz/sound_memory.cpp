/*
 * Gives libsndfile a byte vector in place of a file, through the five callbacks of its virtual
 * I/O. Each callback gets the memory_file back as its user pointer and works on the shared bytes
 * and position, so the memory_file must live until sf_close returns. write_sound and declared_by
 * both open, use and close a sound within one call.
 */
#include "sound_memory.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace morvel::fuzz {

namespace {

struct memory_file {
  bytes data;
  sf_count_t at = 0;
};

memory_file& file_of(void* user) {
  return *static_cast<memory_file*>(user);
}

sf_count_t length_of(void* user) {
  return static_cast<sf_count_t>(file_of(user).data.size());
}

sf_count_t seek_to(sf_count_t offset, int whence, void* user) {
  memory_file& f = file_of(user);
  const sf_count_t from = whence == SEEK_CUR   ? f.at
                          : whence == SEEK_END ? static_cast<sf_count_t>(f.data.size())
                                               : 0;
  // Held at 0 below but not at the end: a read from past the end gives 0 bytes, and a write there
  // fills the gap with zeros.
  f.at = std::max<sf_count_t>(0, from + offset);
  return f.at;
}

sf_count_t read_from(void* dest, sf_count_t count, void* user) {
  memory_file& f = file_of(user);
  const auto size = static_cast<sf_count_t>(f.data.size());
  const sf_count_t n = f.at >= size ? 0 : std::min(count, size - f.at);
  if (n > 0) {
    std::memcpy(dest, f.data.data() + f.at, static_cast<std::size_t>(n));
  }
  f.at += n;
  return n;
}

sf_count_t write_to(const void* source, sf_count_t count, void* user) {
  memory_file& f = file_of(user);
  const auto end = static_cast<std::size_t>(f.at + count);
  // Grows only when needed, so going back to rewrite a header keeps the bytes after it.
  if (f.data.size() < end) {
    f.data.resize(end);
  }
  std::memcpy(f.data.data() + f.at, source, static_cast<std::size_t>(count));
  f.at += count;
  return count;
}

sf_count_t tell_at(void* user) {
  return file_of(user).at;
}

}  // namespace

bytes write_sound(int format, int channels, int sample_rate, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = format;
  if (sf_format_check(&info) == 0) {
    return {};
  }
  memory_file file;
  SF_VIRTUAL_IO io{length_of, seek_to, read_from, write_to, tell_at};
  SNDFILE* const sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (sound == nullptr) {
    return {};
  }
  // The format check above has refused a channel count below 1, so this cannot divide by zero.
  // Samples short of a whole frame are dropped.
  const auto frames = static_cast<sf_count_t>(samples.size() / channels);
  const bool whole = sf_writef_float(sound, samples.data(), frames) == frames;
  // Closing comes first in the condition, so the handle is released even after a short write, and
  // the bytes are copied only once libsndfile has finished the header.
  return sf_close(sound) == 0 && whole ? file.data : bytes{};
}

declared_sound declared_by(const bytes& file) {
  // Works on a copy of the bytes, so the caller's file stays unchanged.
  memory_file memory{file, 0};
  SF_VIRTUAL_IO io{length_of, seek_to, read_from, write_to, tell_at};
  SF_INFO info{};
  SNDFILE* const sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sound == nullptr) {
    return {};
  }
  sf_close(sound);
  // A frame count that is negative becomes 0 before the conversion to unsigned could make it huge.
  return {info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0,
          static_cast<double>(info.samplerate)};
}

}  // namespace morvel::fuzz
