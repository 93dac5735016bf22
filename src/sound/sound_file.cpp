// Sound files through libsndfile, which reads the input through the seekable bytes.
#include "sound/sound_file.h"

#include <sndfile.h>

#include <cstdio>
#include <mutex>

namespace morvel {

struct sound_decoder {
  SNDFILE* file = nullptr;
  seekable_bytes* bytes = nullptr;
  unsigned channels = 0;
  bool past_end = false;  // the decoder read on past the end of an input of unknown size
};

void sound_decoder_closer::operator()(sound_decoder* decoder) const {
  if (decoder->file != nullptr) {
    sf_close(decoder->file);
  }
  delete decoder;
}

namespace {

seekable_bytes& bytes_of(void* user) {
  return *static_cast<seekable_bytes*>(user);
}

sf_count_t file_length(void* user) {
  const std::uint64_t size = bytes_of(user).size;
  return size != 0 ? static_cast<sf_count_t>(size) : SF_COUNT_MAX;
}

sf_count_t seek(sf_count_t offset, int whence, void* user) {
  const seek_from from = whence == SEEK_CUR   ? seek_from::current
                         : whence == SEEK_END ? seek_from::end
                                              : seek_from::start;
  return seek_bytes(bytes_of(user), offset, from);
}

sf_count_t read(void* dest, sf_count_t count, void* user) {
  const std::ptrdiff_t got =
      read_bytes(bytes_of(user), static_cast<std::uint8_t*>(dest), static_cast<std::size_t>(count));
  return got < 0 ? 0 : got;
}

sf_count_t write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t tell(void* user) {
  return static_cast<sf_count_t>(bytes_of(user).position);
}

// Codings that decode to floats: those are read as floats, the integer ones as integers.
bool decodes_to_floats(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// Some decoders take the length of an input of unknown size (a pipe) for endless, and past its
// end decode blocks of zeros for ever. There, frames are read one at a time, and the first
// read that sends the decoder past the end gives the last of the sound.
template <typename Sample>
std::size_t read_frames(sound_decoder& decoder, Sample* samples, std::size_t frames,
                        sf_count_t (*read_frames_of)(SNDFILE*, Sample*, sf_count_t)) {
  if (decoder.bytes->size != 0) {
    const sf_count_t got = read_frames_of(decoder.file, samples, static_cast<sf_count_t>(frames));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  std::size_t done = 0;
  while (done < frames && !decoder.past_end) {
    const std::uint64_t empty_reads = decoder.bytes->empty_reads;
    if (read_frames_of(decoder.file, samples + done * decoder.channels, 1) != 1) {
      break;
    }
    decoder.past_end = decoder.bytes->empty_reads != empty_reads;
    done += decoder.past_end ? 0 : 1;
  }
  return done;
}

}  // namespace

int open_sound_file(sound_file& file, seekable_bytes& bytes, std::string& reason) {
  SF_VIRTUAL_IO io{file_length, seek, read, write, tell};
  SF_INFO info{};
  // libsndfile keeps the reason that an open failed in one variable for the whole process:
  // opens are taken one at a time, so that each reads its own reason.
  static std::mutex opening;
  SNDFILE* opened = nullptr;
  {
    const std::lock_guard<std::mutex> one_at_a_time(opening);
    opened = sf_open_virtual(&io, SFM_READ, &info, &bytes);
    if (opened == nullptr) {
      reason = sf_strerror(nullptr);
      return -1;
    }
  }
  file.channels = info.channels > 0 ? static_cast<unsigned>(info.channels) : 0;
  file.decoder.reset(new sound_decoder{opened, &bytes, file.channels, false});
  file.sample_rate = info.samplerate;
  file.frames =
      info.frames > 0 && info.frames != SF_COUNT_MAX ? static_cast<std::uint64_t>(info.frames) : 0;
  file.float_samples = decodes_to_floats(info.format);
  return 0;
}

std::size_t read_sound_s16(sound_file& file, std::int16_t* samples, std::size_t frames) {
  return read_frames(*file.decoder, samples, frames, sf_readf_short);
}

std::size_t read_sound_float(sound_file& file, float* samples, std::size_t frames) {
  return read_frames(*file.decoder, samples, frames, sf_readf_float);
}

std::string sound_failure(const sound_file& file) {
  if (file.decoder == nullptr || sf_error(file.decoder->file) == SF_ERR_NO_ERROR) {
    return "";
  }
  return sf_strerror(file.decoder->file);
}

}  // namespace morvel
