/* libmorvel: turns sound into a 1-bit delta-modulation stream and its 8-bit WAV preview.
 *
 * A stream is a plain run of bytes, each holding eight delta bits, the first in bit 0. A 1 bit
 * steps a playback counter up one level, a 0 bit down one, within -32..31; the counter starts
 * at 0 (or MORVEL_START_LEVEL). The preview is an 8-bit mono WAV file that holds, after each
 * bit, the counter's value as the sample 4 * level + 128.
 *
 * Use: make a converter, set its options, then convert one input, either a whole file in
 * memory (morvel_convert_memory), a file read through callbacks (morvel_open_input, then
 * morvel_convert_input), or frames pushed in pieces (morvel_begin_frames, morvel_push_s16 or
 * morvel_push_float, morvel_finish). A converter converts once; morvel_reset makes it ready for
 * the next input. Every function that can fail returns 0 or a negative MORVEL_E_ code, and
 * morvel_error_message then holds its text.
 *
 * Once an input is opened or frames have begun, the options are fixed: every setter returns
 * MORVEL_E_STATE until the conversion ends or the converter is reset. A callback of a
 * converter may read it (the getters, morvel_input_rate), but any other call into the same
 * converter from one of its own callbacks returns MORVEL_E_STATE and changes nothing.
 *
 * Compatibility: a program built against 1.0 works with every later 1.x library. Each public
 * struct but morvel_buffer begins with size_t size, which the caller sets to sizeof the struct
 * (the MORVEL_..._INIT macros do); the library reads and writes only the members that this size
 * covers. Later versions only add options, codes, results and members at the end of structs.
 *
 * Strings that the library returns are static where the comment says so; the others belong to
 * the converter and stay valid until the next call that changes it (a setter, a conversion,
 * morvel_reset) or until it is freed.
 *
 * The library keeps no global state and writes nothing to the standard streams; converters
 * are independent of each other and may be used from different threads, one thread each. */
#ifndef MORVEL_MORVEL_H
#define MORVEL_MORVEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(MORVEL_BUILDING_LIBRARY) && defined(__GNUC__)
#define MORVEL_API __attribute__((visibility("default")))
#else
#define MORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MORVEL_VERSION_MAJOR 1
#define MORVEL_VERSION_MINOR 0
#define MORVEL_VERSION_PATCH 0
#define MORVEL_VERSION_STRING "1.0.0"
#define MORVEL_VERSION_NUMBER \
  (MORVEL_VERSION_MAJOR * 10000 + MORVEL_VERSION_MINOR * 100 + MORVEL_VERSION_PATCH)

/* "1.0.0" and 10000: the version of the library that is linked, which may be newer than the
 * header. The string is static. */
MORVEL_API const char* morvel_version(void);
MORVEL_API unsigned morvel_version_number(void);

/* Return codes. The text of each is in morvel_error_message. */
enum {
  MORVEL_OK = 0,
  MORVEL_E_SETTING = -1,       /* an option's value out of its range, or not a number */
  MORVEL_E_USAGE = -2,         /* options that do not go together */
  MORVEL_E_OPEN_INPUT = -3,    /* not a sound file that morvel reads */
  MORVEL_E_NOT_MONO = -4,      /* more than one channel, without MORVEL_MIX */
  MORVEL_E_RESAMPLE = -5,      /* the input's rate and the bit rate are too far apart */
  MORVEL_E_READ_INPUT = -6,    /* a read failed, or a decoder could not go on */
  MORVEL_E_WRITE_STREAM = -7,  /* the stream's write callback failed */
  MORVEL_E_WRITE_PREVIEW = -8, /* the preview's write or rewrite callback failed */
  MORVEL_E_READ_STREAM = -9,   /* decoding: the stream's read callback failed */
  MORVEL_E_REREAD = -10,       /* auto amplitude, normalize or loop on an input read once */
  MORVEL_E_MEMORY = -11,       /* memory ran out */
  MORVEL_E_STATE = -12,        /* a call out of order, such as a second conversion */
  MORVEL_E_NOT_STREAM = -13,   /* decoding: the input starts as a sound file (WAV, FLAC, ...) */
  MORVEL_E_PAD = -14,          /* the pad would add more than 65536 bytes to the stream */
  MORVEL_E_CANCELLED = -15,    /* the progress callback asked to stop */
  MORVEL_E_PLEDGE = -16,       /* more or fewer frames pushed than morvel_begin_frames pledged */
  MORVEL_E_PLAN_FIT = -17,     /* a sample set that does not fit its memory at its lowest rates */
  MORVEL_E_WRITE_CHIP_PREVIEW = -18 /* the chip preview's write or rewrite callback failed */
};

/* The first line of the message of a code, with its newline ("couldn't open wave file\n"; for
 * MORVEL_E_MEMORY, which may come without a converter, the whole message). Every code has one;
 * a code that is not one of the above gives "morvel: unknown failure\n". For a front end that
 * reports a failure of its own under the same heading, such as a failed close of an output
 * file. The text is static. */
