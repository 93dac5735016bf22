// Runs one request through the WebAssembly core, where the core lives: in the page's worker, or
// in Node's own thread. The core is libmorvel: it reads, checks and converts, and every message
// is its own; this file only copies values in and out, since the core's memory moves when it
// grows, frees what each call made, whether it succeeded or not, makes a new core after one
// that trapped, and passes on the core's progress.

// The values of morvel_option in morvel.h.
const option = {
  upsamplePct: 1, amplitude: 2, rate: 4, quality: 5, start: 6, mix: 7, maxBytes: 10, measure: 12,
  pad: 13, plotData: 15, gain: 16, normalize: 17, minPeak: 18, end: 19, loop: 20,
};

// A failure that the core reported, with its message; anything else thrown while the core runs
// is a trap, after which its memory is undefined.
class Refusal extends Error {}

// MORVEL_E_MEMORY in morvel.h: its heading is its whole message.
const outOfMemory = (core) => core.UTF8ToString(core._morvel_code_heading(-11)).trimEnd();

// Memory of the core's own, or the library's message when it has none to give.
function allocate(core, bytes, owned) {
  const pointer = core._malloc(bytes) >>> 0;
  if (pointer === 0) throw new Refusal(outOfMemory(core));
  owned.push(pointer);
  return pointer;
}

function copyIn(core, bytes, owned) {
  const pointer = allocate(core, Math.max(1, bytes.byteLength), owned);
  core.HEAPU8.set(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength), pointer);
  return pointer;
}

function copyOut(core, pointer, count, Kind = Uint8Array) {
  const start = (pointer >>> 0) / Kind.BYTES_PER_ELEMENT;
  return new Kind(core.HEAPU8.buffer, 0, core.HEAPU8.byteLength / Kind.BYTES_PER_ELEMENT)
    .slice(start, start + count);
}

function textIn(core, value, owned) {
  const text = String(value);
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = allocate(core, size, owned);
  core.stringToUTF8(text, pointer, size);
  return pointer;
}

function room(core, bytes, owned) {
  const pointer = allocate(core, bytes, owned);
  core.HEAPU8.fill(0, pointer, pointer + bytes);
  return pointer;
}

const word = (core, pointer) => new DataView(core.HEAPU8.buffer).getUint32(pointer, true);

// The smallest and the largest value of an option, as the core holds them.
function rangeOf(core, which, owned) {
  const bounds = room(core, 16, owned);
  core._morvel_option_range(which, bounds, bounds + 8);
  const [min, max] = copyOut(core, bounds, 2, Float64Array);
  return { min, max };
}

// A converter's failure as an Error with its message, without the last newline.
function failure(core, converter) {
  return new Refusal(core.UTF8ToString(core._morvel_error_message(converter)).trimEnd());
}

// Sets the module's options on a converter, each as the command line writes it, so that the
// core checks it; upsamplePct and, on the exact path, amplitude are read as the command line
// reads its positional settings. Returns the notes that it prints on them.
function setOptions(core, converter, options, owned) {
  const check = (code) => {
    if (code !== 0) throw failure(core, converter);
  };
  const setText = (which, value) => check(core._morvel_set_string(converter, which, textIn(core, value, owned)));
  const setNumber = (which, value) => check(core._morvel_set_double(converter, which, value));
  const given = (value) => value !== undefined && value !== null;
  const rated = given(options.rate);
  let notes = '';
  const setPositional = (which, value) => {
    const text = textIn(core, value, owned);
    notes += core.UTF8ToString(core._morvel_web_setting_note(text, which));
    setNumber(which, core._morvel_web_clamped_setting(text, which));
  };
  if (given(options.upsamplePct)) setPositional(option.upsamplePct, options.upsamplePct);
  if (given(options.start)) setText(option.start, options.start);
  if (given(options.pad)) {
    const pad = options.pad;
    setText(option.pad, typeof pad === 'object' ? `${pad.block}+${pad.extra ?? 0}` : pad);
  }
  if (given(options.maxBytes)) setText(option.maxBytes, options.maxBytes);
  if (options.mix) setNumber(option.mix, 1);
  if (rated) setText(option.rate, options.rate);
  if (options.quality) setNumber(option.quality, 1);
  if (given(options.amplitude)) {
    if (rated || options.amplitude === 'auto') setText(option.amplitude, options.amplitude);
    else setPositional(option.amplitude, options.amplitude);
  }
  if (given(options.gain)) setText(option.gain, options.gain);
  // --normalize alone takes the peak to the counter's top level, the top of the option's range.
  if (options.normalize === true) setText(option.normalize, rangeOf(core, option.normalize, owned).max);
  else if (given(options.normalize) && options.normalize !== false) setText(option.normalize, options.normalize);
  if (given(options.minPeak)) setText(option.minPeak, options.minPeak);
  if (given(options.end)) setText(option.end, options.end);
  if (options.loop) setNumber(option.loop, 1);
  // The page draws every bit, so the core keeps them as well as measuring.
  setNumber(option.plotData, options.measure !== false ? 1 : 0);
  if (given(options.name)) core._morvel_set_input_name(converter, textIn(core, options.name, owned));
  check(core._morvel_check_options(converter, 0));
  return notes;
}

function takeBuffer(core, buffer) {
  const bytes = copyOut(core, word(core, buffer), word(core, buffer + 4));
  core._morvel_buffer_free(buffer);
  return bytes;
}

