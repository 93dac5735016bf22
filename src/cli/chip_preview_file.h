#pragma once

#include "io/output_file.h"

// The chip preview of --chip-preview, an output beside the stream and the preview, under the
// same rules: never the input or another output, locked, and written beside its file.
namespace morvel {

// The paths of a conversion's files; preview_path and plot_path may be null.
struct conversion_paths {
  const char* stream = nullptr;
  const char* preview = nullptr;
  const char* plot = nullptr;
};

// Refuses a chip preview path that names the input or another output now; returns 1 then,
// after the message, else 0.
int check_chip_preview_path(int input_fd, const char* chip_path, const conversion_paths& paths);

// Opens the chip preview without emptying it, creating a missing one (guarded), before any
// other output is emptied; refused when it cannot be opened or when it is the input. Returns the
// exit status, after the message of a refusal.
int open_chip_preview_file(output_file& chip, int input_fd, const char* chip_path,
                           const conversion_paths& paths);

// Once the other outputs are open: refused when it is one of them or when another conversion
// holds it; else locked, and written beside its file (or, where it cannot be, emptied). Returns the
// exit status, after the message of a refusal.
int ready_chip_preview_file(output_file& chip, const output_file& stream,
                            const output_file& preview, const output_file& plot);

}  // namespace morvel
