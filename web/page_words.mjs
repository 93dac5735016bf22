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
  // The page's planner of sample sets, which the warning of a stream too long for one sample
  // points to.
  planner: 'the sample set section below',
};

// Decoding takes its bit rate from a field of its own.
export const decodingNames = { ...pageNames, rate: '“bit rate (Hz)”' };

// The page's names of the planner's settings, by the library's own names, for its refusals
// (morvel_plan_error_message_named).
export const planNames = {
  region: '“region”',
  base: '“base”',
  budget: '“budget”',
  banks: '“banks”',
  'bank-size': '“bank size”',
  level: '“level”',
};
