#pragma once

#include "io/input_file.h"
#include "io/output_file.h"
#include "morvel/morvel.h"

// The files of a run as the library's input and output callbacks.
namespace morvel {

// Reads the input from where it stands; skips seek where the file can, and a pipe reads
// through; rewinding goes back to where it stood now, where seeking works. size is that of a
// regular file, else 0.
morvel_input input_callbacks(input_file& input);

// The stream and the preview files behind a conversion's output; stream may be null for a
// decoding, which writes its wave file through the preview's callbacks.
struct output_files {
  output_file* stream = nullptr;
  output_file* preview = nullptr;
};

// Writes go through each file's buffer; the preview's header is written over in place only in
// a regular file that is not the standard output, which may be appended to.
morvel_output output_callbacks(output_files& files);

// The chip preview's file behind its callbacks, its header written over as the preview's is.
morvel_chip_preview chip_preview_callbacks(output_file& chip);

}  // namespace morvel
