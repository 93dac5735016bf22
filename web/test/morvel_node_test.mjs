// The web module against the command line: the same inputs, built here, through `build/morvel`
// in a temporary folder and through convert/decode, must give the same stream, preview, settings
// text and messages, byte for byte; on a rate path that resamples, within libsoxr's float
// rounding (see "the rate path through libsoxr"). Run `bash web/build.sh` first.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { flacFile } from './flac_file.mjs';
import { pageNames, planNames } from '../page_words.mjs';
import { floatWave, monoWave16, pcm16, wave } from './wave_file.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = path.join(root, 'build/morvel');
const site = path.join(root, 'build-web/site/morvel.mjs');
for (const [file, how] of [[binary, 'cmake --build build'], [site, 'bash web/build.sh']]) {
  if (!fs.existsSync(file)) throw new Error(`${path.relative(root, file)} is missing: run ${how}`);
}
const module = await import(site);

// The command line's names of the library's options, which its messages give them; the module
// names them so, as every front end names them its own way. The amplitude keeps the library's
// name, which is the command line's for the positional setting that the module's follows.
const commandLineNames = {
  upsample_pct: 'upsample_pct', amplitude_auto: '--amplitude auto',
  rate: '--rate', quality: '--quality', start: '--start', mix: '--mix', pad_block: '--pad',
  pad_extra: '--pad', max_bytes: '--max-bytes', pad: '--pad', gain: '--gain',
  normalize: '--normalize', min_peak: '--min-peak', end: '--end', loop: '--loop',
};
const convert = (input, options = {}) => module.convert(input, { names: commandLineNames, ...options });
const convertFrames = (channels, rate, options = {}) =>
  module.convertFrames(channels, rate, { names: commandLineNames, ...options });
const decode = (stream, options = {}) => module.decode(stream, { names: commandLineNames, ...options });

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'morvel-web-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// ---- WAV files built in code

// A tone with noise on it, loud enough to reach the counter's limits at the larger amplitudes.
function noisyTone(count, seed = 1) {
  const out = [];
  let noise = seed;
  for (let i = 0; i < count; i++) {
    noise = (noise * 1103515245 + 12345) >>> 0;
    const tone = Math.round(30000 * Math.sin(i / (7 + seed)));
    out.push(Math.max(-32768, Math.min(32767, tone + ((noise >>> 20) - 2048))));
  }
  return out;
}

// At its own rate of 8000 Hz, libsoxr leaves the tone as it is, so the rate path on it at
// 8000 Hz makes the command line's bytes.
const tone = wave({ data: pcm16(noisyTone(3001)) });
const interleave = (channels, count) => {
  const parts = Array.from({ length: channels }, (_, c) => noisyTone(count, c + 2));
  return pcm16(Array.from({ length: channels * count }, (_, i) => parts[i % channels][Math.floor(i / channels)]));
};
const stereo = wave({ channels: 2, rate: 11025, data: interleave(2, 1500) });
const sixChannels = wave({ channels: 6, rate: 22050, data: interleave(6, 777) });
const eightBit = wave({ bits: 8, data: Buffer.from(noisyTone(999).map((s) => (s >> 8) + 128)) });
const sweep = fs.readFileSync(path.join(root, 'samples/sweep.wav'));

// ---- the command line

// The first line of a refusal on the command line, as the library words it: after a bad value,
// the command line adds what the option takes there (": it takes 1000 to 200000 Hz, ...").
const refusalLine = (err) => err.split('\n')[0].replace(/: it takes .*/, '');

let runs = 0;
function morvel(args, input) {
  const dir = path.join(work, `run${runs++}`);
  fs.mkdirSync(dir);
  if (input !== undefined) fs.writeFileSync(path.join(dir, 'in.wav'), input);
  const r = spawnSync(binary, args, { cwd: dir });
  const read = (name) => (fs.existsSync(path.join(dir, name)) ? new Uint8Array(fs.readFileSync(path.join(dir, name))) : null);
  return { status: r.status, out: r.stdout.toString(), err: r.stderr.toString(), read };
}

// The options of convert as command-line arguments before in.wav out.dmc.
function optionArgs(o) {
  const args = [];
  if (o.start !== undefined) args.push('--start', String(o.start));
  if (o.mix) args.push('--mix');
  if (o.pad !== undefined) args.push('--pad', typeof o.pad === 'object' ? `${o.pad.block}+${o.pad.extra ?? 0}` : String(o.pad));
  if (o.maxBytes !== undefined) args.push('--max-bytes', String(o.maxBytes));
  if (o.gain !== undefined) args.push('--gain', String(o.gain));
  if (o.normalize === true) args.push('--normalize');
  else if (o.normalize !== undefined) args.push(`--normalize=${o.normalize}`);
  if (o.minPeak !== undefined) args.push('--min-peak', String(o.minPeak));
  if (o.end !== undefined) args.push('--end', String(o.end));
  if (o.loop) args.push('--loop');
  if (o.rate === undefined) return args;
  args.push('--rate', String(o.rate));
  if (o.amplitude !== undefined) args.push('--amplitude', String(o.amplitude));
  if (o.quality) args.push('--quality');
  return args;
}

