/* What the page's engine calls besides the functions of morvel/morvel.h: the command line's
 * reading of its positional settings, progress told to JavaScript, and accessors that spare
 * the engine every struct layout and pointer size. Each MORVEL_API line is exported. */
#ifndef MORVEL_WEB_API_H
#define MORVEL_WEB_API_H

#include "morvel/morvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the module's morvelProgress how far the converter's conversion has gone; a nonzero
 * answer stops it with MORVEL_E_CANCELLED. */
MORVEL_API int morvel_web_watch_progress(morvel_converter* converter);

/* Makes the converter's conversion keep its chip preview in memory, and hands what was kept
 * over in buffer (which morvel_buffer_free frees), or returns MORVEL_E_MEMORY. A worker
 * converts one file at a time. */
MORVEL_API int morvel_web_keep_chip_preview(morvel_converter* converter);
MORVEL_API int morvel_web_take_chip_preview(morvel_buffer* buffer);

/* upsample_pct or amplitude read as the command line reads them (atoi, moved into range), and
 * the line that it prints when that is not the text's plain value, naming the setting name;
 * or "". */
MORVEL_API int morvel_web_clamped_setting(const char* text, morvel_option option);
MORVEL_API const char* morvel_web_setting_note(const char* text, morvel_option option,
                                               const char* name);

/* 1 when the core reads the file itself (a WAV file), 0 when a decoder must. */
MORVEL_API int morvel_web_reads_itself(const void* bytes, size_t count);

/* An empty morvel_buffer, what it holds, and its deletion with what it holds. */
MORVEL_API morvel_buffer* morvel_web_buffer_new(void);
MORVEL_API const unsigned char* morvel_web_buffer_data(const morvel_buffer* buffer);
MORVEL_API size_t morvel_web_buffer_size(const morvel_buffer* buffer);
MORVEL_API void morvel_web_buffer_delete(morvel_buffer* buffer);

/* morvel_plot_data's bits, targets and levels, one at a time; and into lost, for each of bits
 * bits, morvel_is_lost_track of its target and level. */
MORVEL_API size_t morvel_web_plot_bits(const morvel_converter* converter);
MORVEL_API const float* morvel_web_plot_targets(const morvel_converter* converter);
MORVEL_API const signed char* morvel_web_plot_levels(const morvel_converter* converter);
MORVEL_API void morvel_web_lost_track(const float* targets, const signed char* levels, size_t bits,
                                      unsigned char* lost);

/* The stream and the preview of frames pushed, kept in memory: morvel_begin_frames with an
 * output that appends to them (pledged_frames a whole number, 0 for none). Each buffer belongs
 * to the output and is valid until it is freed. */
typedef struct morvel_web_output morvel_web_output;
MORVEL_API morvel_web_output* morvel_web_output_new(void);
MORVEL_API void morvel_web_output_free(morvel_web_output* output);
MORVEL_API int morvel_web_begin_frames(morvel_converter* converter, double sample_rate,
                                       unsigned channels, double pledged_frames,
                                       morvel_web_output* output);
MORVEL_API const morvel_buffer* morvel_web_output_stream(morvel_web_output* output);
MORVEL_API const morvel_buffer* morvel_web_output_preview(morvel_web_output* output);

/* A plan for the page's core, which runs on one thread: morvel_plan_new with its encodings made
 * one at a time. */
MORVEL_API morvel_plan* morvel_web_plan_new(void);

/* A WAV file of 32-bit float samples, frames of channels interleaved at sample_rate Hz, into wave
 * (which morvel_buffer_free frees): decoded sound as a sound file that the planner reads.
 * MORVEL_E_MEMORY when memory ran out or the samples are more than a WAV file counts. */
MORVEL_API int morvel_web_float_wave(const float* samples, size_t frames, unsigned channels,
                                     unsigned sample_rate, morvel_buffer* wave);

/* The set's files of a plan that has run, kept in memory in morvel_plan_files's order:
 * morvel_web_plan_files returns its code, and each file is valid until the list is freed. */
typedef struct morvel_web_files morvel_web_files;
MORVEL_API morvel_web_files* morvel_web_files_new(void);
MORVEL_API void morvel_web_files_free(morvel_web_files* files);
MORVEL_API int morvel_web_plan_files(const morvel_plan* plan, morvel_web_files* files);
MORVEL_API size_t morvel_web_files_count(const morvel_web_files* files);
MORVEL_API const char* morvel_web_file_name(const morvel_web_files* files, size_t index);
MORVEL_API const unsigned char* morvel_web_file_data(const morvel_web_files* files, size_t index);
MORVEL_API size_t morvel_web_file_size(const morvel_web_files* files, size_t index);

#ifdef __cplusplus
}
#endif

#endif
