/* The command line's conversion written against the installed library alone, in C, through the
 * library's file callbacks:
 *   c_api_convert [--start L] [--pad B+E] [--max-bytes N] [--rate HZ] [--amplitude A]
 *                 [--quality] [--mix] in.wav out.dmc preview.wav [upsample_pct [amplitude]]
 * It says on the standard streams what `morvel -p preview.wav ...` says for a conversion that
 * starts, so that the install test can compare the two. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <morvel/morvel.h>

/* This is the client that every output callback receives: main fills both streams before
   converting and keeps the struct on its stack for the whole call. The input callbacks get the
   bare FILE* instead. */
struct files {
  FILE* stream;
  FILE* preview;
};

/* A short read counts as success, so the caller must go by *got. Zero bytes with a return of 0
   means the end of the file, and EIO is returned only when a failed read delivered nothing. */
static int read_input(void* client, unsigned char* dest, size_t count, size_t* got) {
  *got = fread(dest, 1, count, (FILE*)client);
  return *got == 0 && ferror((FILE*)client) ? EIO : 0;
}

/* fseek also clears the end-of-file mark, so a file already read to its end can be read again. An
   input that cannot seek gives ESPIPE. */
static int rewind_input(void* client) {
  return fseek((FILE*)client, 0, SEEK_SET) == 0 ? 0 : ESPIPE;
}

/* Anything less than the full count is a failure. Since stdio buffers, a full disk may show only
   when the file is closed, which is why main checks fclose too. */
static int write_to(FILE* file, const unsigned char* bytes, size_t count) {
  return fwrite(bytes, 1, count, file) == count ? 0 : EIO;
}

static int write_stream(void* client, const unsigned char* bytes, size_t count) {
  return write_to(((struct files*)client)->stream, bytes, count);
}

static int write_preview(void* client, const unsigned char* bytes, size_t count) {
  return write_to(((struct files*)client)->preview, bytes, count);
}

/* Overwrites bytes already written, then returns to the position saved beforehand. With 1000 bytes
   written, a patch of 4 bytes at offset 4 leaves the position at 1000, so the next write_preview
   still appends; without the last seek it would overwrite what follows the patch. */
static int rewrite_preview(void* client, unsigned long long offset, const unsigned char* bytes,
                           size_t count) {
  FILE* file = ((struct files*)client)->preview;
  long end = ftell(file);
  int failed = fseek(file, (long)offset, SEEK_SET) != 0 || write_to(file, bytes, count) != 0 ||
               fseek(file, end, SEEK_SET) != 0;
  return failed ? EIO : 0;
}

/* The options that take a value, by the names the command line gives them. */
static int option_of(const char* name, morvel_option* option) {
  static const struct {
    const char* name;
    morvel_option option;
  } names[] = {{"--start", MORVEL_START_LEVEL},
               {"--pad", MORVEL_PAD},
               {"--max-bytes", MORVEL_MAX_BYTES},
               {"--rate", MORVEL_RATE_HZ},
               {"--amplitude", MORVEL_AMPLITUDE}};
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(name, names[i].name) == 0) {
      *option = names[i].option;
      return 1;
    }
  }
  /* *option is left unset here, so a caller may use it only after a return of 1. */
  return 0;
}

/* The options that messages name, as the command line names them. */
static const char* const shown_names[] = {
    NULL,    "upsample_pct", "--amplitude", "--amplitude auto", "--rate",    "--quality", "--start",
    "--mix", "--pad",        "--pad",       "--max-bytes",      "--preview", "--plot",    "--pad",
    NULL,    NULL,           "--gain",      "--normalize"};

/* Takes ownership of the converter: the message is fetched and written before the free, and the
   caller must not touch the converter afterwards. It closes no files. */
static int fail(morvel_converter* converter) {
  fputs(morvel_error_message_named(converter, shown_names,
                                   sizeof shown_names / sizeof shown_names[0]),
        stderr);
  morvel_converter_free(converter);
  return 1;
}

int main(int argc, char** argv) {
  morvel_converter* converter = morvel_converter_new();
  morvel_option option;
  struct files files = {NULL, NULL};
  morvel_output output = MORVEL_OUTPUT_INIT;
  morvel_input input = MORVEL_INPUT_INIT;
  FILE* wave;
  int at = 1;
  int converted;
  if (converter == NULL) {
    return 1;
  }
  /* Options end at the first argument without a leading "--". In "--start -5 in.wav" the value is
     consumed by the ++at below, so "-5" is never tested here and the loop stops at in.wav. */
  for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
    int code = MORVEL_OK;
    if (strcmp(argv[at], "--quality") == 0) {
      code = morvel_set_int(converter, MORVEL_QUALITY, 1);
    } else if (strcmp(argv[at], "--mix") == 0) {
      code = morvel_set_int(converter, MORVEL_MIX, 1);
    } else if (at + 1 < argc && option_of(argv[at], &option)) {
      code = morvel_set_string(converter, option, argv[++at]);
    } else {
      fprintf(stderr, "c_api_convert: unknown option %s\n", argv[at]);
      code = MORVEL_E_USAGE;
    }
    if (code != MORVEL_OK) {
      return fail(converter);
    }
  }
  /* Counts what is left after the options: three file names are required, a fourth argument is
     upsample_pct and a fifth the amplitude. */
  if (argc - at < 3 ||
      (argc - at > 3 && morvel_set_string(converter, MORVEL_UPSAMPLE_PCT, argv[at + 3]) != 0) ||
      (argc - at > 4 && morvel_set_string(converter, MORVEL_AMPLITUDE, argv[at + 4]) != 0) ||
      morvel_check_options(converter, 0) != MORVEL_OK) {
    return fail(converter);
  }
  fputs(morvel_settings_line(converter), stdout);
  /* Redirected output is buffered, so without the flush this line could come out after messages
     written later to stderr. */
  fflush(stdout);
  wave = fopen(argv[at], "rb");
  if (wave == NULL) {
    fputs(morvel_code_heading(MORVEL_E_OPEN_INPUT), stderr);
    morvel_converter_free(converter);
    return 1;
  }
  input.client = wave;
  input.read = read_input;
  input.rewind = rewind_input;
  morvel_set_input_name(converter, argv[at]);
  if (morvel_open_input(converter, &input) != MORVEL_OK) {
    fclose(wave);
    return fail(converter);
  }
  /* Opening with "wb" empties an existing file, so this waits until the input has been accepted. */
  files.stream = fopen(argv[at + 1], "wb");
  files.preview = fopen(argv[at + 2], "wb");
  output.client = &files;
  output.write_stream = write_stream;
  output.write_preview = write_preview;
  output.rewrite_preview = rewrite_preview;
  output.stream_name = argv[at + 1];
  output.preview_name = argv[at + 2];
  /* The conversion runs only with both files open, so the callbacks never meet a null stream. */
  converted = files.stream != NULL && files.preview != NULL
                  ? morvel_convert_input(converter, &output)
                  : MORVEL_E_WRITE_STREAM;
  /* Closing flushes the last buffered bytes, so a failure here turns even a finished conversion
     into an error. */
  if ((files.preview != NULL && fclose(files.preview) != 0) ||
      (files.stream != NULL && fclose(files.stream) != 0)) {
    converted = MORVEL_E_WRITE_STREAM;
  }
  fclose(wave);
  if (converted != MORVEL_OK) {
    return fail(converter);
  }
  fputs(morvel_chosen_line(converter), stdout);
  fputs(morvel_warnings_named(converter, shown_names, sizeof shown_names / sizeof shown_names[0]),
        stderr);
  morvel_converter_free(converter);
  return 0;
}