MORVEL_API const char* morvel_code_heading(int code);

/* The code's name without its prefix, in lower case ("ok", "setting", ... "pledge"), or NULL
 * for a code that is not one of the above. For bindings, which read the codes by name. The
 * text is static. */
MORVEL_API const char* morvel_code_name(int code);

typedef struct morvel_converter morvel_converter;

/* A new converter with every option at its default, or NULL when memory ran out. */
MORVEL_API morvel_converter* morvel_converter_new(void);
MORVEL_API void morvel_converter_free(morvel_converter* converter);

/* Puts every option back to its default, forgets the input, the results and the last failure,
 * and makes the converter ready for a new conversion, after a success or a failure alike. The
 * input name and the progress callback are kept. MORVEL_E_STATE from one of the converter's
 * own callbacks. */
MORVEL_API int morvel_reset(morvel_converter* converter);

/* The options. Each is checked where it is set: a value out of range returns MORVEL_E_SETTING
 * and leaves the option as it was. Options that do not go together are refused with
 * MORVEL_E_USAGE when the conversion starts. The options are numbered from 1 without gaps;
 * morvel_option_name gives NULL past the last. */
typedef enum morvel_option {
  /* The exact path's bit rate in percent of the input's rate: 100..1000 (default 100). Each
   * input sample is held for whole bits. Not with MORVEL_RATE_HZ. */
  MORVEL_UPSAMPLE_PCT = 1,
  /* The gain: a full-scale input spans -A..A counter levels; 2..40 (default 24), a whole
   * number on the exact path, any number on the rate path. Set it with morvel_set_double, or
   * with morvel_set_int for a whole number. */
  MORVEL_AMPLITUDE = 2,
  /* 1: on the rate path, choose the gain of the best SNR, in steps of 0.5 dB, among those that
   * take the sound's peak to MORVEL_MIN_PEAK levels or more (the amplitude stays at 24 and
   * the gain scales it); the input is read twice. */
  MORVEL_AMPLITUDE_AUTO = 3,
  /* The rate path's bit rate in Hz, 1000..200000; 0 (the default) is the exact path. The
   * input is resampled to it, band-limited; with MORVEL_QUALITY, the bits are searched for.
   * Text may also give kilohertz: "33k", "16.8k". */
  MORVEL_RATE_HZ = 4,
  /* 1: on the rate path, search for the bits whose counter comes closest to the sound instead
   * of stepping greedily. */
  MORVEL_QUALITY = 5,
  /* The counter's start level, -32..31 (default 0). Also the start of a decoding. */
  MORVEL_START_LEVEL = 6,
  /* 1: average a frame's channels into one sample; without it, more than one channel is
   * refused. */
  MORVEL_MIX = 7,
  /* Complete the stream to the next length of n * PAD_BLOCK + PAD_EXTRA bytes with bytes of
   * alternating bits; PAD_BLOCK 0 (the default) pads nothing, and PAD_EXTRA (default 0) is
   * then ignored. A conversion whose pad would add
   * more than 65536 bytes fails with MORVEL_E_PAD before it writes any of them. */
  MORVEL_PAD_BLOCK = 8,
  MORVEL_PAD_EXTRA = 9,
  /* Cut the stream at this many bytes (with a pad, at the longest padded length within it);
   * 0 (the default) for no limit. A limit below the shortest padded length is refused with
   * MORVEL_E_USAGE. */
  MORVEL_MAX_BYTES = 10,
  /* 0: make no preview (default 1). */
  MORVEL_PREVIEW = 11,
  /* 1: measure the conversion as it is encoded, for morvel_quality and morvel_plot_svg, in
   * memory that does not grow with the input. */
  MORVEL_MEASURE = 12,
  /* Text only (morvel_set_string): BLOCK or BLOCK+EXTRA, as PAD_BLOCK and PAD_EXTRA. */
  MORVEL_PAD = 13,
  /* For a caller that resamples on its own: the frames pushed are already at MORVEL_RATE_HZ,
   * resampled from sound at this rate in Hz (0, the default: they are at the rate that
   * morvel_begin_frames gives, and the library resamples them). The two rates are checked as
   * the library's own resampling checks them, and the quality measure takes this one as the
   * input's. */
  MORVEL_RESAMPLED_FROM_HZ = 14,
  /* 1: measure, and keep the target and the counter of every bit as well, for
   * morvel_plot_data. They take about 5 bytes a bit. */
  MORVEL_PLOT_DATA = 15,
  /* The gain in dB applied to the sound before the amplitude, -60..60 (default 0). On the exact
   * path the samples are scaled, rounded and held within 16 bits before the whole-number
   * amplitude. */
  MORVEL_GAIN_DB = 16,
  /* 1..31: scale the sound so that its peak reaches this many counter levels either way (on the
   * exact path at most the amplitude's); 0 (the default) for none. The input is read twice:
   * for its peak, then for the conversion. */
  MORVEL_NORMALIZE = 17,
  /* With MORVEL_AMPLITUDE_AUTO, the lowest peak level, 1..31 (default 16), that the gain chosen
   * takes the sound's peak to. */
  MORVEL_MIN_PEAK = 18,
  /* -32..31: the stream ends with the counter at this level; MORVEL_END_LEVEL_NONE (the
   * default) ends it wherever the sound leaves it. Greedy stepping walks there after the sound, the
   * search ends its path there, a pad keeps it, and a cut at MORVEL_MAX_BYTES moves back far enough
   * to walk there within the limit. */
  MORVEL_END_LEVEL = 19,
  /* 1: on the rate path, a seamless loop: the sound is resampled to fill the stream's length
   * exactly (the nearest 16 n + 1 bytes to its own, which the chip loops, or the nearest length
   * of MORVEL_PAD's form), and the counter ends at the start level, so that every repeat starts
   * where the first did. A file is read through first for the sound's real length, whatever its
   * header declares, so a pipe is refused with MORVEL_E_REREAD; pushed frames need their count
   * pledged. */
  MORVEL_LOOP = 20,
  /* 1: leave out the sound's leading and trailing silence, samples below -60 dBFS (keeping one
   * sample of a silent sound). The input is read twice: for where its sound starts and ends,
   * then for the conversion, so a pipe is refused with MORVEL_E_REREAD. Not for pushed
   * frames. */
  MORVEL_TRIM = 21,
  /* The chip preview's sample rate in Hz, 8000..192000 (default 44100). */
  MORVEL_CHIP_PREVIEW_RATE = 22,
  /* On the rate path, what the greedy stepping and the search aim the counter at: 0 (the default,
   * "linear" as text) the sound itself; 1 ("chip") the level whose mixer output matches the sound,
   * so that the console's output follows it. A level that the linear aim gives as the channel value
   * d_t = 2 * level + 64 becomes mix^-1(mix(d0) + mix'(d0) * (d_t - d0)), d0 the start level's
   * value and mix the mixer's curve (see below), held within the counter's reach (d = 0..126), with
   * a warning that says how much of the sound was. MORVEL_NORMALIZE and MORVEL_MIN_PEAK above the
   * highest level whose d_t, half a level up, so maps to at most 126 (25 from a start at 0) are
   * lowered to it, with a warning, and MORVEL_AMPLITUDE_AUTO's gains go no higher; it chooses among
   * them by the chip SNR (see morvel_chip_quality). */
  MORVEL_AIM = 23
} morvel_option;

