#pragma once

namespace morvel {

// Which of the three files a conversion touches are one and the same file.
enum class file_clash {
  none,
  stream_is_input,   // outfile is the input
  preview_is_input,  // decomp.wav is the input
  stream_is_preview  // outfile is decomp.wav
};

// Compares by device and inode, so links and other spellings count; an outfile that does not
// exist yet is decomp.wav when it would be created under that name in the current directory.
file_clash find_clash(int input_fd, const char* stream_path, const char* preview_path);

}  // namespace morvel
