/*
 * Wraps open files in tables of C-style callbacks, each of which casts its client pointer back to
 * the file or pair of files behind it. The callbacks return 0 or an errno value. The tables hold
 * pointers, so the files must outlive them. Input and output keep their position, buffer and first
 * error in the file objects, which successive calls share.
 */
#include "io/file_callbacks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvel {

namespace {

// got is 0 both at the end and after a failure, so only the return value tells them apart. EIO
// stands in when no errno was recorded, since 0 would read as success.
int read_input(void* client, unsigned char* dest, std::size_t count, std::size_t* got) {
  input_file& input = *static_cast<input_file*>(client);
  const byte_source source = input_source(input);
  const std::ptrdiff_t read = source.read(source.context, dest, count);
  *got = read > 0 ? static_cast<std::size_t>(read) : 0;
  return read < 0 ? (input.error != 0 ? input.error : EIO) : 0;
}

int skip_input(void* client, unsigned long long count) {
  input_file& input = *static_cast<input_file*>(client);
  const byte_source source = input_source(input);
  return source.skip(source.context, count) ? 0 : ESPIPE;
}

// Depends on input.start, which input_callbacks sets; a pipe fails the seek and gives ESPIPE.
int rewind_input(void* client) {
  const input_file& input = *static_cast<input_file*>(client);
  const off_t start = static_cast<off_t>(input.start);
  return ::lseek(input.file.fd, start, SEEK_SET) == start ? 0 : ESPIPE;
}

int write_to(output_file* out, const unsigned char* bytes, std::size_t count) {
  return write_output(*out, bytes, count) == 0 ? 0 : out->error;
}

// Must not be called when files.stream is null, as it may be for a decoding.
int write_stream(void* client, const unsigned char* bytes, std::size_t count) {
  return write_to(static_cast<output_files*>(client)->stream, bytes, count);
}

int write_preview(void* client, const unsigned char* bytes, std::size_t count) {
  return write_to(static_cast<output_files*>(client)->preview, bytes, count);
}

int rewrite_file(output_file& out, unsigned long long offset, const unsigned char* bytes,
                 std::size_t count) {
  // Refuses before the flush, so the buffered bytes stay as they were.
  if (!out.regular || out.standard) {
    return ESPIPE;
  }
  // Flushing first keeps older buffered bytes from landing on top of the rewritten ones later.
  return flush_output(out) == 0 && write_output_at(out, offset, bytes, count) == 0 ? 0 : out.error;
}

int rewrite_preview(void* client, unsigned long long offset, const unsigned char* bytes,
                    std::size_t count) {
  return rewrite_file(*static_cast<output_files*>(client)->preview, offset, bytes, count);
}

// The client is the output_file itself, not an output_files as for the preview, so the two sets of
// callbacks are not interchangeable.
int write_chip(void* client, const unsigned char* bytes, std::size_t count) {
  return write_to(static_cast<output_file*>(client), bytes, count);
}

int rewrite_chip(void* client, unsigned long long offset, const unsigned char* bytes,
                 std::size_t count) {
  return rewrite_file(*static_cast<output_file*>(client), offset, bytes, count);
}

}  // namespace

morvel_input input_callbacks(input_file& input) {
  const off_t start = ::lseek(input.file.fd, 0, SEEK_CUR);
  // A pipe has no offset and lseek gives -1, which counts as a start of 0.
  input.start = start > 0 ? start : 0;
  struct stat info;
  // The length of what is read: from where reading starts.
  const bool sized =
      ::fstat(input.file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= input.start;
  // A file of 1000 bytes that stands at offset 200 has a size of 800; one that stands past its end
  // has an unknown length.
  return {
      sizeof(morvel_input),
      &input,
      read_input,
      skip_input,
      rewind_input,
      sized ? static_cast<unsigned long long>(info.st_size - input.start) : MORVEL_LENGTH_UNKNOWN};
}

morvel_output output_callbacks(output_files& files) {
  morvel_output output = MORVEL_OUTPUT_INIT;
  output.client = &files;
  output.write_stream = write_stream;
  output.write_preview = write_preview;
  output.rewrite_preview = rewrite_preview;
  output.stream_name = files.stream != nullptr ? files.stream->path : nullptr;
  output.preview_name = files.preview != nullptr ? files.preview->path : nullptr;
  return output;
}

morvel_chip_preview chip_preview_callbacks(output_file& chip) {
  return {sizeof(morvel_chip_preview), &chip, write_chip, rewrite_chip, chip.path};
}

}  // namespace morvel