function positional(o) {
  const args = [];
  if (o.rate !== undefined) return args;
  if (o.upsamplePct !== undefined) args.push(String(o.upsamplePct));
  if (o.amplitude !== undefined) args.push(String(o.amplitude));
  return args;
}

async function expectSameConversion(input, options) {
  const cli = morvel(
    [...optionArgs(options), '--chip-preview', 'chip.wav', 'in.wav', 'out.dmc', ...positional(options)],
    input,
  );
  assert.equal(cli.status, 0, cli.err);
  const web = await convert(input, options);
  // The amplitude keeps the library's name here too, where the command line names its option.
  assert.equal(web.settings, cli.out.replace('; --amplitude ', '; amplitude '));
  assert.equal(web.warning ?? '', cli.err);
  assert.deepEqual(web.stream, cli.read('out.dmc'));
  assert.deepEqual(web.preview, cli.read('decomp.wav'));
  // What the console plays, which the page plays beside the preview: resampled by libsoxr, as
  // the page builds it, within a step of the 16-bit samples of the command line's.
  expectCloseChipPreview(web.chipPreview, cli.read('chip.wav'));
  return web;
}

function expectCloseChipPreview(got, want) {
  assert.equal(got.length, want.length);
  assert.deepEqual(got.subarray(0, 44), want.subarray(0, 44));
  const a = new DataView(got.buffer, got.byteOffset, got.byteLength);
  const b = new DataView(want.buffer, want.byteOffset, want.byteLength);
  for (let i = 44; i + 1 < got.length; i += 2) {
    const step = Math.abs(a.getInt16(i, true) - b.getInt16(i, true));
    if (step > 1) assert.fail(`chip preview sample ${(i - 44) / 2}: ${a.getInt16(i, true)}, want ${b.getInt16(i, true)}`);
  }
}

describe('exact conversion gives the command line bytes', () => {
  const cases = [
    ['defaults', tone, {}],
    ['the shipped sweep', sweep, {}],
    ['150 % at 32', tone, { upsamplePct: 150, amplitude: 32 }],
    ['333 % at 40', tone, { upsamplePct: 333, amplitude: 40 }],
    ['1000 % at 2', tone, { upsamplePct: 1000, amplitude: 2 }],
    ['upsampling below range clamps to 100', tone, { upsamplePct: 50, amplitude: 24 }],
    // Above the bit rates too, which the command line would take for a --rate given in its place.
    ['upsampling above range clamps to 1000', tone, { upsamplePct: 250000, amplitude: 24 }],
    ['amplitude above range clamps to 40', tone, { upsamplePct: 100, amplitude: 99 }],
    ['amplitude below range clamps to 2', tone, { upsamplePct: 120, amplitude: -7 }],
    ['8-bit input', eightBit, { upsamplePct: 250, amplitude: 31 }],
    ['start at -32', tone, { start: -32 }],
    ['start at 31', tone, { start: 31, upsamplePct: 777 }],
    ['start at 5', sweep, { start: 5, upsamplePct: 200, amplitude: 40 }],
    ['mix of two channels', stereo, { mix: true }],
    ['mix of six channels', sixChannels, { mix: true, upsamplePct: 150 }],
    ['pad 16+1', tone, { pad: '16+1' }],
    ['pad 4096', tone, { pad: 4096, upsamplePct: 300 }],
    ['pad as a record', stereo, { mix: true, pad: { block: 7, extra: 3 } }],
    ['pad that the stream already fits', tone, { pad: '1' }],
    ['max bytes', tone, { maxBytes: 100 }],
    ['max bytes with a pad', tone, { maxBytes: 1000, pad: '16+1', upsamplePct: 400 }],
    ['max bytes past the end', tone, { maxBytes: 100000 }],
    ['max bytes on a mixed file', sixChannels, { mix: true, maxBytes: 33 }],
  ];
  for (const [name, input, options] of cases) {
    test(name, () => expectSameConversion(input, options));
  }

  test('says what it made, as -v does', async () => {
    const cli = morvel(['-v', '--pad', '16+1', 'in.wav', 'out.dmc', '150'], tone);
    assert.equal(cli.status, 0, cli.err);
    const web = await convert(tone, { pad: '16+1', upsamplePct: 150, measure: false });
    assert.equal(web.made, cli.err);
    assert.match(
      web.made,
      /^made \d+ bytes \(16 × \d+ \+ 1\), [\d.]+ s at 12000 Hz, ending at level -?\d+\nat the end level -?\d+ \(\$4011 = \d+\) the triangle plays [\d.]+ dB quieter and the noise [\d.]+ dB\n$/,
    );
  });

  // The command line offers no --max-bytes 0; the library takes its default, no limit.
  test('max bytes of 0 cuts nothing', async () => {
    const web = await expectSameConversion(tone, {});
    assert.deepEqual((await convert(tone, { maxBytes: 0 })).stream, web.stream);
  });

  test('measures the held target of every bit', async () => {
    const web = await expectSameConversion(tone, { upsamplePct: 300, amplitude: 24, pad: '16+1' });
    const bits = web.plot.levels.length;
    assert.ok(bits > 0 && bits <= 8 * web.stream.length);
    assert.equal(web.plot.targets.length, bits);
    for (let i = 0; i < bits; i++) assert.equal(4 * web.plot.levels[i] + 128, web.preview[44 + i]);
    // Each sample is held for three bits at 300 %.
    assert.equal(web.plot.targets[0], web.plot.targets[2]);
    assert.ok(web.quality.snrDb > 0 && web.quality.lostShare < 1);
  });
});

