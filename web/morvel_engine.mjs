// Runs one request through the WebAssembly core, where the core lives: in the page's worker, or
// in Node's own thread. The core is libmorvel: it reads, checks and converts, and every message
// is its own; this file only copies values in and out, since the core's memory moves when it
// grows, frees what each call made, whether it succeeded or not, makes a new core after one
// that trapped, and passes on the core's progress. The numbers of the options and the results
// are read from the core by name, and every struct is read through the core's accessors.

// A failure that the core reported, with its message; anything else thrown while the core runs
// is a trap, after which its memory is undefined.
class Refusal extends Error {}

const text = (core, pointer) => core.UTF8ToString(pointer >>> 0);

// The library's numbers that have names, by those names: from 1 on, passing over a number
// without one, up to the last of a run of numbers without names.
const unnamedRun = 16;

function numbered(core, nameOf, step = 1, first = 1) {
  const byName = new Map();
  for (let number = first, unnamed = 0; unnamed < unnamedRun; number += step) {
    const name = nameOf(number) >>> 0;
    unnamed = name === 0 ? unnamed + 1 : 0;
    if (name !== 0) byName.set(text(core, name), number);
  }
  return byName;
}

// The return codes by name: 0, then -1, -2, ...
const codesOf = (core) => numbered(core, core._morvel_code_name, -1, 0);

function tables(core) {
  core.morvelTables ??= {
    options: numbered(core, core._morvel_option_name),
    results: numbered(core, core._morvel_result_name),
    codes: codesOf(core),
  };
  return core.morvelTables;
}

// The module's option keys are the library's names in camel case: maxBytes is max_bytes.
const libraryName = (key) => key.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);

function optionNumber(core, name) {
  const number = tables(core).options.get(name);
  if (number === undefined) throw new TypeError(`morvel: the core has no option ${name}`);
  return number;
}

// The heading of memory that ran out is its whole message.
const outOfMemory = (core) => text(core, core._morvel_code_heading(tables(core).codes.get('memory'))).trimEnd();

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
  const written = String(value);
  const size = core.lengthBytesUTF8(written) + 1;
  const pointer = allocate(core, size, owned);
  core.stringToUTF8(written, pointer, size);
  return pointer;
}

// A front end's names of the options, { rate: '“rate (Hz)”', ... } by the library's names, as
// the array of texts by option number that the core's named messages take; the key planner
// names the front end's planner of sample sets, in slot 0.
function namesIn(core, names, owned) {
  const { options } = tables(core);
  const numberOf = (name) => (name === 'planner' ? 0 : optionNumber(core, name));
  return namesArray(core, names, numberOf, Math.max(...options.values()) + 1, owned);
}

// Names by number, as the core's named messages take them: an array of count text pointers,
// NULL where names gives none.
function namesArray(core, names, numberOf, count, owned) {
  const given = Object.entries(names ?? {}).map(([name, shown]) => [numberOf(name), textIn(core, shown, owned)]);
  const array = allocate(core, 4 * count, owned);
  const slots = new Uint32Array(core.HEAPU8.buffer, array, count);
  slots.fill(0);
  for (const [number, pointer] of given) slots[number] = pointer;
  return { array, count };
}

// The smallest and the largest value of an option, as the core holds them.
function rangeOf(core, number, owned) {
  const bounds = allocate(core, 16, owned);
  core._morvel_option_range(number, bounds, bounds + 8);
  const [min, max] = copyOut(core, bounds, 2, Float64Array);
  return { min, max };
}

// The converter's last failure as an Error with its message, the options named as names names
// them, without the last newline.
function failure(core, converter, names) {
  return new Refusal(text(core, core._morvel_error_message_named(converter, names.array, names.count)).trimEnd());
}

