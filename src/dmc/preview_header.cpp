/*
 * Builds the wave header in memory, then either appends it to the sink or rewrites it at offset 0.
 */
#include "dmc/preview_header.h"

namespace morvel {

bool put_preview_header(const byte_sink& preview, const wave_header_params& params) {
  wave_header header;
  build_wave_header(header, params);
  return put_bytes(preview, header.data(), header.size());
}

int fix_preview_header(const byte_sink& preview, const wave_header_params& written,
                       const wave_header_params& exact) {
  // Only these two fields are compared; a difference in any other leaves the first header
  // standing.
  if (written.frames == exact.frames && written.sample_rate == exact.sample_rate) {
    return 0;
  }
  wave_header header;
  build_wave_header(header, exact);
  const int rewritten = preview.rewrite(preview.context, 0, header.data(), header.size());
  // Every result but sink_rewrite_failed counts as success.
  return rewritten == sink_rewrite_failed ? encode_failed_write : 0;
}

}  // namespace morvel