#define MORVEL_END_LEVEL_NONE 64

/* Each setter takes the option's default as well as its range. morvel_set_double takes every
 * value within the option's range, morvel_set_int every whole one. An unknown option, or NULL
 * text, is MORVEL_E_SETTING. */
MORVEL_API int morvel_set_int(morvel_converter* converter, morvel_option option, long long value);
MORVEL_API int morvel_set_double(morvel_converter* converter, morvel_option option, double value);
/* The value as the command line writes it: a decimal number (digits with an optional sign and,
 * where fractions are taken, one point; no spaces, exponent or hexadecimal), "auto" for
 * MORVEL_AMPLITUDE, and BLOCK[+EXTRA] for MORVEL_PAD, in digits alone. */
MORVEL_API int morvel_set_string(morvel_converter* converter, morvel_option option,
                                 const char* text);

/* An option's value: for MORVEL_AMPLITUDE_AUTO and the other options that are 0 or 1, 0 or 1;
 * for MORVEL_PAD, its block (MORVEL_PAD_EXTRA gives the extra). MORVEL_E_SETTING for an
 * unknown option. */
MORVEL_API int morvel_get_double(const morvel_converter* converter, morvel_option option,
                                 double* value);

/* The library's own name of an option ("rate", "amplitude", "max_bytes", ...), which its
 * messages give it, or NULL for an unknown option; and the option of a name, or 0. The names
 * are static. */
MORVEL_API const char* morvel_option_name(morvel_option option);
MORVEL_API morvel_option morvel_option_by_name(const char* name);

/* Whether the options go together: for a conversion, or with for_decoding nonzero for a
 * decoding. Every conversion and decoding checks them as it starts; a front end may ask before
 * it opens any file. Returns 0 or MORVEL_E_USAGE. */
MORVEL_API int morvel_check_options(morvel_converter* converter, int for_decoding);

/* The smallest and the largest value that an option takes besides its default, and the
 * default. Returns MORVEL_E_SETTING for an option without a numeric range (MORVEL_PAD). */
MORVEL_API int morvel_option_range(morvel_option option, double* min, double* max);
MORVEL_API int morvel_option_default(morvel_option option, double* value);

/* The name that messages give the input, such as its file name ("input" by default); used by
 * the messages that name it. The text is copied. */
MORVEL_API int morvel_set_input_name(morvel_converter* converter, const char* name);

/* ---- Output */