// Sets the module's options on a converter, each as the command line writes it, so that the
// core checks it; upsamplePct and, on the exact path, amplitude are read as the command line
// reads its positional settings. Returns the notes that it prints on them.
function setOptions(core, converter, options, names, owned) {
  const check = (code) => {
    if (code !== 0) throw failure(core, converter, names);
  };
  const number = (key) => optionNumber(core, libraryName(key));
  const setText = (key, value) => check(core._morvel_set_string(converter, number(key), textIn(core, value, owned)));
  const setFlag = (key, on) => check(core._morvel_set_double(converter, number(key), on ? 1 : 0));
  const given = (value) => value !== undefined && value !== null;
  const rated = given(options.rate);
  let notes = '';
  const shownName = (key) => (options.names?.[libraryName(key)] === undefined ? 0 : textIn(core, options.names[libraryName(key)], owned));
  const setPositional = (key, value) => {
    const written = textIn(core, value, owned);
    notes += text(core, core._morvel_web_setting_note(written, number(key), shownName(key)));
    check(core._morvel_set_double(converter, number(key), core._morvel_web_clamped_setting(written, number(key))));
  };
  if (given(options.upsamplePct)) setPositional('upsamplePct', options.upsamplePct);
  if (given(options.start)) setText('start', options.start);
  // A pad as a record sets the block and the extra each; as text, both in the core's form.
  if (given(options.pad) && typeof options.pad === 'object') {
    setText('padBlock', options.pad.block);
    if (given(options.pad.extra)) setText('padExtra', options.pad.extra);
  } else if (given(options.pad)) {
    setText('pad', options.pad);
  }
  if (given(options.maxBytes)) setText('maxBytes', options.maxBytes);
  if (options.mix) setFlag('mix', true);
  if (rated) setText('rate', options.rate);
  if (options.quality) setFlag('quality', true);
  if (given(options.amplitude)) {
    if (rated || options.amplitude === 'auto') setText('amplitude', options.amplitude);
    else setPositional('amplitude', options.amplitude);
  }
  if (given(options.gain)) setText('gain', options.gain);
  // normalize: true takes the peak to the counter's top level, the top of the option's range.
  if (options.normalize === true) setText('normalize', rangeOf(core, number('normalize'), owned).max);
  else if (given(options.normalize) && options.normalize !== false) setText('normalize', options.normalize);
  if (given(options.minPeak)) setText('minPeak', options.minPeak);
  if (given(options.end)) setText('end', options.end);
  if (options.loop) setFlag('loop', true);
  // The page draws every bit, so the core keeps them as well as measuring.
  setFlag('plotData', options.measure !== false);
  if (given(options.name)) check(core._morvel_set_input_name(converter, textIn(core, options.name, owned)));
  check(core._morvel_check_options(converter, 0));
  return notes;
}

function bufferBytes(core, buffer) {
  return copyOut(core, core._morvel_web_buffer_data(buffer), core._morvel_web_buffer_size(buffer) >>> 0);
}

// Every result that the conversion has, by the library's names.
function resultsOf(core, converter, owned) {
  const value = allocate(core, 8, owned);
  const out = {};
  for (const [name, number] of tables(core).results) {
    if (core._morvel_get_result(converter, number, value) === 0) out[name] = copyOut(core, value, 1, Float64Array)[0];
  }
  return out;
}

