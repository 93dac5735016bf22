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