/* Every callback returns 0, or a positive errno value when it failed.
 *
 * Where the stream and the preview go. Each write callback takes count bytes to append; when it
 * fails, the conversion stops with MORVEL_E_WRITE_STREAM or MORVEL_E_WRITE_PREVIEW.
 * rewrite_preview writes count bytes at offset over what was written, to make the preview
 * header's counts exact at the end; ESPIPE says that the output cannot be rewritten (a pipe:
 * the header then keeps the counts first written), and any other errno value that it failed. It
 * may be NULL, which counts as ESPIPE. The names, when not NULL, are those that messages give
 * the files; they must stay valid until the conversion ends. The library copies the struct.
 * A preview's header counts at most 4294967259 bytes of data, what its 32-bit RIFF size holds
 * with the rest of the header. A count first written that would be more (an estimate from a
 * declared size, such as the most that a streaming writer declares) is written as that most;
 * a preview that really grows past it fails with MORVEL_E_WRITE_PREVIEW, its reason EFBIG, before
 * the byte that would not fit. The stream has no such limit, nor does MORVEL_PREVIEW 0. */
typedef struct morvel_output {
  size_t size; /* sizeof(morvel_output) */
  void* client;
  int (*write_stream)(void* client, const unsigned char* bytes, size_t count);
  int (*write_preview)(void* client, const unsigned char* bytes, size_t count);
  int (*rewrite_preview)(void* client, unsigned long long offset, const unsigned char* bytes,
                         size_t count);
  const char* stream_name;
  const char* preview_name;
} morvel_output;
#define MORVEL_OUTPUT_INIT \
  { sizeof(morvel_output), NULL, NULL, NULL, NULL, NULL, NULL }

/* ---- A file through callbacks */

/* A file to read from its start. read fills up to count bytes at dest, sets *got to how many
 * (0 at the end) and returns 0, or an errno value when the read failed. skip moves forward by
 * count bytes without reading them; when it cannot (ESPIPE), the library reads through; it may
 * be NULL. rewind goes back to the start; a pipe cannot (ESPIPE); it may be NULL. length is
 * the file's length in bytes, or MORVEL_LENGTH_UNKNOWN. The library copies the struct. */
#define MORVEL_LENGTH_UNKNOWN (~0ULL)
typedef struct morvel_input {
  size_t size; /* sizeof(morvel_input) */
  void* client;
  int (*read)(void* client, unsigned char* dest, size_t count, size_t* got);
  int (*skip)(void* client, unsigned long long count);
  int (*rewind)(void* client);
  unsigned long long length;
} morvel_input;
#define MORVEL_INPUT_INIT \
  { sizeof(morvel_input), NULL, NULL, NULL, NULL, MORVEL_LENGTH_UNKNOWN }

/* Told, as the input is read, the share of the conversion's work done so far, 0 to 1: the
 * reads for MORVEL_AMPLITUDE_AUTO and MORVEL_NORMALIZE count, and 1 comes once the conversion
 * has succeeded. For inputs of morvel_open_input, morvel_open_memory and morvel_convert_memory;
 * set it before the input is opened. It returns 0 to go on; any other value stops the
 * conversion, which then fails with MORVEL_E_CANCELLED (what the output callbacks received is
 * to be discarded). */
typedef int (*morvel_progress_fn)(void* client, double done);
MORVEL_API int morvel_set_progress(morvel_converter* converter, morvel_progress_fn progress,
                                   void* client);

/* Reads a sound file up to its sound and checks it: the refusals of the command line, before
 * any output exists. A WAV file (RIFF/WAVE) goes through morvel's own reader; any other through
 * libsndfile (FLAC, Ogg Vorbis, Opus, MP3, AIFF, CAF, W64, RF64, ...), and is converted as a WAV
 * file of the same samples would be (a file of floats gives the rate path its floats). A
 * decoder may seek back: within the first 256 KiB on any input, further only by rewind, so a
 * file that needs more fails through an input without rewind (a pipe) with
 * MORVEL_E_READ_INPUT. With MORVEL_AMPLITUDE_AUTO it then reads the whole input, chooses the
 * amplitude and rewinds; with MORVEL_NORMALIZE it reads it for its peak and rewinds. The input
 * must stay valid until the conversion ends. */
MORVEL_API int morvel_open_input(morvel_converter* converter, const morvel_input* input);

/* morvel_open_input for a whole sound file in memory, which must stay valid until the conversion
 * ends. */
MORVEL_API int morvel_open_memory(morvel_converter* converter, const void* file, size_t size);

/* The opened input's sample rate in Hz, and its channels; 0 before an input is opened. */
MORVEL_API double morvel_input_rate(const morvel_converter* converter);
MORVEL_API unsigned morvel_input_channels(const morvel_converter* converter);

/* Converts the opened input into output: the preview's header, the stream and the preview's
 * samples, then the header's counts made exact where the output can be rewritten. */
MORVEL_API int morvel_convert_input(morvel_converter* converter, const morvel_output* output);

/* ---- Frames pushed in pieces */

