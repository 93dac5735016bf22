/*
 * Makes names fit for use as identifiers and keeps them apart within a set. file_stem cuts a path
 * down to its name, label_of folds text into the allowed characters, and unique_labels settles
 * clashes by trying suffixes against a set of the labels taken so far. It builds part names with
 * part_label, so the names it reserves are those that part_label gives later.
 */
#include "plan/labels.h"

#include <set>

namespace morvel {

namespace {

// sample_rate and the other tables' labels, which no sound's may equal.
const char* const table_names[] = {"rate", "dac", "addr", "len", "bank", "count"};

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string file_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot in first place starts no extension: .wav stays whole, while a/kick.v2.wav gives kick.v2.
  if (dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  return name;
}

std::string label_of(const std::string& text) {
  std::string label;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (!is_label_char(c)) {
      c = '_';
    }
    // An underscore is added only when the label does not already end in one, so "Kick - 01" gives
    // kick_01.
    if (c != '_' || label.empty() || label.back() != '_') {
      label += c;
    }
  }
  if (label.empty()) {
    return "sound";
  }
  if (label[0] >= '0' && label[0] <= '9') {
    label = "s_" + label;
  }
  return label;
}

std::string part_label(const std::string& label, std::size_t part) {
  return part == 0 ? label : label + "_" + std::to_string(part);
}

std::vector<std::string> unique_labels(const std::vector<std::string>& wanted,
                                       const std::vector<std::size_t>& part_counts) {
  std::set<std::string> taken(std::begin(table_names), std::end(table_names));
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // Each part's label has to be free, not just the first: with kick_1 taken, a two-part kick
    // becomes kick_2, with kick_2_1 as its second part.
    const auto free = [&](const std::string& label) {
      for (std::size_t part = 0; part < part_counts[i]; ++part) {
        if (taken.count(part_label(label, part)) != 0) {
          return false;
        }
      }
      return true;
    };
    std::string label = wanted[i];
    // The suffix goes on the wanted label, not on the last try, so tries run _2, _3 and not _2_3.
    for (int suffix = 2; !free(label); ++suffix) {
      label = wanted[i] + "_" + std::to_string(suffix);
    }
    for (std::size_t part = 0; part < part_counts[i]; ++part) {
      taken.insert(part_label(label, part));
    }
    labels.push_back(label);
  }
  return labels;
}

}  // namespace morvel
