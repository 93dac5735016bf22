// morvel in the browser and in Node: the command line's conversion, byte for byte, through the
// same core compiled to WebAssembly. In a browser the core runs in a worker; sound that is not a
// WAV file, and every resampling, go through the browser's OfflineAudioContext on this thread,
// since workers have none. See README.md beside this file.
import { readWave, runRequest } from './morvel_engine.mjs';

const inBrowser = typeof window !== 'undefined' && typeof Worker !== 'undefined';
const rateMin = 1000;
const rateMax = 200000;
const rateRatioMax = 256;

// ---- where the core runs

let worker = null;
let nodeCore = null;
const waiting = new Map();
let nextId = 0;

function startWorker() {
  worker = new Worker(new URL('./morvel_worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data: { id, value, error } }) => {
    const { resolve, reject } = waiting.get(id);
    waiting.delete(id);
    if (error === undefined) resolve(value);
    else reject(new Error(error));
  };
  worker.onerror = (event) => {
    for (const { reject } of waiting.values()) reject(new Error(event.message || 'the core failed to load'));
    waiting.clear();
    worker = null;
  };
}

async function call(kind, request) {
  if (!inBrowser) {
    nodeCore ??= import('./morvel_core.mjs').then((module) => module.default());
    const core = await nodeCore;
    return kind === 'read' ? readWave(core, request.bytes, request.mix) : runRequest(core, request);
  }
  if (worker === null) startWorker();
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, kind, request });
  });
}

// ---- options, read as the command line reads its arguments

function badValue(value, option) {
  return new Error(`morvel: bad value '${value}' for ${option}`);
}

// C's atoi over a number or a text: the whole number it starts with, 0 when there is none.
function atoi(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : 0;
  const match = /^[ \t\n\v\f\r]*([+-]?\d+)/.exec(String(value));
  return match ? Number.parseInt(match[1], 10) : 0;
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

function readStart(start = 0) {
  if (!Number.isInteger(start) || start < -32 || start > 31) throw badValue(start, '--start');
  return start;
}

// '16+1', 16 or { block, extra }; undefined for no pad.
function readPad(pad) {
  if (pad === undefined || pad === null) return { block: 0, extra: 0 };
  if (typeof pad === 'object') {
    const { block, extra = 0 } = pad;
    if (Number.isInteger(block) && block >= 1 && Number.isInteger(extra) && extra >= 0) return { block, extra };
    throw badValue(`${block}+${extra}`, '--pad');
  }
  const match = /^(\d+)(?:\+(\d+))?$/.exec(String(pad));
  if (!match || Number(match[1]) < 1) throw badValue(pad, '--pad');
  return { block: Number(match[1]), extra: Number(match[2] ?? 0) };
}

function readMaxBytes(maxBytes) {
  if (maxBytes === undefined || maxBytes === null) return 0;
  if (!Number.isSafeInteger(maxBytes) || maxBytes < 1) throw badValue(maxBytes, '--max-bytes');
  return maxBytes;
}

function readRate(rate) {
  if (typeof rate !== 'number' || !(rate >= rateMin && rate <= rateMax)) throw badValue(rate, '--rate');
  return rate;
}

function readOptions(options) {
  const common = {
    start: readStart(options.start),
    pad: readPad(options.pad),
    maxBytes: readMaxBytes(options.maxBytes),
    measure: options.measure !== false,
  };
  if (options.rate === undefined || options.rate === null) {
    if (options.quality) throw new Error('morvel: --quality needs --rate');
    if (options.amplitude === 'auto') throw new Error('morvel: --amplitude auto needs --rate');
    return {
      ...common,
      mix: Boolean(options.mix),
      upsamplePct: clamp(atoi(options.upsamplePct ?? 100), 100, 1000),
      amplitude: clamp(atoi(options.amplitude ?? 24), 2, 40),
    };
  }
  if (options.upsamplePct !== undefined) {
    throw new Error("morvel: upsample_pct does not go with --rate: the bit rate is --rate's");
  }
  if (common.maxBytes !== 0) throw new Error('morvel: maxBytes goes with the exact path only here');
  const auto = options.amplitude === 'auto';
  const amplitude = auto ? 0 : (options.amplitude ?? 24);
  if (!auto && (typeof amplitude !== 'number' || !(amplitude >= 2 && amplitude <= 40))) {
    throw badValue(amplitude, '--amplitude');
  }
  return { ...common, mix: Boolean(options.mix), rate: readRate(options.rate), amplitude, auto, search: Boolean(options.quality) };
}

// ---- sound the browser decodes and resamples

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return new Uint8Array(bytes);
}

