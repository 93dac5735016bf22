#pragma once

#include "io/file_identity.h"
#include "io/output_file.h"

namespace morvel {

constexpr int outputs_stream_failed = -1;            // the stream cannot be opened or emptied
constexpr int outputs_preview_failed = -2;           // the preview cannot be opened
constexpr int outputs_preview_emptying_failed = -3;  // the preview cannot be emptied
constexpr int outputs_clash = -4;           // an opened output is the input or the other output
constexpr int outputs_preview_in_use = -5;  // another conversion holds the preview
constexpr int outputs_stream_in_use = -6;   // another conversion holds the stream

// Opens the stream, then the preview, without truncating either, creating a missing one empty;
// checks the opened files against the input and each other, and locks each output that is a
// regular file for the rest of the run. Only then does each output go to a temporary beside
// its file (see write_beside), which commit_output renames over it, or where it cannot, is
// emptied. A refusal removes the files that it created and leaves the others as they were.
// Each output is guarded from its creation, or from its emptying, on, and its temporary too. A path
// of nullptr makes an output that keeps nothing. Returns 0 or an outputs_ code; with outputs_clash,
// clash says which files clash.
[[nodiscard]] int open_outputs(int input_fd, const char* stream_path, const char* preview_path,
                               output_file& stream, output_file& preview, file_clash& clash);

}  // namespace morvel