// What a finished conversion says, after the notes on its settings, and measured.
function finished(core, converter, stream, preview, request, notes, names, owned) {
  const warning = notes + text(core, core._morvel_warnings_named(converter, names.array, names.count));
  const results = resultsOf(core, converter, owned);
  const out = {
    stream,
    preview,
    settings: text(core, core._morvel_settings_line(converter)) + text(core, core._morvel_chosen_line_named(converter, names.array, names.count)),
    warning: warning === '' ? null : warning,
    // As -v says it: what was made, and what its end level costs the console's other channels.
    made: text(core, core._morvel_made_line(converter)) + text(core, core._morvel_level_cost_line(converter)),
    bitRate: results.bit_rate_hz,
    results,
    quality: null,
    plot: null,
  };
  if (request.options.measure !== false && results.snr_db !== undefined) {
    out.quality = { snrDb: results.snr_db, segmentalSnrDb: results.segmental_snr_db, lostShare: results.lost_share };
    if (results.chip_snr_db !== undefined) {
      out.quality.chipSnrDb = results.chip_snr_db;
      out.quality.chipSegmentalSnrDb = results.chip_segmental_snr_db;
    }
    const bits = core._morvel_web_plot_bits(converter) >>> 0;
    const targets = core._morvel_web_plot_targets(converter);
    const levels = core._morvel_web_plot_levels(converter);
    const lost = allocate(core, Math.max(1, bits), owned);
    core._morvel_web_lost_track(targets, levels, bits, lost);
    out.plot = {
      targets: copyOut(core, targets, bits, Float32Array),
      levels: copyOut(core, levels, bits, Int8Array),
      lost: copyOut(core, lost, bits),
    };
  }
  return out;
}

function owning(core, make, release, owned) {
  const pointer = make() >>> 0;
  if (pointer === 0) throw new Refusal(outOfMemory(core));
  owned.release.push(() => release(pointer));
  return pointer;
}

// What the console plays, the counter through its mixer and filters as 16-bit WAV, kept by the
// core as the conversion makes it, and taken once it is done.
function keepChipPreview(core, converter, names) {
  if (core._morvel_web_keep_chip_preview(converter) !== 0) throw failure(core, converter, names);
}

function takeChipPreview(core, owned) {
  const chip = owning(core, core._morvel_web_buffer_new, core._morvel_web_buffer_delete, owned);
  if (core._morvel_web_take_chip_preview(chip) !== 0) throw new Refusal(outOfMemory(core));
  return bufferBytes(core, chip);
}

function convertFile(core, converter, request, notes, names, owned) {
  const input = copyIn(core, request.bytes, owned);
  const stream = owning(core, core._morvel_web_buffer_new, core._morvel_web_buffer_delete, owned);
  const preview = owning(core, core._morvel_web_buffer_new, core._morvel_web_buffer_delete, owned);
  keepChipPreview(core, converter, names);
  if (core._morvel_convert_memory(converter, input, request.bytes.byteLength, stream, preview) !== 0) {
    throw failure(core, converter, names);
  }
  const out = finished(core, converter, bufferBytes(core, stream), bufferBytes(core, preview), request, notes, names, owned);
  out.chipPreview = takeChipPreview(core, owned);
  return out;
}

// Frames that the browser decoded, one Float32Array a channel, pushed a piece at a time with
// their count pledged, so that a loop knows the sound's length.
function convertFrames(core, converter, request, notes, names, owned, tell) {
  const { channels, sampleRate } = request;
  const count = channels.length;
  const frames = count > 0 ? channels[0].length : 0;
  const output = owning(core, core._morvel_web_output_new, core._morvel_web_output_free, owned);
  const check = (code) => {
    if (code !== 0) throw failure(core, converter, names);
  };
  keepChipPreview(core, converter, names);
  check(core._morvel_web_begin_frames(converter, sampleRate, count, frames, output));
  const piece = 1 << 16;
  const room = allocate(core, 4 * count * Math.max(1, Math.min(piece, frames)), owned);
  for (let at = 0; at < frames; at += piece) {
    const length = Math.min(piece, frames - at);
    const samples = new Float32Array(core.HEAPU8.buffer, room, count * length);
    for (let c = 0; c < count; c++) {
      const channel = channels[c];
      for (let i = 0; i < length; i++) samples[i * count + c] = channel[at + i];
    }
    check(core._morvel_push_float(converter, room, length));
    // The listener stopped the conversion; the caller says why.
    if (tell?.((at + length) / frames)) return null;
  }
  check(core._morvel_finish(converter));
  const stream = bufferBytes(core, core._morvel_web_output_stream(output));
  const preview = bufferBytes(core, core._morvel_web_output_preview(output));
  const out = finished(core, converter, stream, preview, request, notes, names, owned);
  out.chipPreview = takeChipPreview(core, owned);
  return out;
}