describe('refused inputs give the command line messages', () => {
  const cases = [
    ['not a WAV file', Buffer.from('this is no sound at all'), {}],
    ['a WAV file with no data chunk', wave({ data: Buffer.alloc(0) }).subarray(0, 36), {}],
    ['a stereo file without mix', stereo, {}],
    ['a six-channel file without mix', sixChannels, { upsamplePct: 200 }],
  ];
  for (const [name, input, options] of cases) {
    test(name, async () => {
      const cli = morvel([...optionArgs(options), 'in.wav', 'out.dmc', ...positional(options)], input);
      assert.equal(cli.status, 1);
      await assert.rejects(convert(input, { ...options, name: 'in.wav' }), (error) => {
        assert.equal(`${error.message}\n`, cli.err);
        return true;
      });
    });
  }

  const mistakes = [
    ['start out of range', { start: 32 }, ['--start', '32']],
    ['a pad of block 0', { pad: '0+1' }, ['--pad', '0+1']],
    ['quality without rate', { quality: true }, ['--quality']],
    ['automatic amplitude without rate', { amplitude: 'auto' }, ['--amplitude', 'auto']],
    // Numbers are the core's to read: no spaces, hexadecimal or exponent.
    ['a start after a space', { start: ' 5' }, ['--start', ' 5']],
    ['a rate with an exponent', { rate: '1e4' }, ['--rate', '1e4']],
    ['a gain in hexadecimal', { gain: '0x1f' }, ['--gain', '0x1f']],
    ['a max bytes with a fraction', { maxBytes: 10.5 }, ['--max-bytes', '10.5']],
  ];
  for (const [name, options, args] of mistakes) {
    test(name, async () => {
      const cli = morvel([...args, 'in.wav', 'out.dmc'], tone);
      assert.equal(cli.status, 1);
      await assert.rejects(convert(tone, options), (error) => {
        assert.equal(error.message, refusalLine(cli.err));
        return true;
      });
    });
  }
});

describe('messages name the options as the caller names them', () => {
  const cases = [
    ['options that do not go together', { rate: 8000, loop: true, end: 3 },
      'morvel: loop ends where it starts: it does not go with end',
      'morvel: “loop” ends where it starts: it does not go with “end at a level”'],
    ['a bad value', { pad: '16+' }, "morvel: bad value '16+' for pad", "morvel: bad value '16+' for “pad to”"],
    ['a refused file', { mix: false, name: 'duet.wav' }, "wave file isn't mono\nduet.wav: 2 channels; mix averages them into one",
      "wave file isn't mono\nduet.wav: 2 channels; “mix channels to mono” averages them into one"],
  ];
  for (const [name, options, own, paged] of cases) {
    test(name, async () => {
      await assert.rejects(module.convert(stereo, options), { message: own });
      await assert.rejects(module.convert(stereo, { ...options, names: pageNames }), { message: paged });
    });
  }
  test('the notes on the positional settings and the warning of a cut', async () => {
    const own = await module.convert(tone, { upsamplePct: '50x', amplitude: 99, maxBytes: 10 });
    const paged = await module.convert(tone, { upsamplePct: '50x', amplitude: 99, maxBytes: 10, names: pageNames });
    assert.match(own.warning, /^morvel: upsample_pct '50x' is not a number; using 100\nmorvel: amplitude 99 is above 40; using 40\nmorvel: warning: max_bytes 10 cut/);
    assert.match(paged.warning, /^morvel: “upsample %” '50x' is not a number; using 100\nmorvel: “amplitude” 99 is above 40; using 40\nmorvel: warning: “max bytes” 10 cut/);
    assert.deepEqual(paged.stream, own.stream);
  });
  test('the warning of a stream too long for one sample names the planner', async () => {
    const long = monoWave16(noisyTone(2 * 44100), 44100);
    const own = await module.convert(long, { rate: 'ntsc:15' });
    const paged = await module.convert(long, { rate: 'ntsc:15', names: pageNames });
    assert.match(own.warning, /; morvel_plan_run splits a sound into parts, and a lower rate makes it shorter\n$/);
    assert.ok(paged.warning.endsWith(`; ${pageNames.planner} splits a sound into parts, and a lower ${pageNames.rate} makes it shorter\n`), paged.warning);
  });
});