export function isWave(bytes) {
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 12 && tag(0) === 'RIFF' && tag(8) === 'WAVE';
}

// Any sound the browser can decode, at sampleRate, its channels averaged into one.
async function decodeSound(bytes, sampleRate) {
  const context = new OfflineAudioContext(1, 1, sampleRate);
  let buffer;
  try {
    buffer = await context.decodeAudioData(bytes.slice().buffer);
  } catch {
    throw new Error("couldn't open wave file");
  }
  const mono = new Float32Array(buffer.length);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const channel = buffer.getChannelData(c);
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / buffer.numberOfChannels;
  }
  return { samples: mono, rate: buffer.sampleRate };
}

// As a float WAV sample is read: floor(value * 32768), clamped, NaN as 0.
function toSixteenBits(floats) {
  const out = new Int16Array(floats.length);
  for (let i = 0; i < floats.length; i++) {
    const value = Math.floor(floats[i] * 32768);
    out[i] = Number.isNaN(value) ? 0 : clamp(value, -32768, 32767);
  }
  return out;
}

async function resample(samples, inputRate, rate) {
  const length = Math.max(1, Math.round((samples.length * rate) / inputRate));
  const context = new OfflineAudioContext(1, length, rate);
  const buffer = context.createBuffer(1, samples.length, inputRate);
  buffer.copyToChannel(samples, 0);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  return (await context.startRendering()).getChannelData(0);
}

// The input at its own rate, as floats of full scale 1.0: a WAV file read by the core.
async function soundOf(bytes, chosen, options) {
  if (isWave(bytes)) {
    const { samples, rate } = await call('read', { bytes, mix: chosen.mix });
    return { samples: Float32Array.from(samples, (s) => s / 32768), rate };
  }
  return decodeSound(bytes, options.sampleRate ?? 44100);
}

// ---- the module's functions

// Converts a sound file as `morvel` converts it; see README.md for the options and the result.
export async function convert(input, options = {}) {
  const bytes = asBytes(input);
  const chosen = readOptions(options);
  if (chosen.rate === undefined) {
    if (isWave(bytes) || !inBrowser) return call('wave', { kind: 'wave', bytes, ...chosen });
    const { samples, rate } = await decodeSound(bytes, options.sampleRate ?? 44100);
    return call('samples', { kind: 'samples', bytes: toSixteenBits(samples), sampleRate: rate, ...chosen });
  }
  if (!inBrowser) {
    throw new Error('morvel: rate needs the browser to resample; in Node, resample to the bit rate and call convertAtRate');
  }
  const sound = await soundOf(bytes, chosen, options);
  if (sound.rate * rateRatioMax < chosen.rate || chosen.rate * rateRatioMax < sound.rate) {
    throw new Error(`couldn't resample wave file\n${options.name ?? 'input'}: ${sound.rate} Hz is too far from ${chosen.rate} Hz`);
  }
  const atRate = await resample(sound.samples, sound.rate, chosen.rate);
  return call('rate', { kind: 'rate', bytes: atRate, inputRate: sound.rate, ...chosen });
}

// The rate path on sound already at the bit rate, one float (full scale 1.0) a bit.
export async function convertAtRate(samples, options = {}) {
  const chosen = readOptions({ ...options, rate: options.rate });
  if (chosen.rate === undefined) throw badValue(options.rate, '--rate');
  const inputRate = options.inputRate ?? chosen.rate;
  return call('rate', { kind: 'rate', bytes: Float32Array.from(samples), inputRate, ...chosen });
}

// The WAV file that `morvel --decode --rate HZ --start L` writes for the stream.
export async function decode(stream, { rate, start = 0 } = {}) {
  if (rate === undefined || rate === null) throw new Error('morvel: --decode needs --rate HZ: a stream has no header');
  const request = { kind: 'decode', bytes: asBytes(stream), rate: readRate(rate), start: readStart(start) };
  return (await call('decode', request)).preview;
}
