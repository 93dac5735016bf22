// morvel in the browser and in Node: the command line's conversion, byte for byte, through the
// same library compiled to WebAssembly. In a browser the core runs in a worker; sound that is not
// a WAV file, and every resampling, go through the browser's OfflineAudioContext on this thread,
// since workers have none. Every option is checked, and every message written, by the core.
// See README.md beside this file.
import { coreRunner } from './morvel_engine.mjs';

const inBrowser = typeof window !== 'undefined' && typeof Worker !== 'undefined';

// ---- where the core runs

let worker = null;
let nodeRun = null;
const waiting = new Map();
let nextId = 0;

function startWorker() {
  worker = new Worker(new URL('./morvel_worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data: { id, value, error, progress } }) => {
    // A call that was stopped hears nothing more from the worker it stopped.
    if (!waiting.has(id)) return;
    const { resolve, reject, onProgress } = waiting.get(id);
    if (progress !== undefined) {
      onProgress(progress);
      return;
    }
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

// Ending the worker is the one way to stop a conversion under way; the calls waiting on it fail
// with the reason, and the next call starts a new worker.
function stopWorker(reason) {
  worker?.terminate();
  worker = null;
  for (const { reject } of waiting.values()) reject(reason);
  waiting.clear();
}

// Runs a request on the core. onProgress(done) hears how far a conversion has gone; signal, an
// AbortSignal, stops it in the browser. In Node the core runs in this thread, so a call that
// has begun runs to its end.
async function call(request, { onProgress, signal } = {}) {
  signal?.throwIfAborted();
  if (!inBrowser) {
    nodeRun ??= coreRunner(() => import('./morvel_core.mjs').then((module) => module.default()));
    return nodeRun(request, onProgress);
  }
  if (worker === null) startWorker();
  const id = nextId++;
  const stop = () => stopWorker(signal.reason);
  signal?.addEventListener('abort', stop, { once: true });
  try {
    return await new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject, onProgress });
      worker.postMessage({ id, request, watch: onProgress !== undefined });
    });
  } finally {
    signal?.removeEventListener('abort', stop);
  }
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

// Any sound the browser can decode, at sampleRate, its channels averaged into one. What it
// cannot decode, the core refuses in its own words, as it refuses any file it cannot read.
async function decodeSound(bytes, sampleRate, options, control) {
  const context = new OfflineAudioContext(1, 1, sampleRate);
  let buffer;
  try {
    buffer = await context.decodeAudioData(bytes.slice().buffer);
  } catch {
    await call({ kind: 'check', bytes, options }, control);
    throw new Error('the browser could not decode a file that morvel reads');
  }
  const mono = new Float32Array(buffer.length);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const channel = buffer.getChannelData(c);
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / buffer.numberOfChannels;
  }
  return { samples: mono, rate: buffer.sampleRate };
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

// The input at its own rate, as floats of full scale 1.0. A WAV file is checked by the core
// first, as the conversion would check it (channels, rates), and the browser decodes it at its
// own rate; any other sound is decoded at options.sampleRate, and its rates checked by the core.
async function soundOf(bytes, options, control) {
  if (isWave(bytes)) {
    const { rate } = await call({ kind: 'check', bytes, options }, control);
    return decodeSound(bytes, rate, options, control);
  }
  const sound = await decodeSound(bytes, options.sampleRate ?? 44100, options, control);
  await call({ kind: 'frames', sampleRate: options.rate, resampledFrom: sound.rate, options: { ...options, measure: false } }, control);
  return sound;
}

// ---- the module's functions

// Converts a sound file as `morvel` converts it; see README.md for the options and the result.
// onProgress and signal stay on this side, since a worker takes no functions; the core tells
// progress only as it reads a WAV file.
export async function convert(input, { onProgress, signal, ...options } = {}) {
  const bytes = asBytes(input);
  const control = { onProgress, signal };
  if (options.rate === undefined || options.rate === null) {
    if (isWave(bytes) || !inBrowser) return call({ kind: 'wave', bytes, options }, control);
    const { samples, rate } = await decodeSound(bytes, options.sampleRate ?? 44100, options, control);
    return call({ kind: 'frames', samples, sampleRate: rate, options }, control);
  }
  if (!inBrowser) {
    throw new Error('morvel: rate needs the browser to resample; in Node, resample to the bit rate and call convertAtRate');
  }
  const sound = await soundOf(bytes, options, control);
  const atRate = await resample(sound.samples, sound.rate, options.rate);
  return call({ kind: 'frames', samples: atRate, sampleRate: options.rate, resampledFrom: sound.rate, options }, control);
}

// The rate path on sound already at the bit rate, one float (full scale 1.0) a bit.
export async function convertAtRate(samples, { onProgress, signal, ...options } = {}) {
  const rate = options.rate === undefined || options.rate === null ? String(options.rate) : options.rate;
  return call({
    kind: 'frames',
    samples: Float32Array.from(samples),
    sampleRate: Number(rate),
    resampledFrom: options.inputRate ?? rate,
    options: { ...options, rate },
  }, { onProgress, signal });
}

// The WAV file that `morvel --decode --rate HZ --start L` writes for the stream.
export async function decode(stream, { rate, start = 0 } = {}) {
  if (!(stream instanceof ArrayBuffer || ArrayBuffer.isView(stream))) {
    throw new TypeError('morvel: decode takes the stream as bytes: a Uint8Array, another typed array or an ArrayBuffer');
  }
  return (await call({ kind: 'decode', bytes: asBytes(stream), rate, start })).preview;
}

// The smallest and the largest value of each option that takes a number: { upsamplePct,
// amplitude, rate, start, gain, normalize, minPeak, end }, each { min, max }, for fields that
// check a value as it is typed.
export async function optionRanges() {
  return call({ kind: 'ranges' });
}