/* Starts a conversion of frames of channels interleaved samples at sample_rate Hz (with
 * MORVEL_RESAMPLED_FROM_HZ, which must be MORVEL_RATE_HZ); the preview's header is written at
 * once, with its counts made exact by morvel_finish. The frames are converted exactly as a WAV
 * file of the same 16-bit samples would be. output is copied.
 * pledged_frames, when not 0, is the number of frames that will be pushed: more, or a finish
 * with fewer, fails with MORVEL_E_PLEDGE. With a pledge, MORVEL_LOOP works for pushed frames
 * too, and the header counts the pledged sound from the start. MORVEL_NORMALIZE and
 * MORVEL_AMPLITUDE_AUTO keep the pushed sound until morvel_finish, for their second pass: 2
 * bytes a frame on the exact path, 4 bytes a bit on the rate path (the sound at the bit rate),
 * or 4 bytes a frame with MORVEL_LOOP (the sound at its own rate);
 * without these options nothing is kept. */
MORVEL_API int morvel_begin_frames(morvel_converter* converter, double sample_rate,
                                   unsigned channels, uint64_t pledged_frames,
                                   const morvel_output* output);
/* frames frames of 16-bit samples, or of floats with full scale 1.0 (on the exact path read
 * as a float WAV sample is: floor(value * 32768) within the 16-bit range, NaN as 0). */
MORVEL_API int morvel_push_s16(morvel_converter* converter, const short* samples, size_t frames);
MORVEL_API int morvel_push_float(morvel_converter* converter, const float* samples, size_t frames);
/* Ends the input: completes the last byte, pads, and makes the preview's header exact. */
MORVEL_API int morvel_finish(morvel_converter* converter);

/* ---- A whole file in memory */

typedef struct morvel_buffer {
  unsigned char* data;
  size_t size;
} morvel_buffer;

/* Frees a buffer that the library filled, and empties it. */
MORVEL_API void morvel_buffer_free(morvel_buffer* buffer);

/* Converts a whole sound file in memory into the stream and the whole preview file, header
 * included. preview may be NULL, as it must be with MORVEL_PREVIEW 0. On failure both
 * buffers are left empty. */
MORVEL_API int morvel_convert_memory(morvel_converter* converter, const void* file, size_t size,
                                     morvel_buffer* stream, morvel_buffer* preview);

/* ---- Decoding */

/* The sound of a stream as an 8-bit WAV file: one sample 4 * level + 128 a bit, at
 * MORVEL_RATE_HZ (which it needs, since a stream has no header), from MORVEL_START_LEVEL. An
 * input that starts as a WAV, FLAC, Ogg, MP3, AIFF, CAF, W64 or RF64 file is refused with
 * MORVEL_E_NOT_STREAM before anything is written.
 * morvel_decode_input reads the stream through callbacks and writes the file through
 * output's preview callbacks; the header counts the frames of input->length bytes (when known) and
 * is made exact afterwards where it can be rewritten. A stream of a known size whose sound a header
 * cannot count (more than 536870907 bytes) is refused before anything is written. */
MORVEL_API int morvel_decode_input(morvel_converter* converter, const morvel_input* input,
                                   const morvel_output* output);
MORVEL_API int morvel_decode_memory(morvel_converter* converter, const void* stream, size_t size,
                                    morvel_buffer* wave);

/* What the first count bytes of a file say it is: "a WAV file", "a FLAC file", "an Ogg file",
 * "an AIFF file", "a CAF file", "a W64 or RF64 file" or "an MP3 file", or NULL for anything
 * else. The first 12 bytes are enough. The text is static. */
MORVEL_API const char* morvel_sound_file_kind(const void* bytes, size_t count);

/* The sample rate in Hz that the first count bytes of a sound file declare, for a browser or
 * another caller that decodes the file itself (FLAC, MP3, Ogg Vorbis and Opus, WAV), or 0 when
 * they declare none that morvel knows. */
MORVEL_API double morvel_sound_file_rate(const void* bytes, size_t count);

/* ---- What a conversion says */

/* The text of the last failure, with its newlines: one line, or two (the failure, then the
 * file's name and the reason). Options are named by morvel_option_name. "" when nothing
 * failed. */
MORVEL_API const char* morvel_error_message(const morvel_converter* converter);

/* The same text, with the options named as a front end names them: names[option], where
 * option < count and names[option] is not NULL, else the library's own name. names[0], where
 * given, names the front end's planner of sample sets, which the library calls
 * morvel_plan_run. */
MORVEL_API const char* morvel_error_message_named(const morvel_converter* converter,
                                                  const char* const* names, size_t count);

/* The last failure's code (0 when nothing failed), and the option that a refusal concerns, or 0:
 * the option whose value was refused, or the first of those that do not go together. */
MORVEL_API int morvel_error_code(const morvel_converter* converter);
MORVEL_API morvel_option morvel_error_option(const morvel_converter* converter);

/* The settings line that the command line prints before it converts, with its newline:
 * "oversample: P; amplitude: A\n" on the exact path, "rate: HZ; amplitude: A; greedy\n" (or
 * "auto" for the amplitude, "search" for the search) on the rate path. */
