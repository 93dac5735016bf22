// What the page's planner needs besides the library's plan entries: a plan on one thread, decoded
// sound as a WAV file of floats, and the set's files kept in memory for the engine to copy out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "wave/little_endian.h"
#include "wave/sample_coding.h"
#include "wave/wave_header.h"
#include "web_api.h"

struct morvel_web_file {
  std::string name;
  std::vector<unsigned char> bytes;
};

struct morvel_web_files {
  std::vector<morvel_web_file> list;
};

namespace {

int keep_file(void* client, const char* name, const unsigned char* bytes, size_t count) {
  static_cast<morvel_web_files*>(client)->list.push_back({name, {bytes, bytes + count}});
  return 0;
}

}  // namespace

extern "C" {

morvel_plan* morvel_web_plan_new(void) {
  morvel_plan* plan = morvel_plan_new();
  // The core is built without threads: a second encoding at once could not start.
  if (plan != nullptr && morvel_plan_set(plan, "threads", "1") != MORVEL_OK) {
    morvel_plan_free(plan);
    return nullptr;
  }
  return plan;
}

int morvel_web_float_wave(const float* samples, size_t frames, unsigned channels,
                          unsigned sample_rate, morvel_buffer* wave) {
  *wave = {nullptr, 0};
  const std::uint64_t data = std::uint64_t{frames} * channels * sizeof(float);
  if (channels == 0 || channels > 0xFF || data > 0xFFFFFFFFu - 36) {
    return MORVEL_E_MEMORY;
  }
  morvel::wave_header header;
  morvel::build_wave_header(
      header, {static_cast<std::uint32_t>(frames), sample_rate,
               static_cast<std::uint8_t>(sizeof(float)), static_cast<std::uint8_t>(channels)});
  morvel::put_le16(&header[20], morvel::format_ieee_float);
  const std::size_t size = header.size() + static_cast<std::size_t>(data);
  wave->data = static_cast<unsigned char*>(std::malloc(size));
  if (wave->data == nullptr) {
    return MORVEL_E_MEMORY;
  }
  wave->size = size;
  std::memcpy(wave->data, header.data(), header.size());
  // WebAssembly is little-endian, as a WAV file's samples are.
  std::memcpy(wave->data + header.size(), samples, static_cast<std::size_t>(data));
  return MORVEL_OK;
}

morvel_web_files* morvel_web_files_new(void) {
  return new (std::nothrow) morvel_web_files;
}

void morvel_web_files_free(morvel_web_files* files) {
  delete files;
}

int morvel_web_plan_files(const morvel_plan* plan, morvel_web_files* files) {
  files->list.clear();
  return morvel_plan_files(plan, keep_file, files);
}

size_t morvel_web_files_count(const morvel_web_files* files) {
  return files->list.size();
}

const char* morvel_web_file_name(const morvel_web_files* files, size_t index) {
  return files->list[index].name.c_str();
}

const unsigned char* morvel_web_file_data(const morvel_web_files* files, size_t index) {
  return files->list[index].bytes.data();
}

size_t morvel_web_file_size(const morvel_web_files* files, size_t index) {
  return files->list[index].bytes.size();
}

}  // extern "C"
