// Runs one request through the WebAssembly core, where the core lives: in the page's worker, or
// in Node's own thread. Inputs are copied into the core's memory and outputs out of it, since the
// memory moves when it grows.

function copyIn(core, bytes) {
  const pointer = core._malloc(Math.max(1, bytes.byteLength)) >>> 0;
  core.HEAPU8.set(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength), pointer);
  return pointer;
}

function copyOut(core, pointer, count, Kind = Uint8Array) {
  const start = (pointer >>> 0) / Kind.BYTES_PER_ELEMENT;
  return new Kind(core.HEAPU8.buffer, 0, core.HEAPU8.byteLength / Kind.BYTES_PER_ELEMENT)
    .slice(start, start + count);
}

function text(core, pointer) {
  return core.UTF8ToString(pointer >>> 0);
}

function figure(core, result, which) {
  return core._morvel_result_figure(result, which);
}

// The outputs of a finished call, or an Error with the command line's message text.
function collect(core, result, code, request) {
  const message = text(core, core._morvel_result_message(result));
  if (code !== 0) throw new Error(message.trimEnd());
  const out = {
    stream: copyOut(core, core._morvel_result_stream(result), core._morvel_result_stream_size(result) >>> 0),
    preview: copyOut(core, core._morvel_result_preview(result), core._morvel_result_preview_size(result) >>> 0),
    settings: text(core, core._morvel_result_settings(result)),
    warning: message === '' ? null : message,
    quality: null,
    plot: null,
  };
  if (request.measure && Number.isFinite(figure(core, result, 0))) {
    out.quality = {
      snrDb: figure(core, result, 0),
      segmentalSnrDb: figure(core, result, 1),
      lostShare: figure(core, result, 2),
    };
    const bits = core._morvel_result_bits(result) >>> 0;
    out.plot = {
      targets: copyOut(core, core._morvel_result_targets(result), bits, Float32Array),
      levels: copyOut(core, core._morvel_result_levels(result), bits, Int8Array),
    };
  }
  return out;
}

const calls = {
  wave(core, result, r, input) {
    return core._morvel_convert_wave(result, input, r.bytes.byteLength, r.upsamplePct, r.amplitude,
      r.start, r.mix ? 1 : 0, r.pad.block, r.pad.extra, r.maxBytes, r.measure ? 1 : 0);
  },
  samples(core, result, r, input) {
    return core._morvel_convert_samples(result, input, r.bytes.byteLength / 2, r.sampleRate,
      r.upsamplePct, r.amplitude, r.start, r.pad.block, r.pad.extra, r.maxBytes, r.measure ? 1 : 0);
  },
  rate(core, result, r, input) {
    return core._morvel_convert_at_rate(result, input, r.bytes.byteLength / 4, r.inputRate, r.rate,
      r.auto ? 0 : r.amplitude, r.auto ? 1 : 0, r.search ? 1 : 0, r.start, r.pad.block, r.pad.extra,
      r.measure ? 1 : 0);
  },
  decode(core, result, r, input) {
    return core._morvel_decode(result, input, r.bytes.byteLength, r.rate, r.start);
  },
};

// A request: { kind: 'wave' | 'samples' | 'rate' | 'decode', bytes (a typed array), ... }.
export function runRequest(core, request) {
  const result = core._morvel_result_new();
  const input = copyIn(core, request.bytes);
  try {
    const code = calls[request.kind](core, result, request, input);
    return collect(core, result, code, request);
  } finally {
    core._free(input);
    core._morvel_result_free(result);
  }
}

// The samples of a WAV file, one channel, as the core reads them: { samples: Int16Array, rate }.
export function readWave(core, bytes, mix) {
  const result = core._morvel_result_new();
  const input = copyIn(core, bytes);
  try {
    const code = core._morvel_read_wave(result, input, bytes.byteLength, mix ? 1 : 0);
    if (code !== 0) throw new Error(text(core, core._morvel_result_message(result)).trimEnd());
    return {
      samples: copyOut(core, core._morvel_result_samples(result),
        core._morvel_result_sample_count(result) >>> 0, Int16Array),
      rate: core._morvel_result_sample_rate(result) >>> 0,
    };
  } finally {
    core._free(input);
    core._morvel_result_free(result);
  }
}
