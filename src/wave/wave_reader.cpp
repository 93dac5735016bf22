#include "wave/wave_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "wave/little_endian.h"

namespace morvel {

namespace {

// A failed read ends the data as the end of the source does, and is remembered.
bool refill(wave_reader& reader) {
  if (reader.at_end) {
    return false;
  }
  const std::ptrdiff_t got =
      reader.source.read(reader.source.context, reader.block.data(), reader.block.size());
  if (got <= 0) {
    reader.at_end = true;
    reader.read_failed = got < 0;
    return false;
  }
  reader.block_next = 0;
  reader.block_end = static_cast<std::size_t>(got);
  return true;
}

int next_byte(wave_reader& reader) {
  if (reader.block_next == reader.block_end && !refill(reader)) {
    return -1;
  }
  return reader.block[reader.block_next++];
}

std::size_t read_bytes(wave_reader& reader, std::uint8_t* dest, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (reader.block_next == reader.block_end && !refill(reader)) {
      break;
    }
    const std::size_t take = std::min(count - done, reader.block_end - reader.block_next);
    std::memcpy(dest + done, &reader.block[reader.block_next], take);
    reader.block_next += take;
    done += take;
  }
  return done;
}

// Skips forward; a skip past the end of the file shows up as a failed read afterwards.
void skip_bytes(wave_reader& reader, std::uint64_t count) {
  const std::uint64_t buffered = reader.block_end - reader.block_next;
  if (count <= buffered) {
    reader.block_next += static_cast<std::size_t>(count);
    return;
  }
  count -= buffered;
  reader.block_next = reader.block_end;
  if (reader.source.skip(reader.source.context, count)) {
    return;
  }
  // A pipe cannot seek: read through the bytes instead.
  while (count > 0 && refill(reader)) {
    const std::uint64_t take = std::min<std::uint64_t>(count, reader.block_end);
    reader.block_next = static_cast<std::size_t>(take);
    count -= take;
  }
}

bool read_chunk_size(wave_reader& reader, std::uint32_t& size) {
  std::uint8_t bytes[4];
  if (read_bytes(reader, bytes, 4) != 4) {
    return false;
  }
  size = read_le32(bytes);
  return true;
}

// Chunk bodies of odd size are followed by one pad byte.
std::uint64_t padded(std::uint32_t size) {
  return std::uint64_t{size} + (size & 1u);
}

int read_fmt_chunk(wave_reader& reader) {
  std::uint32_t size = 0;
  if (!read_chunk_size(reader, size)) {
    return wave_error_no_data;
  }
  // 16 bytes of fields; an extensible chunk adds cbSize, valid bits, a channel mask and the
  // 16-byte SubFormat GUID.
  constexpr std::uint32_t fields_size = 16;
  constexpr std::uint32_t extensible_size = 40;
  std::uint8_t fields[extensible_size];
  if (size < fields_size || read_bytes(reader, fields, fields_size) != fields_size) {
    return wave_error_format;
  }
  wave_format& format = reader.format;
  format.format_tag = read_le16(&fields[0]);
  format.channels = read_le16(&fields[2]);
  format.sample_rate = read_le32(&fields[4]);
  format.byte_rate = read_le32(&fields[8]);
  format.block_align = read_le16(&fields[12]);
  format.bits_per_sample = read_le16(&fields[14]);
  format.sub_format = 0;
  std::uint32_t consumed = fields_size;
  if (format.format_tag == format_extensible && size >= extensible_size) {
    // Cut short, the extension is ignored: the next chunk header cannot be read either.
    const std::size_t extension = extensible_size - fields_size;
    const std::size_t got = read_bytes(reader, &fields[fields_size], extension);
    consumed += static_cast<std::uint32_t>(got);
    if (got == extension && read_le16(&fields[16]) >= 22) {
      format.sub_format = read_le16(&fields[24]);
    }
  }
  skip_bytes(reader, padded(size) - consumed);
  return 0;
}

bool is_chunk(const std::uint8_t* id, const char* name) {
  return std::memcmp(id, name, 4) == 0;
}

int walk_chunks(wave_reader& reader) {
  std::uint8_t header[12];
  if (read_bytes(reader, header, sizeof header) != sizeof header || !is_chunk(&header[0], "RIFF") ||
      !is_chunk(&header[8], "WAVE")) {
    return wave_error_not_wave;
  }
  // The RIFF size is not trusted: the walk goes on until it finds "data".
  bool fmt_seen = false;
  for (;;) {
    std::uint8_t id[4];
    if (read_bytes(reader, id, sizeof id) != sizeof id) {
      return wave_error_no_data;
    }
    if (is_chunk(id, "fmt ")) {
      if (const int code = read_fmt_chunk(reader); code != 0) {
        return code;
      }
      fmt_seen = true;
      continue;
    }
    std::uint32_t size = 0;
    if (is_chunk(id, "data")) {
      if (!fmt_seen) {
        return wave_error_format;
      }
      if (!read_chunk_size(reader, size) || size == 0) {
        return wave_error_no_data;
      }
      // Both would leave the data unreadable or the preview's frame count undefined; a block
      // smaller than its frame's samples declares a layout that no data can follow, as a file
      // that claims 65535 channels of 16 bits does, since the block is a 16-bit field.
      const wave_format& format = reader.format;
      if (format.block_align == 0 || format.bits_per_sample == 0 ||
          std::uint32_t{format.channels} * ((format.bits_per_sample + 7u) / 8u) >
              format.block_align) {
        return wave_error_format;
      }
      reader.bytes_left = size;
      reader.coding = coding_of(reader.format);
      return 0;
    }
    if (!read_chunk_size(reader, size)) {
      return wave_error_no_data;
    }
    skip_bytes(reader, padded(size));
  }
}

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float samples are IEEE 754");

float float_from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double double_from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The low 16 bits of value as a signed 16-bit number.
int low_int16(std::uint32_t value) {
  return static_cast<int>((value & 0xFFFFu) ^ 0x8000u) - 0x8000;
}

}  // namespace

