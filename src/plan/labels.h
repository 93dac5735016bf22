#pragma once

#include <string>
#include <vector>

// The labels of a set's sounds, from which the assembler's, the C header's and the JSON's names
// are made: sample_NAME for a sound's first part, sample_NAME_1, sample_NAME_2 for the later.
namespace morvel {

// A file name's label: its last path element without the extension, lower-cased, each character
// outside [a-z0-9_] as '_' and runs of '_' as one; "s_" before a leading digit, "sound" for
// nothing left.
std::string label_of(const std::string& text);

// The path's file name without the folders and the extension.
std::string file_stem(const std::string& path);

// The labels of sounds of these base labels and part counts, in order: a sound whose label or
// part labels would equal an earlier one's, or a table's name, takes the first free suffix _2,
// _3, ...
std::vector<std::string> unique_labels(const std::vector<std::string>& wanted,
                                       const std::vector<std::size_t>& part_counts);

// The label of a sound's part: LABEL, then LABEL_1, LABEL_2, ...
std::string part_label(const std::string& label, std::size_t part);

}  // namespace morvel