MORVEL_API const char* morvel_settings_line(const morvel_converter* converter);

/* After a conversion, what it chose or found, one line each: with an automatic amplitude
 * "chosen: gain G dB; peak level P; SNR ... dB; segmental SNR ... dB\n" (the figures of the
 * stream made, before the pad), with MORVEL_NORMALIZE "normalized: gain G dB; peak level P\n",
 * and with MORVEL_LOOP "loop: N bytes; the sound resampled to R Hz, ..."; "" before. */
MORVEL_API const char* morvel_chosen_line(const morvel_converter* converter);
/* The same line, with the options named as morvel_error_message_named names them; valid until
 * the next call of either. */
MORVEL_API const char* morvel_chosen_line_named(const morvel_converter* converter,
                                                const char* const* names, size_t count);

/* The warnings of a conversion that succeeded (a cut at MORVEL_MAX_BYTES), one line each, or
 * "". morvel_warnings_named names the options as morvel_error_message_named does. */
MORVEL_API const char* morvel_warnings(const morvel_converter* converter);
MORVEL_API const char* morvel_warnings_named(const morvel_converter* converter,
                                             const char* const* names, size_t count);

/* After a conversion that succeeded, what it made: "made N bytes, S s at HZ Hz, ending at level
 * L\n", with " (16 × n + 1)" after the bytes when the length has that form, and "; SNR ... dB;
 * segmental SNR ... dB; lost track ... %" before the newline when it was measured; "" else. */
MORVEL_API const char* morvel_made_line(const morvel_converter* converter);
/* The stream's length after the conversion, pad included, and the amplitude that was used. */
MORVEL_API unsigned long long morvel_stream_bytes(const morvel_converter* converter);
MORVEL_API double morvel_amplitude_used(const morvel_converter* converter);

/* What the conversion that succeeded made, as numbers. The results are numbered from 1 without
 * gaps; morvel_result_name gives NULL past the last. */
typedef enum morvel_result {
  MORVEL_RESULT_STREAM_BYTES = 1, /* the stream's length, pad included */
  MORVEL_RESULT_FRAMES_READ = 2,  /* the input's frames, read or pushed */
  MORVEL_RESULT_SECONDS = 3,      /* the stream's length in seconds at its bit rate */
  MORVEL_RESULT_BIT_RATE_HZ = 4,  /* the stream's bit rate */
  MORVEL_RESULT_LOOP_RATE_HZ = 5, /* with MORVEL_LOOP, the rate that the sound was resampled to */
  MORVEL_RESULT_END_LEVEL = 6,    /* the counter's level after the last bit */
  MORVEL_RESULT_AMPLITUDE = 7,    /* the amplitude used */
  MORVEL_RESULT_GAIN_DB = 8,      /* the gain applied: chosen, normalized or given */
  MORVEL_RESULT_PEAK_LEVEL = 9,   /* the counter levels that the sound's peak reaches */
  MORVEL_RESULT_SNR_DB = 10,      /* with MORVEL_MEASURE: the quality figures */
  MORVEL_RESULT_SEGMENTAL_SNR_DB = 11,
  MORVEL_RESULT_LOST_SHARE = 12,
  MORVEL_RESULT_CHIP_SNR_DB = 13, /* with MORVEL_MEASURE: the figures of morvel_chip_quality */
  MORVEL_RESULT_CHIP_SEGMENTAL_SNR_DB = 14
} morvel_result;

/* A result of the conversion that succeeded. MORVEL_E_STATE before one, or for a result that it
 * does not have (the loop's rate without MORVEL_LOOP, the figures without MORVEL_MEASURE, the
 * peak where it is not known); MORVEL_E_SETTING for an unknown result. */
MORVEL_API int morvel_get_result(const morvel_converter* converter, morvel_result result,
                                 double* value);
/* "stream_bytes", "frames_read", ... "chip_segmental_snr_db", or NULL; and the result of a name, or
 * 0. The names are static. */
MORVEL_API const char* morvel_result_name(morvel_result result);
MORVEL_API morvel_result morvel_result_by_name(const char* name);

/* ---- Quality, with MORVEL_MEASURE */

/* How closely the counter follows the sound: both pass the same low-pass, the sound is delayed
 * to line up, and the error below 20 Hz is left out. */
typedef struct morvel_quality_figures {
  size_t size;             /* sizeof(morvel_quality_figures) */
  double snr_db;           /* over the whole sound */
  double segmental_snr_db; /* the mean over 20 ms frames, each clamped to -10..35 dB */
  double lost_share;       /* the share of bits where the counter is 1.5 levels off or more */
} morvel_quality_figures;
#define MORVEL_QUALITY_FIGURES_INIT \
  { sizeof(morvel_quality_figures), 0, 0, 0 }

/* The figures of the conversion that ended, into the members that figures->size covers;
 * MORVEL_E_STATE without MORVEL_MEASURE. */
