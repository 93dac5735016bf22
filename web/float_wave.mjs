// A WAV file of 32-bit float samples (format tag 3, full scale 1.0), built in memory from the
// channels that the browser decoded, so that they reach the core as a file does and go through
// its WAV reader: the same channel check and mix, the same reads for every option.

const headerBytes = 44;

// channels: one Float32Array a channel, all of the same length; rate in Hz, a whole number.
export function floatWave(channels, rate) {
  const count = channels.length;
  const frames = channels[0].length;
  const dataBytes = 4 * count * frames;
  const bytes = new Uint8Array(headerBytes + dataBytes);
  const view = new DataView(bytes.buffer);
  const text = (at, value) => [...value].forEach((char, i) => view.setUint8(at + i, char.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, headerBytes - 8 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true);
  view.setUint16(22, count, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4 * count, true);
  view.setUint16(32, 4 * count, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  // Frames interleave the channels' samples.
  for (let c = 0; c < count; c++) {
    const channel = channels[c];
    for (let i = 0; i < frames; i++) view.setFloat32(headerBytes + 4 * (i * count + c), channel[i], true);
  }
  return bytes;
}