describe('gain, normalizing, minimum peak and end level give the command line bytes', () => {
  const cases = [
    ['a gain of 6 dB', tone, { gain: 6 }],
    ['a gain of -12.5 dB at 150 % and 40', tone, { gain: -12.5, upsamplePct: 150, amplitude: 40 }],
    ['a gain of 60 dB, clipped', sweep, { gain: 60 }],
    ['normalizing to the top level', sweep, { normalize: true }],
    ['normalizing to 12 levels at 200 %', tone, { normalize: 12, upsamplePct: 200 }],
    ['normalizing past the amplitude', sweep, { normalize: 31, upsamplePct: 100, amplitude: 10 }],
    ['normalizing a mixed file', stereo, { normalize: 20, mix: true }],
    ['ending at -32', tone, { end: -32 }],
    ['ending where it starts, at 31', sweep, { end: 31, start: 31 }],
    ['ending at 5 within a pad', tone, { end: 5, pad: '16+1' }],
    ['ending at -20 within a cut', tone, { end: -20, maxBytes: 200 }],
    ['a gain and an end', tone, { gain: -3, end: 0, upsamplePct: 300 }],
    ['rate: a gain of -6 dB', tone, { rate: 8000, gain: -6 }],
    ['rate: a gain that leaves the sound quiet, which warns', tone, { rate: 8000, gain: -30 }],
    ['rate: normalizing to 20 levels with the search', tone, { rate: 8000, normalize: 20, quality: true }],
    ['rate: ending at -7', tone, { rate: 8000, end: -7 }],
    ['rate: ending at 0 with the search and a pad', tone, { rate: 8000, end: 0, quality: true, pad: '16+1' }],
    ['rate: a minimum peak of 5', tone, { rate: 8000, amplitude: 'auto', minPeak: 5 }],
    ['rate: a minimum peak of 28 with the search', tone, { rate: 8000, amplitude: 'auto', minPeak: 28, quality: true }],
  ];
  for (const [name, input, options] of cases) {
    test(name, () => expectSameConversion(input, options));
  }

  const refusals = [
    ['a gain with normalizing', { gain: 3, normalize: true }],
    ['a gain past 60 dB', { gain: 61 }],
    ['a gain with an exponent', { gain: '1e3' }],
    ['normalizing to 32 levels', { normalize: 32 }],
    ['normalizing to a fraction of a level', { normalize: 2.5 }],
    ['a minimum peak without an automatic amplitude', { minPeak: 5 }],
    ['a minimum peak of 0', { rate: 8000, amplitude: 'auto', minPeak: 0 }],
    ['an automatic amplitude with a gain', { rate: 8000, amplitude: 'auto', gain: 2 }],
    ['an automatic amplitude with normalizing', { rate: 8000, amplitude: 'auto', normalize: true }],
    ['an end at 32', { end: 32 }],
    ['an end that the cut leaves no room to walk to', { end: 31, start: -32, maxBytes: 3 }],
    ['a loop without a rate', { loop: true }],
    ['a loop with an end', { rate: 8000, loop: true, end: 3 }],
    ['a loop with a cut', { rate: 8000, loop: true, maxBytes: 100 }],
  ];
  for (const [name, options] of refusals) {
    test(`refuses ${name}`, async () => {
      const cli = morvel([...optionArgs(options), 'in.wav', 'out.dmc'], tone);
      assert.equal(cli.status, 1);
      await assert.rejects(convert(tone, options), (error) => {
        assert.equal(error.message, refusalLine(cli.err));
        return true;
      });
    });
  }
});

describe('progress', () => {
  test('rises to 1 over every pass, and leaves the bytes as they were', async () => {
    for (const options of [{}, { normalize: true }, { upsamplePct: 400, end: 3 }]) {
      const seen = [];
      await expectSameConversion(sweep, { ...options, onProgress: (done) => seen.push(done) });
      assert.ok(seen.length > 1, `${seen.length} report(s)`);
      seen.forEach((done, i) => assert.ok(done > (i === 0 ? 0 : seen[i - 1]), `${seen}`));
      assert.equal(seen.at(-1), 1);
    }
  });

  // Pushed frames tell their progress as they are pushed.
  test('what onProgress throws stops the conversion there and fails the call, and the core stays whole', async () => {
    const thrown = new Error('stopped by the listener');
    const long = Float32Array.from({ length: 300000 }, (_, i) => Math.sin(i / 9) / 2);
    const runs = [
      (onProgress) => convert(sweep, { normalize: 12, onProgress }),
      (onProgress) => convertFrames([long], 44100, { rate: 30000, onProgress }),
    ];
    for (const run of runs) {
      const seen = [];
      await assert.rejects(run((done) => {
        seen.push(done);
        throw thrown;
      }), (error) => error === thrown);
      assert.equal(seen.length, 1);
      assert.ok(seen[0] < 1);
    }
    await expectSameConversion(sweep, { normalize: 12 });
  });

  test('an aborted signal refuses the call', async () => {
    const controller = new AbortController();
    controller.abort();
    await assert.rejects(convert(tone, { signal: controller.signal }), { name: 'AbortError' });
  });
});