MORVEL_API int morvel_quality(const morvel_converter* converter, morvel_quality_figures* figures);
/* "quality: SNR ... dB; segmental SNR ... dB; lost track ... %\n", or "" when not measured. */
MORVEL_API const char* morvel_quality_line(const morvel_converter* converter);

/* Whether the counter at level, after a bit, has lost track of a target (in counter levels),
 * as MORVEL_RESULT_LOST_SHARE counts it: 1 or 0. */
MORVEL_API int morvel_is_lost_track(double target, int level);

/* The target (in counter levels) and the counter after every bit before the pad, valid until
 * the converter is freed; bits 0 without MORVEL_PLOT_DATA. */
MORVEL_API size_t morvel_plot_data(const morvel_converter* converter, const float** targets,
                                   const signed char** levels);

/* The picture of the target and the counter's path over time, as an SVG document; source,
 * when not NULL, names the sound in its caption. */
MORVEL_API int morvel_plot_svg(const morvel_converter* converter, const char* source,
                               morvel_buffer* svg);

/* ---- The console chip
 *
 * morvel_set_string on MORVEL_RATE_HZ also takes a rate of the chip's table, "ntsc:N" or
 * "pal:N" with N 0..15: that region's CPU clock over the period of index N (ntsc:15 is
 * 33143.94 Hz). The settings line and the made line then name it after the Hz. A stream at
 * such a rate longer than the 4081 bytes that the chip's length register plays gets a warning
 * in morvel_warnings. MORVEL_LOOP without MORVEL_PAD makes the nearest length of 16 n + 1 bytes,
 * the only lengths that the chip loops (MORVEL_PAD "1" for any whole bytes). */

/* The Hz of a rate of the chip's table written as MORVEL_RATE_HZ takes it ("ntsc:15"), or 0 for
 * any other text; for front ends that offer the table. */
MORVEL_API double morvel_chip_rate_hz(const char* text);

/* ---- Sample sets for the chip
 *
 * A plan fits many sounds into the chip's sample memory ($C000 up to its vectors at $FFFA, or
 * bank-switched windows there), each at the rate of the best quality that the set's budget
 * allows, and makes the set's files: the bytes, samples.s for ca65, samples.h for C and
 * samples.json. Use: make a plan, set its settings, add its sounds (by a list file's text or
 * one at a time), give each sound's file, run it, then take its report and its files. */
typedef struct morvel_plan morvel_plan;

/* A new plan with every setting at its default, or NULL when memory ran out. */
MORVEL_API morvel_plan* morvel_plan_new(void);
MORVEL_API void morvel_plan_free(morvel_plan* plan);

/* A setting by the name of morvel plan's option, its value as the command line writes it:
 * "region" (ntsc or pal), "base" ($C000, 0xC000 or 49152), "budget" (bytes, or 16k), "banks",
 * "bank-size" (4k, 8k or 16k), "level" (-32..31), "normalize" (1..31, the peak level of the
 * sounds without their own gain), "segment", "tables-segment", "previews" (0 or 1) and
 * "threads" (the encodings run at once, default 4). MORVEL_E_SETTING for a bad value. */
MORVEL_API int morvel_plan_set(morvel_plan* plan, const char* name, const char* value);

/* The settings by number, for the names of messages: morvel_plan_setting_name gives each one's
 * name as morvel_plan_set takes it ("region", ...), and NULL past the last. */
typedef enum morvel_plan_setting {
  MORVEL_PLAN_REGION = 1,
  MORVEL_PLAN_BASE = 2,
  MORVEL_PLAN_BUDGET = 3,
  MORVEL_PLAN_BANKS = 4,
  MORVEL_PLAN_BANK_SIZE = 5,
  MORVEL_PLAN_LEVEL = 6,
  MORVEL_PLAN_SEGMENT = 7,
  MORVEL_PLAN_TABLES_SEGMENT = 8,
  MORVEL_PLAN_NORMALIZE = 9,
  MORVEL_PLAN_PREVIEWS = 10,
  MORVEL_PLAN_THREADS = 11
} morvel_plan_setting;
MORVEL_API const char* morvel_plan_setting_name(morvel_plan_setting setting);

/* The sounds of a list file's text: a sound a line, its path then key=value settings
 * (name=LABEL, rate=N, min=N, max=N, loop, gain=DB, normalize=L, trim=off), # a comment.
 * list_name names the list in the message of a mistake, which is refused with MORVEL_E_USAGE
 * and adds no sound. */
MORVEL_API int morvel_plan_add_list(morvel_plan* plan, const char* list_name, const char* text,
                                    size_t size);
/* One sound: source names it in messages and gives its label, and settings are a list line's
 * after its path, or NULL. */
MORVEL_API int morvel_plan_add_sound(morvel_plan* plan, const char* source, const char* settings);
MORVEL_API size_t morvel_plan_sound_count(const morvel_plan* plan);
/* The source of sound index, as its line or morvel_plan_add_sound gave it. */
MORVEL_API const char* morvel_plan_sound_source(const morvel_plan* plan, size_t index);

