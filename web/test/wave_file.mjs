// WAV files built in code for the web tests and the benchmark: a RIFF header, a 16-byte
// "fmt " chunk of integer PCM and a "data" chunk.

function le(value, size) {
  const out = Buffer.alloc(size);
  if (size === 2) out.writeUInt16LE(value);
  else out.writeUInt32LE(value);
  return out;
}

// A chunk with its id, its true size and a pad byte when the size is odd.
function chunk(id, body) {
  return Buffer.concat([Buffer.from(id, 'latin1'), le(body.length, 4), body, body.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0)]);
}

export function wave({ channels = 1, rate = 8000, bits = 16, data }) {
  const block = (channels * bits) / 8;
  const fmt = Buffer.concat([le(1, 2), le(channels, 2), le(rate, 4), le(rate * block, 4), le(block, 2), le(bits, 2)]);
  const body = Buffer.concat([Buffer.from('WAVE', 'latin1'), chunk('fmt ', fmt), chunk('data', data)]);
  return Buffer.concat([Buffer.from('RIFF', 'latin1'), le(body.length, 4), body]);
}

export function pcm16(samples) {
  const out = Buffer.alloc(2 * samples.length);
  samples.forEach((s, i) => out.writeInt16LE(s, 2 * i));
  return out;
}

// A mono 16-bit file of samples at rate.
export function monoWave16(samples, rate) {
  return wave({ rate, data: pcm16(samples) });
}

// A WAV file of 32-bit float samples (format tag 3, full scale 1.0) of channels, one
// Float32Array a channel, all of the same length, at rate Hz.
export function floatWave(channels, rate) {
  const count = channels.length;
  const frames = channels[0].length;
  const data = Buffer.alloc(4 * count * frames);
  for (let c = 0; c < count; c++) {
    for (let i = 0; i < frames; i++) data.writeFloatLE(channels[c][i], 4 * (i * count + c));
  }
  const file = wave({ channels: count, rate, bits: 32, data });
  file.writeUInt16LE(3, 20);
  return file;
}
