/* Converts a WAV file through libmorvel, as `morvel -p preview.wav in.wav out.dmc P A` does:
 *   convert in.wav out.dmc preview.wav [upsample_pct [amplitude]] */
#include <stdio.h>
#include <stdlib.h>

#include <morvel/morvel.h>

/* The whole file in memory, or NULL when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  unsigned char* data = NULL;
  long length = 0;
  if (file == NULL) {
    return NULL;
  }
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 &&
      fseek(file, 0, SEEK_SET) == 0 && (data = malloc((size_t)length + 1)) != NULL &&
      fread(data, 1, (size_t)length, file) != (size_t)length) {
    free(data);
    data = NULL;
  }
  fclose(file);
  *size = (size_t)length;
  return data;
}

static int write_file(const char* path, const morvel_buffer* buffer) {
  FILE* file = fopen(path, "wb");
  int ok = file != NULL && fwrite(buffer->data, 1, buffer->size, file) == buffer->size;
  if (file != NULL && fclose(file) != 0) {
    ok = 0;
  }
  if (!ok) {
    perror(path);
  }
  return ok;
}

/* Messages name options by the library's names ("mix"); a front end gives its own. */
static const char* const option_names[MORVEL_LOOP + 1] = {[MORVEL_UPSAMPLE_PCT] = "upsample_pct",
                                                          [MORVEL_AMPLITUDE] = "--amplitude",
                                                          [MORVEL_MIX] = "--mix"};

static void print_failure(const morvel_converter* converter) {
  fputs(morvel_error_message_named(converter, option_names,
                                   sizeof option_names / sizeof option_names[0]),
        stderr);
}

int main(int argc, char** argv) {
  morvel_converter* converter;
  morvel_buffer stream = {NULL, 0};
  morvel_buffer preview = {NULL, 0};
  unsigned char* wave = NULL;
  size_t size = 0;
  int status = 1;

  if (argc < 4 || argc > 6) {
    fputs("usage: convert in.wav out.dmc preview.wav [upsample_pct [amplitude]]\n", stderr);
    return 1;
  }
  converter = morvel_converter_new();
  if (converter == NULL) {
    fputs("out of memory\n", stderr);
    return 1;
  }
  /* Messages name the input as it was given; the options take the command line's text. */
  if (morvel_set_input_name(converter, argv[1]) != MORVEL_OK ||
      (argc > 4 && morvel_set_string(converter, MORVEL_UPSAMPLE_PCT, argv[4]) != MORVEL_OK) ||
      (argc > 5 && morvel_set_string(converter, MORVEL_AMPLITUDE, argv[5]) != MORVEL_OK)) {
    print_failure(converter);
  } else {
    fputs(morvel_settings_line(converter), stdout);
    wave = read_file(argv[1], &size);
    if (wave == NULL) {
      perror(argv[1]);
    } else if (morvel_convert_memory(converter, wave, size, &stream, &preview) != MORVEL_OK) {
      print_failure(converter);
    } else if (write_file(argv[2], &stream) && write_file(argv[3], &preview)) {
      status = 0;
    }
  }
  free(wave);
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  morvel_converter_free(converter);
  return status;
}