describe('decode gives the command line WAV file', () => {
  const cases = [
    ['a stream of the sweep', 22050, 0],
    ['a stream from a start of -32', 8000, -32],
    ['a stream at a fractional rate', 12345.6, 31],
  ];
  for (const [name, rate, start] of cases) {
    test(name, async () => {
      const made = await convert(sweep, { upsamplePct: 150, start });
      const streamPath = path.join(work, `stream${runs}.dmc`);
      fs.writeFileSync(streamPath, made.stream);
      const cli = morvel(['--decode', '--rate', String(rate), '--start', String(start), streamPath, 'out.wav']);
      assert.equal(cli.status, 0, cli.err);
      assert.deepEqual(await decode(made.stream, { rate, start }), cli.read('out.wav'));
    });
  }
  // The command line words this refusal itself, before it opens a file.
  test('without a rate, in the library\'s words with the rate named as given', async () => {
    await assert.rejects(decode(new Uint8Array(8), {}), { message: 'morvel: decoding needs --rate: a stream has no header' });
    await assert.rejects(module.decode(new Uint8Array(8), {}), { message: 'morvel: decoding needs rate: a stream has no header' });
  });
});

describe('the rate path at the input rate gives the command line bytes', () => {
  // Greedy stepping takes the exact path's target, so at the input's own rate it makes the exact
  // path's stream at 100 %.
  test('greedy stepping gives the exact path stream', async () => {
    const cli = morvel(['in.wav', 'out.dmc', '100', '24'], tone);
    const web = await convert(tone, { rate: 8000, amplitude: 24 });
    assert.deepEqual(web.stream, cli.read('out.dmc'));
    assert.deepEqual(web.preview.subarray(44), cli.read('decomp.wav').subarray(44));
    assert.equal(new DataView(web.preview.buffer).getUint32(40, true), 8 * web.stream.length);
  });
  const cases = [
    ['greedy', { rate: 8000, amplitude: 24 }],
    ['search at 17.5', { rate: 8000, amplitude: 17.5, quality: true }],
    ['a loop with the search', { rate: 8000, loop: true, quality: true, start: 4 }],
  ];
  for (const [name, options] of cases) {
    test(name, () => expectSameConversion(tone, options));
  }
  test('the search pads and measures', async () => {
    const web = await convert(tone, { rate: 8000, quality: true, pad: '16+1', start: 3 });
    assert.equal((web.stream.length - 1) % 16, 0);
    assert.equal(web.preview.length, 44 + 8 * web.stream.length);
    assert.ok(web.quality.snrDb > 0);
    assert.equal(web.plot.levels.length, 3001);
  });
  test('an automatic amplitude says what it chose', async () => {
    const web = await convert(tone, { rate: 8000, amplitude: 'auto' });
    assert.match(web.settings, /^rate: 8000; amplitude: auto; greedy\nchosen: gain -?[\d.]+ dB; peak level [\d.]+; SNR -?[\d.]+ dB; segmental SNR -?[\d.]+ dB\n$/);
  });
});

// Two tones and noise at 44.1 kHz, a second and a half.
const music = monoWave16(Array.from({ length: 66150 }, (_, i) =>
  Math.round(9000 * Math.sin(i / 35) + 6000 * Math.sin(i / 6.3) + 1500 * Math.sin(i * i / 9e6))), 44100);

const differingBits = (a, b) => a.reduce((sum, byte, i) => {
  let x = byte ^ b[i];
  for (; x !== 0; x &= x - 1) sum++;
  return sum;
}, 0);

// The rate path that resamples: emscripten's build of libsoxr rounds its floats otherwise than
// Debian's in the last bits, so the stream has the command line's length and settings and its
// preview the same header, with at most share of the bits apart, and figures within 0.05 dB.
async function expectCloseConversion(input, options, share, t) {
  const cli = morvel(['-v', '--plot', 'plot.svg', ...optionArgs(options), 'in.wav', 'out.dmc'], input);
  assert.equal(cli.status, 0, cli.err);
  const web = await convert(input, options);
  const stream = cli.read('out.dmc');
  const preview = cli.read('decomp.wav');
  assert.equal(web.settings, cli.out);
  assert.equal(web.stream.length, stream.length);
  assert.deepEqual(web.preview.subarray(0, 44), preview.subarray(0, 44));
  assert.equal(web.preview.length, preview.length);
  const apart = differingBits(web.stream, stream);
  assert.ok(apart <= share * 8 * stream.length, `${apart} of ${8 * stream.length} bits apart`);
  const [, snr, segmental] = /SNR (-?[\d.]+) dB; segmental SNR (-?[\d.]+) dB/.exec(cli.err).map(Number);
  const off = Math.max(Math.abs(web.quality.snrDb - snr), Math.abs(web.quality.segmentalSnrDb - segmental));
  assert.ok(off <= 0.05, `figures ${off.toFixed(3)} dB apart`);
  t.diagnostic(`${apart} of ${8 * stream.length} bits apart, figures within ${off.toFixed(3)} dB`);
  return web;
}

describe('the rate path through libsoxr agrees with the command line within float rounding', () => {
  for (const rate of [22050, 33144, 44100]) {
    test(`${rate} Hz, greedy`, (t) => expectCloseConversion(music, { rate }, 1e-4, t));
    test(`${rate} Hz, with the search`, (t) => expectCloseConversion(music, { rate, quality: true }, 1e-3, t));
  }
  test('a gain, a pad and an end level', (t) =>
    expectCloseConversion(music, { rate: 16000, gain: -4, pad: '16+1', end: -5, quality: true }, 1e-3, t));
  // The scan reads the file once at the bit rate before the conversion reads it again.
  test('an automatic amplitude with the search', (t) =>
    expectCloseConversion(music, { rate: 30000, amplitude: 'auto', minPeak: 12, quality: true }, 1e-3, t));
});

