// The page's names of the library's options, by the library's own names: the core's messages
// name each option so (morvel_error_message_named), and the page words nothing else of them.
export const pageNames = {
  upsample_pct: '“upsample %”',
  amplitude: '“amplitude”',
  amplitude_auto: '“auto (best SNR)”',
  rate: '“rate (Hz)”',
  quality: '“search for the closest bits”',
  start: '“start level”',
  mix: '“mix channels to mono”',
  pad_block: '“pad to”',
  pad_extra: '“pad to”',
  pad: '“pad to”',
  max_bytes: '“max bytes”',
  gain: '“gain (dB)”',
  normalize: '“normalize”',
  min_peak: '“min peak level”',
  end: '“end at a level”',
  loop: '“loop”',
};

// Decoding takes its bit rate from a field of its own.
export const decodingNames = { ...pageNames, rate: '“bit rate (Hz)”' };
