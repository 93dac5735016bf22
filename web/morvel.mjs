// morvel in the browser and in Node: the command line's conversion through the same library,
// libsoxr included, compiled to WebAssembly. In a browser the core runs in a worker; sound that
// is not a WAV file is decoded by the browser's OfflineAudioContext on this thread, since workers
// have none. Every option is checked, and every message written, by the core. See README.md
// beside this file.
import { floatWave } from './float_wave.mjs';
import { coreRunner } from './morvel_engine.mjs';
import { headerRate } from './sound_rate.mjs';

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

// ---- sound the browser decodes

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return new Uint8Array(bytes);
}

function isWave(bytes) {
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 12 && tag(0) === 'RIFF' && tag(8) === 'WAVE';
}

// A sound that the browser decodes, at the rate its header gives or else at sampleRate, every
// channel kept, as a float WAV file; null when the browser cannot decode it.
async function decodeSound(bytes, sampleRate) {
  const ownRate = headerRate(bytes);
  const rate = ownRate ?? sampleRate;
  let buffer;
  try {
    buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
  } catch {
    return null;
  }
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  return {
    wave: floatWave(channels, buffer.sampleRate),
    decoded: { rate: buffer.sampleRate, channels: channels.length, fromHeader: ownRate !== null },
  };
}

// ---- the module's functions

// Converts a sound file as `morvel` converts it; see README.md for the options and the result.
// onProgress and signal stay on this side, since a worker takes no functions. A WAV file goes to
// the core as it is; in a browser, any other sound is decoded there and handed to the core as a
// WAV file, and what neither reads, the core refuses in its own words.
export async function convert(input, { onProgress, signal, sampleRate = 44100, ...options } = {}) {
  const bytes = asBytes(input);
  const sound = inBrowser && !isWave(bytes) ? await decodeSound(bytes, sampleRate) : null;
  const result = await call({ kind: 'convert', bytes: sound?.wave ?? bytes, options }, { onProgress, signal });
  return { ...result, decoded: sound?.decoded ?? null };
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