int open_wave(wave_reader& reader, byte_source source) {
  reader.source = source;
  reader.format = {};
  reader.bytes_left = 0;
  reader.block.resize(std::max<std::size_t>(reader.block_size, 1));
  reader.block_next = 0;
  reader.block_end = 0;
  reader.at_end = false;
  reader.read_failed = false;
  return walk_chunks(reader);
}

namespace {

// The bytes of one sample as read: the last two, the first eight, and how many bits came.
struct sample_bytes {
  std::uint32_t last_two = 0;
  std::uint64_t first_eight = 0;
  unsigned bits_read = 0;
  bool whole = false;  // all of the sample's bytes, not a sample that the end cut short
};

// Samples are little-endian and take ceil(bits / 8) bytes.
sample_bytes next_sample_bytes(wave_reader& reader) {
  const unsigned bits = reader.format.bits_per_sample;
  sample_bytes got;
  do {
    const int byte = next_byte(reader);
    if (byte < 0) {
      reader.bytes_left = 0;
      break;
    }
    got.last_two = got.last_two >> 8 | static_cast<std::uint32_t>(byte) << 8;
    if (got.bits_read < 64) {
      got.first_eight |= static_cast<std::uint64_t>(byte) << got.bits_read;
    }
    got.bits_read += 8;
    --reader.bytes_left;
  } while (got.bits_read < bits && reader.bytes_left != 0);
  got.whole = got.bits_read >= bits;
  return got;
}

// A float sample's value, or 0 for a sample that the end cut short.
double float_value(const wave_reader& reader, const sample_bytes& got) {
  if (!got.whole) {
    return 0;
  }
  return reader.coding == sample_coding::float32
             ? float_from_bits(static_cast<std::uint32_t>(got.first_eight))
             : double_from_bits(got.first_eight);
}

}  // namespace

// An integer sample is the last two bytes read, so wider samples keep their top 16 bits; 8 bits
// or fewer are unsigned.
int read_sample(wave_reader& reader) {
  if (reader.bytes_left == 0) {
    return 0;
  }
  const sample_bytes got = next_sample_bytes(reader);
  if (got.bits_read == 0) {
    return 0;
  }
  const unsigned bits = reader.format.bits_per_sample;
  const std::uint32_t last_two = got.last_two;
  switch (reader.coding) {
    case sample_coding::integer:
      return low_int16(bits <= 8 ? last_two - 0x8000u : last_two);
    case sample_coding::float32:
    case sample_coding::float64:
      return float_to_sample(float_value(reader, got));
    case sample_coding::alaw:
      return alaw_to_linear(static_cast<std::uint8_t>(last_two >> 8));
    case sample_coding::mulaw:
      return mulaw_to_linear(static_cast<std::uint8_t>(last_two >> 8));
  }
  return 0;
}

namespace {

// Integer samples of width bytes from bytes, as read_sample decodes them.
void decode_integers(const std::uint8_t* bytes, std::size_t width, std::size_t count,
                     std::int16_t* samples) {
  if (width == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      samples[i] = (bytes[i] - 128) * 256;
    }
  } else if (width == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      samples[i] = low_int16(read_le16(&bytes[2 * i]));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      samples[i] = low_int16(read_le16(&bytes[width * i + width - 2]));
    }
  }
}

}  // namespace

std::size_t read_samples(wave_reader& reader, std::int16_t* samples, std::size_t max_samples) {
  const std::size_t width = (reader.format.bits_per_sample + 7u) / 8u;
  std::size_t count = 0;
  while (count < max_samples && reader.bytes_left != 0) {
    // Whole samples that stand in the block and in the data decode straight from the block;
    // read_sample takes the rest: refills, the data's end and every other coding.
    const std::size_t whole = std::min({(reader.block_end - reader.block_next) / width,
                                        reader.bytes_left / width, max_samples - count});
    if (reader.coding != sample_coding::integer || whole == 0) {
      samples[count++] = static_cast<std::int16_t>(read_sample(reader));
      continue;
    }
    decode_integers(&reader.block[reader.block_next], width, whole, samples + count);
    reader.block_next += whole * width;
    reader.bytes_left -= static_cast<std::uint32_t>(whole * width);
    count += whole;
  }
  return count;
}

float read_float_sample(wave_reader& reader) {
  if (!is_float_coding(reader.coding)) {
    return static_cast<float>(read_sample(reader)) / 32768.0f;
  }
  if (reader.bytes_left == 0) {
    return 0;
  }
  return float_sample(float_value(reader, next_sample_bytes(reader)));
}

std::size_t read_float_samples(wave_reader& reader, float* samples, std::size_t max_samples) {
  std::size_t count = 0;
  while (count < max_samples && reader.bytes_left != 0) {
    samples[count++] = read_float_sample(reader);
  }
  return count;
}

}  // namespace morvel
