// A FLAC file of 16-bit mono samples, every frame stored verbatim: a sound that the browser
// decodes but morvel's WAV reader does not take, made without an encoder.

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

function frame(samples, number) {
  const header = [
    0xff, 0xf8, // sync code, fixed block size
    0x79, // block size: 16 bits at the end of the header; sample rate: 44.1 kHz
    0x08, // mono, 16 bits a sample
    number,
    (samples.length - 1) >> 8, (samples.length - 1) & 0xff,
  ];
  header.push(crc(header, 8, 0x07));
  const body = [0x02]; // a verbatim subframe
  for (const sample of samples) body.push((sample >> 8) & 0xff, sample & 0xff);
  const bytes = [...header, ...body];
  const check = crc(bytes, 16, 0x8005);
  bytes.push(check >> 8, check & 0xff);
  return bytes;
}

// samples: an Int16Array at 44100 Hz, at most 128 frames of 4096.
export function flacFile(samples) {
  if (samples.length === 0 || samples.length > blockSize * maxFrames) throw new Error('flacFile: 1 to 524288 samples');
  const info = new Uint8Array(34);
  const view = new DataView(info.buffer);
  view.setUint16(0, blockSize);
  view.setUint16(2, blockSize);
  // Bytes 4-9: the frame sizes, 0 for unknown. Then 20 bits of rate, 3 of channels - 1, 5 of
  // bits - 1 and 36 of total samples; the MD5 signature stays 0, for unknown.
  view.setUint32(10, (44100 << 12) | (0 << 9) | (15 << 4) | Math.floor(samples.length / 2 ** 32));
  view.setUint32(14, samples.length >>> 0);
  const bytes = [...Buffer.from('fLaC'), 0x80, 0, 0, 34, ...info];
  for (let start = 0, number = 0; start < samples.length; start += blockSize, number++) {
    bytes.push(...frame(samples.subarray(start, start + blockSize), number));
  }
  return Uint8Array.from(bytes);
}