/* The file of sound index, any sound file that the converter reads: in memory, which must stay
 * valid until morvel_plan_run returns, or read whole through callbacks at once. */
MORVEL_API int morvel_plan_give_memory(morvel_plan* plan, size_t index, const void* file,
                                       size_t size);
MORVEL_API int morvel_plan_give_input(morvel_plan* plan, size_t index, const morvel_input* input);

/* Makes the plan: every sound read, encoded at each rate it allows and measured, the rates
 * chosen, the set laid out. Returns 0, MORVEL_E_USAGE for memory settings that do not go
 * together, MORVEL_E_PLAN_FIT for a set that does not fit even at its lowest rates, or the
 * converter's code for a sound that could not be read. */
MORVEL_API int morvel_plan_run(morvel_plan* plan);

/* After morvel_plan_run: the report that morvel plan prints, a line a sound and the figures. */
MORVEL_API const char* morvel_plan_report(const morvel_plan* plan);
/* After morvel_plan_run: the bytes from the base that a bank's window holds, less the vectors
 * where it reaches $FFFA, or without banks the bytes from the base up to $FFF9, for a picture of
 * the memory; 0 before. */
MORVEL_API unsigned long morvel_plan_room(const morvel_plan* plan);

/* Gives each of the set's files to write_file, whole: "samples.bin" (or "bank0.bin" ... with
 * banks), "samples.s", "samples.h", "samples.json", and with previews "NAME.preview.wav".
 * write_file returns 0 to go on, or an errno value, which stops it and is returned. */
typedef int (*morvel_plan_file_fn)(void* client, const char* name, const unsigned char* bytes,
                                   size_t count);
MORVEL_API int morvel_plan_files(const morvel_plan* plan, morvel_plan_file_fn write_file,
                                 void* client);

/* The text of the last failure, with its newline, or "". Settings are named by
 * morvel_plan_setting_name. */
MORVEL_API const char* morvel_plan_error_message(const morvel_plan* plan);
/* The same text, with the settings named as a front end names them: names[setting], where
 * setting < count and names[setting] is not NULL, else the library's own name. */
MORVEL_API const char* morvel_plan_error_message_named(const morvel_plan* plan,
                                                       const char* const* names, size_t count);

/* ---- What the console plays
 *
 * The console does not play the counter linearly: its mixer maps the sample channel's 7-bit
 * value d = 2 * level + 64 through the curve 159.79 / (22638 / d + 100) (0 at d = 0; 0.574 of
 * full scale at d = 127), and its output then passes first-order high-passes at 90 Hz and
 * 440 Hz and a first-order low-pass at 14 kHz. */

/* The chip preview: the counter through that curve (the sample channel alone) and those
 * filters, run at the bit rate and settled as if the counter had rested at the start level,
 * then resampled to MORVEL_CHIP_PREVIEW_RATE, as a 16-bit mono WAV file whose samples are
 * 32767 times the filtered output, rounded. Its write and rewrite callbacks work as the
 * preview's, each returning 0 or an errno value (rewrite may be NULL, or return ESPIPE where the
 * output cannot be rewritten); name, when not NULL, is the one that messages give it. */
typedef struct morvel_chip_preview {
  size_t size; /* sizeof(morvel_chip_preview) */
  void* client;
  int (*write)(void* client, const unsigned char* bytes, size_t count);
  int (*rewrite)(void* client, unsigned long long offset, const unsigned char* bytes, size_t count);
  const char* name;
} morvel_chip_preview;
#define MORVEL_CHIP_PREVIEW_INIT \
  { sizeof(morvel_chip_preview), NULL, NULL, NULL, NULL }

/* Makes the conversion write a chip preview through output's callbacks, or none with NULL; for
 * any of the three ways in. output is copied, by its size. MORVEL_E_STATE once a conversion has
 * begun, as for the options. */
MORVEL_API int morvel_set_chip_preview(morvel_converter* converter,
                                       const morvel_chip_preview* output);

/* After a conversion with MORVEL_MEASURE, how closely the console's output follows the sound:
 * the counter through the mixer's curve and the sound, both through the console's filters,
 * the sound's gain and delay aligned by least squares; the segmental SNR is the mean over 20 ms
 * frames, each clamped to -10..35 dB. MORVEL_E_STATE when not measured. */
MORVEL_API int morvel_chip_quality(const morvel_converter* converter, double* snr_db,
                                   double* segmental_snr_db);

/* What the sample channel's level costs the other channels of its group: how much quieter, in
 * dB, the triangle's and the noise's full swing (0 to 15, the other silent) play with the
 * counter at level than with the channel's value at 0. */
MORVEL_API void morvel_level_cost(int level, double* triangle_db, double* noise_db);

/* After a conversion, what the end level costs: "at the end level 0 ($4011 = 64) the triangle
 * plays 4.0 dB quieter and the noise 4.1 dB\n"; "" before. */
MORVEL_API const char* morvel_level_cost_line(const morvel_converter* converter);

#ifdef __cplusplus
}
#endif

#endif
