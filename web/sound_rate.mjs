// The sample rate that a sound file's header gives, for the formats that say it in their first
// bytes, or null: FLAC (its STREAMINFO block), MP3 (its first frame header), Ogg Vorbis (its
// identification header) and Ogg Opus, which decodes at 48000 Hz whatever rate it was made at.
// An ID3v2 tag before any of them is skipped.

const ascii = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));

// An ID3v2 tag: "ID3", version, flags, a size in four 7-bit bytes, and a footer of 10 bytes
// when flag 0x10 is set.
function afterTag(bytes) {
  if (bytes.length < 10 || ascii(bytes, 0, 3) !== 'ID3') return 0;
  const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
  return 10 + size + (bytes[5] & 0x10 ? 10 : 0);
}

// "fLaC", a block header of 4 bytes, then STREAMINFO, whose bits 80..99 hold the rate.
function flacRate(bytes, at) {
  if (bytes.length < at + 21 || ascii(bytes, at, 4) !== 'fLaC') return null;
  const b = at + 18;
  return (bytes[b] << 12) | (bytes[b + 1] << 4) | (bytes[b + 2] >> 4) || null;
}

// An MPEG audio frame header: 11 bits of sync, the version (MPEG 1, 2 or 2.5), a layer other
// than 0 (which ADTS AAC takes), a bit-rate index other than 15 and a rate index other than 3.
function mpegRate(bytes, at) {
  if (bytes.length < at + 4 || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (bytes[at + 1] >> 3) & 3;
  const layer = (bytes[at + 1] >> 1) & 3;
  const bitRate = bytes[at + 2] >> 4;
  const rateIndex = (bytes[at + 2] >> 2) & 3;
  if (version === 1 || layer === 0 || bitRate === 15 || rateIndex === 3) return null;
  return [44100, 48000, 32000][rateIndex] / { 3: 1, 2: 2, 0: 4 }[version];
}

// The first Ogg page: 27 bytes, a segment table of byte 26's count, then the first packet.
function oggRate(bytes, at) {
  if (bytes.length < at + 27 || ascii(bytes, at, 4) !== 'OggS') return null;
  const packet = at + 27 + bytes[at + 26];
  if (bytes.length >= packet + 8 && ascii(bytes, packet, 8) === 'OpusHead') return 48000;
  if (bytes.length < packet + 16 || bytes[packet] !== 1 || ascii(bytes, packet + 1, 6) !== 'vorbis') return null;
  return new DataView(bytes.buffer, bytes.byteOffset).getUint32(packet + 12, true) || null;
}

export function headerRate(bytes) {
  const at = afterTag(bytes);
  return flacRate(bytes, at) ?? oggRate(bytes, at) ?? mpegRate(bytes, at);
}