function decode(core, converter, request, names, owned) {
  const setText = (name, value) => {
    if (core._morvel_set_string(converter, optionNumber(core, name), textIn(core, value, owned)) !== 0) {
      throw failure(core, converter, names);
    }
  };
  if (request.rate !== undefined && request.rate !== null) setText('rate', request.rate);
  setText('start', request.start);
  const input = copyIn(core, request.bytes, owned);
  const wave = owning(core, core._morvel_web_buffer_new, core._morvel_web_buffer_delete, owned);
  if (core._morvel_decode_memory(converter, input, request.bytes.byteLength, wave) !== 0) throw failure(core, converter, names);
  return { preview: bufferBytes(core, wave) };
}

// The ranges of the options that take a number, by the module's keys, as the core holds them.
function ranges(core, owned) {
  const keys = ['upsamplePct', 'amplitude', 'rate', 'start', 'gain', 'normalize', 'minPeak', 'end'];
  const found = Object.fromEntries(keys.map((key) => [key, rangeOf(core, optionNumber(core, libraryName(key)), owned)]));
  // The chip's rates: each region's sixteen, as the core names and computes them.
  found.chipRates = [];
  for (const region of ['ntsc', 'pal']) {
    for (let index = 0; index < 16; index += 1) {
      const name = `${region}:${index}`;
      const hz = core._morvel_chip_rate_hz(textIn(core, name, owned));
      if (hz > 0) found.chipRates.push({ name, hz });
    }
  }
  return found;
}

// A sample set through the core's planner: each setting by the name of `morvel plan`'s option,
// its value as the command line writes it; each sound a file that the core reads, or frames
// that the browser decoded, given as a WAV file of the same floats. Returns the report, the room
// that the memory (or a bank) spans from the base, and the set's files in the core's order, each
// { name, bytes }.
function plan(core, request, owned) {
  const made = owning(core, core._morvel_web_plan_new, core._morvel_plan_free, owned);
  const settings = numbered(core, core._morvel_plan_setting_name);
  const numberOf = (name) => settings.get(name) ?? 0;
  const names = namesArray(core, request.names, numberOf, Math.max(...settings.values()) + 1, owned);
  const refusal = () => new Refusal(text(core, core._morvel_plan_error_message_named(made, names.array, names.count)).trimEnd());
  const check = (code) => {
    if (code !== 0) throw refusal();
  };
  for (const [name, value] of Object.entries(request.settings ?? {})) {
    check(core._morvel_plan_set(made, textIn(core, name, owned), textIn(core, value, owned)));
  }
  if (request.previews) check(core._morvel_plan_set(made, textIn(core, 'previews', owned), textIn(core, 1, owned)));
  for (const [index, sound] of request.sounds.entries()) {
    const settings = sound.settings === undefined ? 0 : textIn(core, sound.settings, owned);
    check(core._morvel_plan_add_sound(made, textIn(core, sound.source, owned), settings));
    if (sound.bytes !== undefined) {
      check(core._morvel_plan_give_memory(made, index, copyIn(core, sound.bytes, owned), sound.bytes.byteLength));
      continue;
    }
    const { channels, sampleRate } = sound;
    const frames = channels[0].length;
    const samples = allocate(core, 4 * Math.max(1, channels.length * frames), owned);
    const interleaved = new Float32Array(core.HEAPU8.buffer, samples, channels.length * frames);
    for (const [c, channel] of channels.entries()) {
      for (let i = 0; i < frames; i++) interleaved[i * channels.length + c] = channel[i];
    }
    const wave = owning(core, core._morvel_web_buffer_new, core._morvel_web_buffer_delete, owned);
    if (core._morvel_web_float_wave(samples, frames, channels.length, sampleRate, wave) !== 0) {
      throw new Refusal(outOfMemory(core));
    }
    check(core._morvel_plan_give_memory(made, index, core._morvel_web_buffer_data(wave), core._morvel_web_buffer_size(wave)));
  }
  check(core._morvel_plan_run(made));
  const files = owning(core, core._morvel_web_files_new, core._morvel_web_files_free, owned);
  check(core._morvel_web_plan_files(made, files));
  const out = [];
  for (let i = 0; i < core._morvel_web_files_count(files) >>> 0; i++) {
    const name = text(core, core._morvel_web_file_name(files, i));
    out.push({ name, bytes: copyOut(core, core._morvel_web_file_data(files, i), core._morvel_web_file_size(files, i) >>> 0) });
  }
  return { report: text(core, core._morvel_plan_report(made)), room: core._morvel_plan_room(made) >>> 0, files: out };
}