// What a finished conversion says, after the notes on its settings, and measured.
function results(core, converter, stream, preview, request, owned) {
  const { options, notes } = request;
  const text = (pointer) => core.UTF8ToString(pointer >>> 0);
  const warning = notes + text(core._morvel_warnings(converter));
  const out = {
    stream,
    preview,
    settings: text(core._morvel_settings_line(converter)) + text(core._morvel_chosen_line(converter)),
    warning: warning === '' ? null : warning,
    // As -v says it: what was made, and what its end level costs the console's other channels.
    made: text(core._morvel_made_line(converter)) + text(core._morvel_level_cost_line(converter)),
    quality: null,
    plot: null,
  };
  const figures = room(core, 24, owned);
  if (options.measure !== false && core._morvel_quality(converter, figures) === 0) {
    const [snrDb, segmentalSnrDb, lostShare] = copyOut(core, figures, 3, Float64Array);
    out.quality = { snrDb, segmentalSnrDb, lostShare };
    const chip = room(core, 16, owned);
    if (core._morvel_chip_quality(converter, chip, chip + 8) === 0) {
      [out.quality.chipSnrDb, out.quality.chipSegmentalSnrDb] = copyOut(core, chip, 2, Float64Array);
    }
    const pointers = room(core, 8, owned);
    const bits = core._morvel_plot_data(converter, pointers, pointers + 4) >>> 0;
    out.plot = {
      targets: copyOut(core, word(core, pointers), bits, Float32Array),
      levels: copyOut(core, word(core, pointers + 4), bits, Int8Array),
    };
  }
  return out;
}

function convertFile(core, converter, request, owned) {
  const input = copyIn(core, request.bytes, owned);
  const stream = room(core, 8, owned);
  const preview = room(core, 8, owned);
  core._morvel_web_keep_chip_preview(converter);
  if (core._morvel_convert_memory(converter, input, request.bytes.byteLength, stream, preview) !== 0) {
    throw failure(core, converter);
  }
  const out = results(core, converter, takeBuffer(core, stream), takeBuffer(core, preview), request, owned);
  // What the console plays: the counter through its mixer and filters, as 16-bit WAV.
  const chip = room(core, 8, owned);
  if (core._morvel_web_take_chip_preview(chip) !== 0) throw new Error('out of memory');
  out.chipPreview = takeBuffer(core, chip);
  return out;
}

function decode(core, converter, request, owned) {
  if (request.rate !== undefined && request.rate !== null) {
    if (core._morvel_set_string(converter, option.rate, textIn(core, request.rate, owned)) !== 0) throw failure(core, converter);
  }
  if (core._morvel_set_string(converter, option.start, textIn(core, request.start, owned)) !== 0) throw failure(core, converter);
  const input = copyIn(core, request.bytes, owned);
  const wave = room(core, 8, owned);
  if (core._morvel_decode_memory(converter, input, request.bytes.byteLength, wave) !== 0) throw failure(core, converter);
  return { preview: takeBuffer(core, wave) };
}

// The ranges of the options that the page's number fields take, as the core holds them.
function ranges(core) {
  const owned = [];
  try {
    const names = ['upsamplePct', 'amplitude', 'rate', 'start', 'gain', 'normalize', 'minPeak', 'end'];
    return Object.fromEntries(names.map((name) => [name, rangeOf(core, option[name], owned)]));
  } finally {
    for (const pointer of owned) core._free(pointer);
  }
}

// The core tells progress on every read of the input; a thousandth at a time is enough for a
// bar, and spares the page thousands of messages.
function progressRelay(tell) {
  let last = -1;
  return (done) => {
    if (done > last && (done >= 1 || done >= last + 0.001)) {
      last = done;
      tell(done);
    }
  };
}

// A request: { kind: 'convert' | 'decode' | 'ranges', options, ... }.
function runRequest(core, request, tell) {
  if (request.kind === 'ranges') return ranges(core);
  const converter = core._morvel_converter_new();
  const owned = [];
  try {
    if (request.kind === 'decode') return decode(core, converter, request, owned);
    const notes = setOptions(core, converter, request.options, owned);
    if (tell) {
      core.morvelProgress = progressRelay(tell);
      core._morvel_web_watch_progress(converter);
    }
    return convertFile(core, converter, { ...request, notes }, owned);
  } finally {
    core.morvelProgress = null;
    for (const pointer of owned) core._free(pointer);
    core._morvel_converter_free(converter);
  }
}

// Runs requests on the core that load() makes, telling onProgress(done) how far a conversion has
// gone. A trap (the core, built without exceptions, aborts when an allocation fails) leaves the
// core's memory undefined: the next request gets a new core, and this one fails with the
// library's message for memory that ran out. What onProgress throws is thrown once the call has
// ended, since thrown through the core it would leave it in the middle of its work.
export function coreRunner(load) {
  let core = load();
  return async (request, onProgress) => {
    const current = await core;
    let thrown = null;
    const tell = onProgress && ((done) => {
      if (thrown !== null) return;
      try {
        onProgress(done);
      } catch (error) {
        thrown = { error };
      }
    });
    let value;
    try {
      value = runRequest(current, request, tell);
    } catch (error) {
      if (error instanceof Refusal) throw error;
      core = load();
      throw new Error(outOfMemory(await core));
    }
    if (thrown !== null) throw thrown.error;
    return value;
  };
}
