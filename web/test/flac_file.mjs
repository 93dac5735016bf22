// A FLAC file of 16-bit samples, every frame stored verbatim: a sound that the browser decodes
// but morvel's WAV reader does not take, made without an encoder.

// CRC-8 (polynomial 0x07) of a frame header and CRC-16 (polynomial 0x8005) of a frame, both
// from 0 and most significant bit first.
function crc(bytes, width, polynomial) {
  const top = 1 << (width - 1);
  const mask = (1 << width) - 1;
  let value = 0;
  for (const byte of bytes) {
    value ^= byte << (width - 8);
    for (let bit = 0; bit < 8; bit++) value = value & top ? ((value << 1) ^ polynomial) & mask : (value << 1) & mask;
  }
  return value;
}

// Frame numbers below 128 take one byte in the frame header.
const blockSize = 4096;
const maxFrames = 128;

// frames interleaved samples of channels channels, each channel a subframe of its own.
function frame(samples, channels, number) {
  const header = [
    0xff, 0xf8, // sync code, fixed block size
    0x70, // block size: 16 bits at the end of the header; sample rate: STREAMINFO's
    ((channels - 1) << 4) | 0x08, // channels coded independently, 16 bits a sample
    number,
  ];
  const frames = samples.length / channels;
  header.push((frames - 1) >> 8, (frames - 1) & 0xff);
  header.push(crc(header, 8, 0x07));
  const body = [];
  for (let c = 0; c < channels; c++) {
    body.push(0x02); // a verbatim subframe
    for (let i = c; i < samples.length; i += channels) body.push((samples[i] >> 8) & 0xff, samples[i] & 0xff);
  }
  const bytes = [...header, ...body];
  const check = crc(bytes, 16, 0x8005);
  bytes.push(check >> 8, check & 0xff);
  return bytes;
}

// samples: an Int16Array of interleaved frames, at most 128 frames of 4096.
export function flacFile(samples, { rate = 44100, channels = 1 } = {}) {
  const frames = samples.length / channels;
  if (!Number.isInteger(frames) || frames === 0 || frames > blockSize * maxFrames) {
    throw new Error('flacFile: 1 to 524288 whole frames');
  }
  const info = new Uint8Array(34);
  const view = new DataView(info.buffer);
  view.setUint16(0, blockSize);
  view.setUint16(2, blockSize);
  // Bytes 4-9: the frame sizes, 0 for unknown. Then 20 bits of rate, 3 of channels - 1, 5 of
  // bits - 1 and 36 of total samples; the MD5 signature stays 0, for unknown.
  view.setUint32(10, ((rate << 12) | ((channels - 1) << 9) | (15 << 4)) >>> 0);
  view.setUint32(14, frames);
  const bytes = [...Buffer.from('fLaC'), 0x80, 0, 0, 34, ...info];
  const step = blockSize * channels;
  for (let start = 0, number = 0; start < samples.length; start += step, number++) {
    bytes.push(...frame(samples.subarray(start, start + step), channels, number));
  }
  return Uint8Array.from(bytes);
}