// Whether the core reads a file itself, and the rate that its first bytes declare (0 for none).
function inspect(core, request, owned) {
  const bytes = copyIn(core, request.bytes, owned);
  const count = request.bytes.byteLength;
  return { readsItself: core._morvel_web_reads_itself(bytes, count) === 1, rate: core._morvel_sound_file_rate(bytes, count) };
}

// The core tells progress on every read of the input; a thousandth at a time is enough for a
// bar, and spares the page thousands of messages. tell answers true to stop the conversion, and
// the relay answers the core 1 then.
function progressRelay(tell) {
  let last = -1;
  return (done) => {
    if (done > last && (done >= 1 || done >= last + 0.001)) {
      last = done;
      return tell(done) ? 1 : 0;
    }
    return 0;
  };
}

// A request: { kind: 'convert' | 'frames' | 'decode' | 'plan' | 'ranges' | 'inspect', ... }.
function runRequest(core, request, tell) {
  const owned = [];
  owned.release = [];
  let converter = 0;
  try {
    if (request.kind === 'ranges') return ranges(core, owned);
    if (request.kind === 'inspect') return inspect(core, request, owned);
    if (request.kind === 'plan') return plan(core, request, owned);
    converter = core._morvel_converter_new() >>> 0;
    if (converter === 0) throw new Refusal(outOfMemory(core));
    const names = namesIn(core, request.options?.names ?? request.names, owned);
    if (request.kind === 'decode') return decode(core, converter, request, names, owned);
    const notes = setOptions(core, converter, request.options, names, owned);
    const relay = tell ? progressRelay(tell) : null;
    if (request.kind === 'frames') return convertFrames(core, converter, request, notes, names, owned, relay);
    if (relay) {
      core.morvelProgress = relay;
      core._morvel_web_watch_progress(converter);
    }
    return convertFile(core, converter, request, notes, names, owned);
  } finally {
    core.morvelProgress = null;
    for (const release of owned.release) release();
    for (const pointer of owned) core._free(pointer);
    if (converter !== 0) core._morvel_converter_free(converter);
  }
}

// Runs requests on the core that load() makes, telling onProgress(done) how far a conversion has
// gone. A trap (the core, built without exceptions, aborts when an allocation fails) leaves the
// core's memory undefined: the next request gets a new core, and this one fails with the
// library's message for memory that ran out. What onProgress throws stops the conversion, which
// the core then ends as cancelled, and fails the call; thrown through the core it would leave it
// in the middle of its work.
export function coreRunner(load) {
  let core = load();
  return async (request, onProgress) => {
    const current = await core;
    let thrown = null;
    const tell = onProgress && ((done) => {
      if (thrown !== null) return true;
      try {
        onProgress(done);
      } catch (error) {
        thrown = { error };
      }
      return thrown !== null;
    });
    let value;
    try {
      value = runRequest(current, request, tell);
    } catch (error) {
      if (!(error instanceof Refusal || error instanceof TypeError)) {
        core = load();
        if (thrown === null) throw new Error(outOfMemory(await core));
      }
      if (thrown === null) throw error;
    }
    if (thrown !== null) throw thrown.error;
    return value;
  };
}
