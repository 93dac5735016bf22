#pragma once

namespace morvel {

// Which of the three files a conversion touches are one and the same file.
enum class file_clash {
  none,
  stream_is_input,   // outfile is the input
  preview_is_input,  // the preview is the input
  stream_is_preview  // outfile is the preview
};

// Compares the input with the outputs as their paths name them now, by device and inode, so
// that links and other spellings count; outputs that do not exist yet clash with nothing.
file_clash find_clash(int input_fd, const char* stream_path, const char* preview_path);

// The same for three open files, which no later change of a path can fool.
file_clash find_open_clash(int input_fd, int stream_fd, int preview_fd);

// Whether two open files are one file; a device such as /dev/null never is, since it keeps
// nothing.
bool same_open_file(int a, int b);

// Whether path names a file of any kind that exists now; "-" names none.
bool names_existing_file(const char* path);

// Whether path names the open file fd now; "-" names the standard output.
bool names_open_file(const char* path, int fd);

}  // namespace morvel