describe('a loop', () => {
  const cases = [
    ['at 33144 Hz, greedy', { rate: 33144, loop: true }, 1e-4],
    ['at 22050 Hz, with the search', { rate: 22050, loop: true, quality: true }, 1e-3],
    ['padded to 16+1 from level -9', { rate: 27000, loop: true, pad: '16+1', start: -9, quality: true }, 1e-3],
  ];
  for (const [name, options, share] of cases) {
    test(name, async (t) => {
      const web = await expectCloseConversion(music, options, share, t);
      assert.match(web.settings, /\nloop: \d+ bytes; the sound resampled to [\d.]+ Hz/);
      // Every repeat starts where the first did.
      assert.equal(web.preview.at(-1), 4 * (options.start ?? 0) + 128);
    });
  }
});

// Sound that the browser decodes reaches the core as pushed float frames, every channel kept,
// and converts as a float WAV file of the same samples does on the command line.
describe('pushed float frames convert as the command line converts a float WAV file', () => {
  const floats = (count, seed) => Float32Array.from(noisyTone(count, seed), (s) => s / 32768 + 1e-6 * Math.sin(s));
  const monoFrames = { channels: [floats(2500, 1)], rate: 22050 };
  const stereoFrames = { channels: [floats(2500, 2), floats(2500, 3)], rate: 48000 };
  const asFile = ({ channels, rate }) => Buffer.from(floatWave(channels, rate));
  const expectSamePush = async (frames, options) => {
    const fromFile = await expectSameConversion(asFile(frames), options);
    const pushed = await convertFrames(frames.channels, frames.rate, options);
    for (const field of ['stream', 'preview', 'settings', 'warning', 'made']) assert.deepEqual(pushed[field], fromFile[field], field);
    return pushed;
  };
  const cases = [
    ['mono', monoFrames, {}],
    ['mono on the rate path at its own rate, with the search', monoFrames, { rate: 22050, quality: true }],
    ['stereo, mixed', stereoFrames, { mix: true, upsamplePct: 150 }],
    ['stereo, mixed, normalized', stereoFrames, { mix: true, normalize: 20 }],
    ['stereo, mixed, cut at max bytes', stereoFrames, { mix: true, maxBytes: 99 }],
  ];
  for (const [name, frames, options] of cases) {
    test(name, () => expectSamePush(frames, options));
  }
  test('stereo, mixed, at a bit rate that resamples', (t) => expectCloseConversion(asFile(stereoFrames), { mix: true, rate: 16000 }, 1e-4, t));
  // The pledged count gives the loop the sound's length, which a file gives it from its header.
  test('a loop of pushed frames is the loop of the file', async () => {
    const options = { rate: 16000, loop: true, quality: true, start: -3 };
    const fromFile = await convert(asFile(stereoFrames), { mix: true, ...options });
    const pushed = await convertFrames(stereoFrames.channels, stereoFrames.rate, { mix: true, ...options });
    assert.deepEqual(pushed.stream, fromFile.stream);
    assert.deepEqual(pushed.preview, fromFile.preview);
    assert.equal(pushed.settings, fromFile.settings);
    assert.equal(pushed.preview.at(-1), 4 * options.start + 128);
  });
  test('stereo without mix is refused', async () => {
    const cli = morvel(['in.wav', 'out.dmc'], asFile(stereoFrames));
    assert.equal(cli.status, 1);
    await assert.rejects(convert(asFile(stereoFrames), { name: 'in.wav' }), (error) => `${error.message}\n` === cli.err);
    await assert.rejects(convertFrames(stereoFrames.channels, stereoFrames.rate), /isn't mono/);
  });
});

describe('the rate that a header gives', () => {
  const ogg = (packet) => Uint8Array.from([...Buffer.from('OggS'), ...new Array(22).fill(0), 1, packet.length, ...packet]);
  const vorbis = [1, ...Buffer.from('vorbis'), 0, 0, 0, 0, 2, 0x00, 0x7d, 0, 0, 0, 0, 0, 0];
  const cases = [
    ['FLAC', flacFile(new Int16Array(10), { rate: 22050 }), 22050],
    ['stereo FLAC at 96 kHz', flacFile(new Int16Array(20), { rate: 96000, channels: 2 }), 96000],
    ['MPEG 1 layer 3', Uint8Array.from([0xff, 0xfb, 0x90, 0x64]), 44100],
    ['MPEG 2 layer 3', Uint8Array.from([0xff, 0xf3, 0x94, 0x64]), 24000],
    ['MPEG 2.5 layer 3', Uint8Array.from([0xff, 0xe3, 0x98, 0x64]), 8000],
    ['MP3 after an ID3v2 tag', Uint8Array.from([...Buffer.from('ID3'), 4, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0xff, 0xfb, 0x98, 0x64]), 32000],
    ['Ogg Vorbis', ogg(vorbis), 32000],
    ['Ogg Opus', ogg([...Buffer.from('OpusHead'), 1, 2]), 48000],
    ['ADTS AAC, which says its rate otherwise', Uint8Array.from([0xff, 0xf1, 0x50, 0x80]), null],
    ['a free bit rate is still a rate, a bad one is none', Uint8Array.from([0xff, 0xfb, 0xf4, 0x64]), null],
    ['a WAV file', Uint8Array.from(tone), 8000],
    ['text', Uint8Array.from(Buffer.from('these are notes')), null],
  ];
  for (const [name, bytes, rate] of cases) {
    test(name, async () => assert.equal(await module.soundFileRate(bytes), rate));
  }
});

describe('sizes and failures as the command line has them, and the core after them', () => {
  // A streaming writer declares the most data it can; the real data is short.
  const streaming = Buffer.from(tone);
  streaming.writeUInt32LE(0xFFFFFFFF, 40);
  test('30 minutes of sound convert with the measure on', async () => {
    // The measure kept about 60 bytes a bit, which for 30 minutes at 44100 Hz passed the core's
    // 4 GiB; it now keeps only the page's 5 bytes a bit.
    const samples = new Int16Array(30 * 60 * 44100);
    for (let i = 0; i < samples.length; i++) samples[i] = Math.round(20000 * Math.sin(i / 9));
    const long = wave({ rate: 44100, data: Buffer.from(samples.buffer) });
    const web = await expectSameConversion(long, {});
    assert.ok(Number.isFinite(web.quality.snrDb) && web.quality.lostShare < 1);
    assert.equal(web.plot.levels.length, samples.length);
  });

  test('a data size of 0xFFFFFFFF converts as on the command line', async () => {
    for (const upsamplePct of [100, 1000]) await expectSameConversion(streaming, { upsamplePct });
  });

  // 65535 channels: of 16 bits, more than the header's block field can lay out; of 8 bits, each
  // frame at one level.
  const manyChannels = (bits, frames) => {
    const bytes = wave({ bits, data: Buffer.alloc((65535 * bits * frames) / 8, 0x40) });
    bytes.writeUInt16LE(65535, 22);
    bytes.writeUInt16LE((65535 * bits / 8) & 0xFFFF, 32);
    return bytes;
  };
  test('65535 channels mix as on the command line, or are refused as it refuses them', async () => {
    await expectSameConversion(manyChannels(8, 5), { mix: true });
    const cli = morvel(['--mix', 'in.wav', 'out.dmc'], manyChannels(16, 1));
    assert.equal(cli.status, 1);
    await assert.rejects(convert(manyChannels(16, 1), { mix: true, name: 'in.wav' }), (error) => `${error.message}\n` === cli.err);
  });

  test('a pad of 600000000 is refused with the command line message', async () => {
    const cli = morvel(['--pad', '600000000', 'in.wav', 'out.dmc'], tone);
    assert.equal(cli.status, 1);
    await assert.rejects(convert(tone, { pad: 600000000 }), (error) => `${error.message}\n` === cli.err);
  });

  test('a decoding of 512 MiB, eight bits a bit more than a WAV file holds, is refused', async () => {
    const streamPath = path.join(work, 'big.dmc');
    fs.writeFileSync(streamPath, '');
    fs.truncateSync(streamPath, 512 << 20);
    const cli = morvel(['--decode', '--rate', '8000', streamPath, 'out.wav']);
    assert.equal(cli.status, 1);
    assert.equal(cli.read('out.wav'), null);
    fs.rmSync(streamPath);
    // The module's preview has no file name.
    await assert.rejects(decode(new Uint8Array(512 << 20), { rate: 8000 }),
      (error) => `${error.message}\n` === cli.err.replace('out.wav:', 'preview:'));
  });

  test('a core that ran out of memory fails with the message and is made anew', async () => {
    // 448 MiB of stream makes 3.5 GiB of sound: a WAV file holds it, the core's memory does not.
    await assert.rejects(decode(new Uint8Array(448 << 20), { rate: 8000 }), (error) => {
      assert.ok(!(error instanceof WebAssembly.RuntimeError));
      assert.equal(error.message, 'morvel: out of memory');
      return true;
    });
    await expectSameConversion(tone, { upsamplePct: 150 });
    await expectSameConversion(stereo, { mix: true, pad: '16+1' });
  });

  test('rates too far apart to resample are refused', async () => {
    const far = wave({ rate: 3000000, data: pcm16([0, 1, 2]) });
    const cli = morvel(['--rate', '8000', 'in.wav', 'out.dmc'], far);
    assert.equal(cli.status, 1);
    await assert.rejects(convert(far, { rate: 8000, name: 'in.wav' }), (error) => `${error.message}\n` === cli.err);
  });

  test('decode takes bytes only', async () => {
    for (const stream of ['hello', 5, [1, 2], null, { length: 3 }]) {
      await assert.rejects(decode(stream, { rate: 8000 }), TypeError);
    }
    assert.equal((await decode(new ArrayBuffer(2), { rate: 8000 })).length, 44 + 16);
  });
});

describe('a plan gives the command line set', () => {
  // Short sounds of their own rates and shapes: a decaying tone, noise, a float file and a
  // stereo one, which the planner mixes.
  const decaying = (count, rate, step) =>
    monoWave16(Array.from({ length: count }, (_, i) => Math.round(28000 * Math.exp(-i / (count / 3)) * Math.sin(i * step))), rate);
  const floats = Float32Array.from({ length: 6000 }, (_, i) => 0.6 * Math.sin(i / 9) * Math.sin(i / 700));
  const sounds = {
    'kick.wav': decaying(9000, 22050, 0.04),
    'Hat 2.wav': monoWave16(noisyTone(3000, 5), 44100),
    'pad.wav': floatWave([floats], 16000),
    'duo.wav': stereo,
    'long.wav': decaying(60000, 32000, 0.01),
    'bad.wav': Buffer.from('not a sound'),
  };

  // The set that `morvel plan ARGS -o out` writes, by name, and what it prints.
  function planned(args, names, list) {
    const dir = path.join(work, `run${runs++}`);
    fs.mkdirSync(dir);
    for (const name of names) fs.writeFileSync(path.join(dir, name), sounds[name]);
    if (list !== undefined) fs.writeFileSync(path.join(dir, 'set.txt'), list);
    fs.mkdirSync(path.join(dir, 'out'));
    const r = spawnSync(binary, ['plan', ...args, '-o', 'out', ...(list === undefined ? names : ['--list', 'set.txt'])], { cwd: dir });
    const out = path.join(dir, 'out');
    const files = fs.readdirSync(out).sort().map((name) => [name, new Uint8Array(fs.readFileSync(path.join(out, name)))]);
    return { status: r.status, out: r.stdout.toString(), err: r.stderr.toString(), files };
  }

  const byName = (files) => files.map(({ name, bytes }) => [name, bytes]).sort(([a], [b]) => (a < b ? -1 : 1));

  const cases = [
    { name: 'one memory, PAL, a level and a budget', args: ['--region', 'pal', '--level', '-4', '--budget', '6k', '--previews'],
      settings: { region: 'pal', level: -4, budget: '6k' }, previews: true, sounds: ['kick.wav', 'Hat 2.wav', 'pad.wav', 'duo.wav'] },
    { name: 'banks, a long sound in parts, a base', args: ['--base', '$E000', '--banks', '2', '--bank-size', '4k'],
      settings: { base: '$E000', banks: 2, 'bank-size': '4k' }, sounds: ['long.wav', 'kick.wav', 'Hat 2.wav'], split: true },
    { name: 'settings of a list line', args: ['--previews'], previews: true, sounds: ['kick.wav', 'pad.wav'],
      lines: { 'kick.wav': 'name=boom max=12 loop', 'pad.wav': 'rate=9 gain=-3' } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const list = c.lines && c.sounds.map((name) => `${name} ${c.lines[name]}\n`).join('');
      const cli = planned(c.args, c.sounds, list);
      assert.equal(cli.status, 0, cli.err);
      const web = await module.plan(
        c.sounds.map((name) => ({ source: name, bytes: sounds[name], settings: c.lines?.[name] })),
        { settings: c.settings, previews: c.previews },
      );
      assert.equal(web.report, cli.out);
      assert.deepEqual(byName(web.files), cli.files);
      assert.equal(web.set.sounds.length, c.sounds.length);
      assert.equal(web.set.sounds.some((sound) => sound.parts.length > 1), c.split === true);
    });
  }

  test('refusals in the library\'s words', async () => {
    // A setting is named by the library's name of it, or by the front end's.
    const bad = planned(['--budget', '16q'], ['kick.wav']);
    assert.equal(bad.status, 1);
    const kick = [{ source: 'kick.wav', bytes: sounds['kick.wav'] }];
    await assert.rejects(module.plan(kick, { settings: { budget: '16q' } }),
      (error) => error.message === bad.err.split('\n')[0].replace('--budget', 'budget'));
    await assert.rejects(module.plan(kick, { settings: { budget: '16q' }, names: planNames }),
      (error) => error.message === bad.err.split('\n')[0].replace('--budget', planNames.budget));
    const tooBig = planned(['--budget', '1k'], ['long.wav', 'kick.wav']);
    assert.equal(tooBig.status, 1);
    assert.deepEqual(tooBig.files, []);
    await assert.rejects(module.plan(['long.wav', 'kick.wav'].map((name) => ({ source: name, bytes: sounds[name] })), { settings: { budget: '1k' } }),
      (error) => `${error.message}\n` === tooBig.err);
    // A list names the line of a mistake, and a sound given alone names its source.
    const line = planned([], ['kick.wav'], 'kick.wav speed=2\n');
    assert.equal(line.status, 1);
    await assert.rejects(module.plan([{ source: 'kick.wav', bytes: sounds['kick.wav'], settings: 'speed=2' }]),
      (error) => error.message === line.err.split('\n')[0].replace('set.txt:1', 'kick.wav'));
    const unread = planned([], ['kick.wav', 'bad.wav']);
    assert.equal(unread.status, 1);
    await assert.rejects(module.plan(['kick.wav', 'bad.wav'].map((name) => ({ source: name, bytes: sounds[name] }))),
      (error) => `${error.message}\n` === unread.err);
  });
});
