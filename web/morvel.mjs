// morvel in the browser and in Node: the command line's conversion through the same library,
// libsoxr included, compiled to WebAssembly. In a browser the core runs in a worker; sound that
// is not a WAV file is decoded by the browser's OfflineAudioContext on this thread, since workers
// have none. Every option is checked, and every message written, by the core. See README.md
// beside this file.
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
      // Decoded channels move to the worker rather than being copied.
      const channels = [request.channels ?? [], ...(request.sounds ?? []).map((sound) => sound.channels ?? [])].flat();
      const moved = [...new Set(channels.map((channel) => channel.buffer))];
      worker.postMessage({ id, request, watch: onProgress !== undefined }, moved);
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

// A sound that the browser decodes, at the rate that the core reads in its header or else at
// sampleRate, every channel kept; null when the core reads the file itself or the browser
// cannot decode it.
async function decodeSound(bytes, sampleRate) {
  const { readsItself, rate: ownRate } = await call({ kind: 'inspect', bytes });
  if (readsItself) return null;
  const rate = ownRate > 0 ? ownRate : sampleRate;
  let buffer;
  try {
    buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
  } catch {
    return null;
  }
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  return {
    channels,
    sampleRate: buffer.sampleRate,
    decoded: { rate: buffer.sampleRate, channels: channels.length, fromHeader: ownRate > 0 },
  };
}

// ---- the module's functions

// Converts a sound file as `morvel` converts it; see README.md for the options and the result.
// onProgress and signal stay on this side, since a worker takes no functions. The core reads a
// WAV file itself; in a browser, any other sound is decoded there and its frames pushed to the
// core, and what neither reads, the core refuses in its own words.
export async function convert(input, { onProgress, signal, sampleRate = 44100, ...options } = {}) {
  const bytes = asBytes(input);
  const sound = inBrowser ? await decodeSound(bytes, sampleRate) : null;
  if (sound === null) return { ...(await call({ kind: 'convert', bytes, options }, { onProgress, signal })), decoded: null };
  const result = await convertFrames(sound.channels, sound.sampleRate, { ...options, onProgress, signal });
  return { ...result, decoded: sound.decoded };
}

// Converts frames of sound, one Float32Array a channel, all of one length, at sampleRate Hz, as
// a float WAV file of the same samples converts; the options and the result are convert's.
export async function convertFrames(channels, sampleRate, { onProgress, signal, ...options } = {}) {
  const request = { kind: 'frames', channels, sampleRate, options };
  return { ...(await call(request, { onProgress, signal })), decoded: null };
}

// The WAV file that `morvel --decode --rate HZ --start L` writes for the stream.
export async function decode(stream, { rate, start = 0, names } = {}) {
  if (!(stream instanceof ArrayBuffer || ArrayBuffer.isView(stream))) {
    throw new TypeError('morvel: decode takes the stream as bytes: a Uint8Array, another typed array or an ArrayBuffer');
  }
  return (await call({ kind: 'decode', bytes: asBytes(stream), rate, start, names })).preview;
}

// The smallest and the largest value of each option that takes a number: { upsamplePct,
// amplitude, rate, start, gain, normalize, minPeak, end }, each { min, max }, for fields that
// check a value as it is typed.
export async function optionRanges() {
  return call({ kind: 'ranges' });
}

// The sample rate that the first bytes of a sound file declare (WAV, FLAC, MP3, Ogg Vorbis and
// Opus), as the core reads it, or null.
export async function soundFileRate(bytes) {
  const { rate } = await call({ kind: 'inspect', bytes: asBytes(bytes) });
  return rate > 0 ? rate : null;
}

// Plans a sample set as `morvel plan` does: sounds, each { source, bytes } (source names it, as a
// path does on the command line, and gives its label) with settings, optionally, as a list
// line's after its path; settings by the names of `morvel plan`'s options, { region: 'pal',
// budget: '8k', banks: 2, 'bank-size': '4k', level: 0 }, each as the command line writes it;
// previews: true for each sound's NAME.preview.wav; names: the refusals' names of the settings,
// { budget: '“budget”' }, by the library's names. In a browser, a sound that the core does not
// read itself is decoded there, as convert decodes it, and reaches the planner as a WAV file of
// the same floats. Returns { report, room, files, set }: the report that `morvel plan` prints,
// the bytes that the memory (or each bank) spans from the base, the set's files as it writes
// them, each { name, bytes }, and samples.json read.
export async function plan(sounds, { settings = {}, previews = false, sampleRate = 44100, names, signal } = {}) {
  const given = [];
  for (const { source, bytes: input, settings: line } of sounds) {
    const bytes = asBytes(input);
    const sound = inBrowser ? await decodeSound(bytes, sampleRate) : null;
    const settingsLine = line === undefined ? {} : { settings: line };
    if (sound === null) given.push({ source, bytes, ...settingsLine });
    else given.push({ source, channels: sound.channels, sampleRate: sound.sampleRate, ...settingsLine });
  }
  const settingsText = Object.fromEntries(Object.entries(settings).map(([name, value]) => [name, String(value)]));
  const made = await call({ kind: 'plan', sounds: given, settings: settingsText, previews, names }, { signal });
  const json = made.files.find((file) => file.name === 'samples.json');
  return { ...made, set: JSON.parse(new TextDecoder().decode(json.bytes)) };
}
