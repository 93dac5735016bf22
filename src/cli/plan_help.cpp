/*
 * Prints the help of morvel plan on the standard output and returns 0, or 1 when the text could
 * not be written.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/run.h"

namespace morvel {

int print_plan_help() {
  // The text is kept by hand: an option added to plan_long_options in plan_options.cpp needs its
  // line here too, and the default of --out repeats plan_options::out_dir. fputs takes the text as
  // it is, so a percent sign in it needs no doubling.
  std::fputs(
      "usage: morvel plan [options] SOUND...\n"
      "       morvel plan [options] --list FILE\n"
      "Fits sounds into the chip's sample memory at the rates of the best quality, and writes\n"
      "samples.bin (or bank0.bin ...), samples.s for ca65, samples.h for C and samples.json.\n"
      "A sound file named plan is given as ./plan.\n"
      "\n"
      "options, anywhere among the sounds; -- ends them:\n"
      "      --list FILE       the sounds, one a line: PATH [name=LABEL] [rate=N] [min=N]\n"
      "                        [max=N] [loop] [gain=DB] [normalize=L] [trim=off]; # starts\n"
      "                        a comment\n"
      "  -o, --out DIR         write the files into DIR (default: the current folder)\n"
      "      --region R        ntsc or pal (default ntsc)\n"
      "      --base ADDR       the set's first address, 64-aligned, $C000 to $FFC0, written\n"
      "                        $C000, 0xC000 or 49152 (default $C000)\n"
      "      --budget BYTES    the most bytes the set takes, or 16k (default: up to $FFF9,\n"
      "                        or every bank full)\n"
      "      --banks N         bank-switched: N windows of --bank-size at the base\n"
      "      --bank-size S     4k, 8k or 16k\n"
      "      --level L         every sample starts and ends at counter level L (default 0)\n"
      "      --segment NAME    the stem of the samples' segments (default DMC)\n"
      "      --tables-segment NAME\n"
      "                        the tables' segment (default RODATA)\n"
      "      --previews        write NAME.preview.wav for each sound\n"
      "  -h, --help            print this help\n"
      "  --                    end the options\n",
      stdout);
  // fputs may do no more than fill the buffer, so the flush is what brings out a full disk. ferror
  // is asked as well, because an error that fputs met earlier stays marked on the stream even when
  // the flush succeeds.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  std::fprintf(stderr, "morvel: couldn't write the help: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace morvel
