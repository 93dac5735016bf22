// The core words every refusal and warning as the command line does, naming its options and
// calling the input a wave file; the page names its own controls instead, here and nowhere else.
// Which options go together, and the message, stay the core's.

const controls = {
  '--amplitude auto': '“auto (best SNR)”',
  '--amplitude': '“amplitude”',
  '--rate HZ': '“rate (Hz)”',
  '--rate': '“rate (Hz)”',
  '--quality': '“search for the closest bits”',
  '--start': '“start level”',
  '--mix': '“mix channels to mono”',
  '--pad': '“pad to”',
  '--max-bytes': '“max bytes”',
  '--gain': '“gain (dB)”',
  '--normalize': '“normalize”',
  '--min-peak': '“min peak level”',
  '--end': '“end at a level”',
  '--loop': '“loop”',
  '--decode': 'decoding a stream',
  upsample_pct: '“upsample %”',
};

// Longest first, so that "--amplitude auto" is taken before "--amplitude".
const names = new RegExp(
  Object.keys(controls).sort((a, b) => b.length - a.length).map((name) => `${name}\\b`).join('|'), 'g');

export function inPageWords(message) {
  return message.replace(/^morvel: /gm, '').replace(names, (name) => controls[name]).replaceAll('wave file', 'sound file');
}
