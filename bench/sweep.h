#pragma once

namespace morvel::bench {

// Writes a mono PCM WAV file of a sine sweep at 90 % of full scale, rising from 50 Hz to a
// quarter of the rate. bits is 8, 16 or 24. Returns 0, or -1 with errno set.
int write_sweep(const char* path, int bits, long rate, long long frames);

}  // namespace morvel::bench
