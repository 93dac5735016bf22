#include "lib/input_reading.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/converter.h"
#include "lib/messages.h"
#include "wave/sample_coding.h"

namespace morvel {

namespace {

// Enough to tell a WAV file: "RIFF", its size, "WAVE".
constexpr std::size_t sniff_bytes = 12;
// The start of a file that a decoder may seek back over where the input cannot be rewound: its
// probe of the format, and the headers it reads again.
constexpr std::size_t kept_bytes = 256 * 1024;

bool rewind_callback(void* context) {
  const morvel_input& input = *static_cast<const morvel_input*>(context);
  return input.rewind != nullptr && input.rewind(input.client) == 0;
}

bool starts_as_wave(const std::uint8_t* head, std::ptrdiff_t got) {
  return got == static_cast<std::ptrdiff_t>(sniff_bytes) && std::memcmp(head, "RIFF", 4) == 0 &&
         std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Why reading the input stopped, in words, when it did not simply end.
std::string input_problem(const morvel_converter& c) {
  if (c.bytes.read_failed) {
    return error_number_text(c.source.error);
  }
  if (c.bytes.seek_refused) {
    return cannot_seek_text();
  }
  const std::string failure = c.is_wave ? "" : sound_failure(c.sound);
  return failure.empty() ? failure : undecodable_text(failure);
}

int open_wave_file(morvel_converter& c) {
  c.reader = {};
  if (const int code = open_wave(c.reader, forward_source(c.bytes)); code != 0) {
    const std::string detail =
        c.bytes.read_failed ? error_number_text(c.source.error) : wave_refusal_text(code);
    return c.source.cancelled
               ? cancelled(c)
               : fail(c, MORVEL_E_OPEN_INPUT, open_failure_text(c.input_name.c_str(), detail));
  }
  c.channels = c.reader.format.channels;
  c.input_rate = c.reader.format.sample_rate;
  c.input_frames = c.reader.bytes_left / c.reader.format.block_align;
  return MORVEL_OK;
}

int open_other_file(morvel_converter& c) {
  c.bytes.keep = kept_bytes;
  c.sound = {};
  std::string reason;
  if (open_sound_file(c.sound, c.bytes, reason) != 0) {
    const std::string detail = c.bytes.read_failed    ? error_number_text(c.source.error)
                               : c.bytes.seek_refused ? cannot_seek_text()
                                                      : not_sound_text(reason);
    return c.source.cancelled
               ? cancelled(c)
               : fail(c, MORVEL_E_OPEN_INPUT, open_failure_text(c.input_name.c_str(), detail));
  }
  // A decoder may probe what a pipe cannot give, such as the end, and do without it; once
  // the sound is read, a seek that the input cannot make loses sound.
  c.bytes.seek_refused = false;
  c.channels = c.sound.channels;
  c.input_rate = c.sound.sample_rate;
  c.input_frames = c.sound.frames;
  return MORVEL_OK;
}

// A decoded frame's channels mixed into one 16-bit sample, as a WAV file's are: floats first
// become samples as a float WAV file's do.
std::int16_t mixed_sample(const std::int16_t* frame, unsigned channels) {
  return channels == 1 ? frame[0] : mix_frame(frame, channels);
}

// Reads the next frames of the sound file into the mixed samples after the held one.
std::size_t read_sound_frames(morvel_converter& c) {
  sound_reads& r = c.sound_blocks;
  const unsigned channels = r.channels;
  const std::size_t first = r.held;
  if (r.floats) {
    const std::size_t got = read_sound_float(c.sound, r.f32.data(), r.frames_per_read);
    for (std::size_t i = 0; i < got * channels; ++i) {
      r.f32[i] = float_sample(r.f32[i]);
    }
    for (std::size_t f = 0; f < got; ++f) {
      r.mixed_f32[first + f] = mix_float_frame(r.f32.data() + f * channels, channels);
    }
    return got;
  }
  std::size_t got = 0;
  if (c.sound.float_samples) {
    got = read_sound_float(c.sound, r.f32.data(), r.frames_per_read);
    for (std::size_t i = 0; i < got * channels; ++i) {
      r.s16[i] = static_cast<std::int16_t>(float_to_sample(r.f32[i]));
    }
  } else {
    got = read_sound_s16(c.sound, r.s16.data(), r.frames_per_read);
  }
  for (std::size_t f = 0; f < got; ++f) {
    r.mixed_s16[first + f] = mixed_sample(r.s16.data() + f * channels, channels);
  }
  return got;
}

// Moves the frame held back by the last read to the front, now that its block has been taken.
void move_held_frame(sound_reads& r) {
  if (r.held == 0) {
    return;
  }
  if (r.floats) {
    r.mixed_f32[0] = r.mixed_f32[r.held_from];
  } else {
    r.mixed_s16[0] = r.mixed_s16[r.held_from];
  }
}

input_block read_sound_block(morvel_converter& c) {
  sound_reads& r = c.sound_blocks;
  if (r.ended) {
    return {{}, true};
  }
  move_held_frame(r);
  const std::size_t got = read_sound_frames(c);
  r.frames_read += got;
  const std::size_t total = r.held + got;
  // A full read may have more after it: its last frame waits for the next.
  r.ended = got < r.frames_per_read;
  const std::size_t count = r.ended ? total : total - 1;
  const input_block block{r.floats ? sample_block{nullptr, r.mixed_f32.data(), count}
                                   : sample_block{r.mixed_s16.data(), nullptr, count},
                          r.ended};
  r.held = r.ended ? 0 : 1;
  r.held_from = count;
  return block;
}

}  // namespace

int open_any_input(morvel_converter& c) {
  c.source.error = 0;
  c.bytes = seekable_bytes{};
  c.bytes.source = as_byte_source(c.source);
  c.bytes.rewind = rewind_callback;
  c.bytes.rewind_context = &c.input;
  c.bytes.size = c.input.length == MORVEL_LENGTH_UNKNOWN ? 0 : c.input.length;
  c.bytes.keep = sniff_bytes;
  std::uint8_t head[sniff_bytes];
  const std::ptrdiff_t got = read_bytes(c.bytes, head, sniff_bytes);
  static_cast<void>(seek_bytes(c.bytes, 0, seek_from::start));
  if (c.source.cancelled) {
    return cancelled(c);
  }
  if (got <= 0) {
    return fail(c, MORVEL_E_OPEN_INPUT,
                open_failure_text(c.input_name.c_str(),
                                  got < 0 ? error_number_text(c.source.error) : "an empty file"));
  }
  c.is_wave = starts_as_wave(head, got);
  return c.is_wave ? open_wave_file(c) : open_other_file(c);
}

void start_input_blocks(morvel_converter& c, std::size_t block_frames, bool floats_for_rate_path) {
  if (c.is_wave) {
    c.wave_reads = make_mixed_reads(c.channels, block_frames,
                                    floats_for_rate_path && is_float_coding(c.reader.coding));
    return;
  }
  sound_reads& r = c.sound_blocks;
  r = {};
  r.channels = c.channels;
  r.floats = floats_for_rate_path && c.sound.float_samples;
  // Room for the held frame beside a read, so that a block is never more than block_frames.
  r.frames_per_read = std::max<std::size_t>(1, frames_per_read(c.channels, block_frames) - 1);
  const std::size_t samples = r.frames_per_read * c.channels;
  if (c.sound.float_samples) {
    r.f32.resize(samples);
  }
  if (!r.floats) {
    r.s16.resize(samples);
  }
  if (r.floats) {
    r.mixed_f32.resize(r.frames_per_read + 1);
  } else {
    r.mixed_s16.resize(r.frames_per_read + 1);
  }
}

input_block read_input_block(morvel_converter& c) {
  if (c.is_wave) {
    const std::size_t count = read_mixed(c.reader, c.wave_reads);
    const sample_block samples = c.wave_reads.floats
                                     ? sample_block{nullptr, c.wave_reads.mixed_f32.data(), count}
                                     : sample_block{c.wave_reads.mixed.data(), nullptr, count};
    return {samples, c.reader.bytes_left == 0};
  }
  return read_sound_block(c);
}

bool input_read_failed(const morvel_converter& c) {
  return c.is_wave ? c.reader.read_failed : !input_problem(c).empty();
}

std::string read_failure_text(const morvel_converter& c) {
  return std::string(morvel_code_heading(MORVEL_E_READ_INPUT)) + literal_text(c.input_name) + ": " +
         literal_text(input_problem(c)) + "\n";
}

int cancelled(morvel_converter& c) {
  return fail(c, MORVEL_E_CANCELLED, morvel_code_heading(MORVEL_E_CANCELLED));
}

int input_failure(morvel_converter& c) {
  return c.source.cancelled ? cancelled(c) : fail(c, MORVEL_E_READ_INPUT, read_failure_text(c));
}

int write_input_blocks(morvel_converter& c) {
  if (c.is_wave) {
    return write_reader_blocks(c.blocks, c.reader, c.channels);
  }
  start_input_blocks(c, c.blocks.encoder.block_samples, c.plan.rate_path);
  input_block block;
  while (!block.ends && !c.blocks.summary.cut) {
    block = read_input_block(c);
    if (block.samples.count != 0 && write_block(c.blocks, block.samples, block.ends) != 0) {
      return encode_failed_write;
    }
  }
  return input_read_failed(c) ? encode_failed_read : 0;
}

}  // namespace morvel
