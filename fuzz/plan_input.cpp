/*
 * Turns a fuzzer's raw bytes into a plan_input and back. Reading accepts any bytes: it consumes
 * the control byte, then takes sections by moving a shared pointer and remaining size forward
 * until the input is spent. Writing emits the same sections in the same order, so the two
 * functions must change together.
 */
#include "plan_input.h"

#include <algorithm>

namespace morvel::fuzz {

namespace {

// The next section, or nothing once the input is spent.
bool take_section(const std::uint8_t*& data, std::size_t& size, std::string& section) {
  if (size < 2) {
    return false;
  }
  // A declared length of 500 with 10 bytes left gives a section of 10.
  const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  section.assign(reinterpret_cast<const char*>(data + 2), length);
  data += 2 + length;
  size -= 2 + length;
  return true;
}

// The length has two bytes, so a section must not exceed 65535 bytes.
void put_section(bytes& out, const std::string& section) {
  out.push_back(static_cast<std::uint8_t>(section.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(section.size() >> 8));
  out.insert(out.end(), section.begin(), section.end());
}

}  // namespace

plan_input read_plan_input(const std::uint8_t* data, std::size_t size) {
  plan_input input;
  if (size == 0) {
    return input;
  }
  input.controls = data[0];
  ++data;
  --size;
  std::string section;
  if (take_section(data, size, section)) {
    for (std::size_t at = 0; at < section.size();) {
      const std::size_t end = std::min(section.find('\n', at), section.size());
      const std::string line = section.substr(at, end - at);
      // Only the first '=' splits: "a=b=c" becomes "a" and "b=c", and a line without one becomes a
      // name with an empty value.
      const std::size_t equals = line.find('=');
      input.settings.emplace_back(line.substr(0, equals),
                                  equals == std::string::npos ? "" : line.substr(equals + 1));
      at = end + 1;
    }
  }
  // The result is ignored because a spent input just leaves these texts empty.
  take_section(data, size, input.list);
  take_section(data, size, input.one_sound);
  while (input.files.size() < plan_files_max && take_section(data, size, section)) {
    input.files.emplace_back(section.begin(), section.end());
  }
  return input;
}

bytes write_plan_input(const plan_input& input) {
  bytes out{input.controls};
  std::string settings;
  for (const auto& [name, value] : input.settings) {
    settings += name + "=" + value + "\n";
  }
  put_section(out, settings);
  put_section(out, input.list);
  put_section(out, input.one_sound);
  for (const bytes& file : input.files) {
    put_section(out, std::string(file.begin(), file.end()));
  }
  return out;
}

}  // namespace morvel::fuzz
