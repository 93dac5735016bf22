// Drives the built page (build-web/site) in Debian's chromium: converts samples/sweep.wav, a
// FLAC file at its own rate and a stereo one, and compares the downloads with what build/morvel
// writes, with the loudness, end, cut and loop controls too, and on the bit-rate path within
// libsoxr's float rounding; decodes a stream; checks the picture, the preview's playback, which
// controls each path disables, that Cancel stops a slow conversion and the next one converts,
// that refusals come in the page's words and a file which is no sound ends in the message and
// no download, that chromium draws the command line's SVG picture; and on a phone's width, that
// nothing widens the page, that a message comes into view, that a second dropped file is named,
// that a loop's preview repeats and that the A/B switch plays the other at the same position;
// and plans a sample set of dropped sounds, its zip the command line's files byte for byte.
// Prints one line per check and exits with status 1 if any fails.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { unzipSync } from 'fflate';
import { chromium } from 'playwright-core';
import { flacFile } from './flac_file.mjs';
import { pageNames, planNames } from '../page_words.mjs';
import { serve } from './serve.mjs';
import { monoWave16, pcm16, wave } from './wave_file.mjs';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const site = join(repo, 'build-web', 'site');
const binary = join(repo, 'build', 'morvel');
const sample = join(repo, 'samples', 'sweep.wav');
const screenshot = join(repo, 'build-web', 'screenshot.png');

let failures = 0;

function report(name, passed, detail = '') {
  console.log(`${passed ? 'ok  ' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
  if (!passed) failures++;
}

// Runs one check; a check that throws fails with its message, and the rest still run.
async function check(name, body) {
  try {
    const detail = await body();
    report(name, true, detail ?? '');
  } catch (error) {
    report(name, false, error?.message?.split('\n')[0] ?? String(error));
  }
}

function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

function sameBytes(got, want, what) {
  const at = firstDifference(got, want);
  if (at >= 0) {
    throw new Error(`${what}: ${got.length} bytes, want ${want.length}; first difference at byte ${at}`);
  }
  return `${got.length} bytes, as the command line writes`;
}

// A 16-bit WAV file that the page's libsoxr resampled as the command line's did, within float
// rounding: the same header, and samples a step apart at most.
function closeSamples16(got, want, what) {
  if (got.length !== want.length) throw new Error(`${what}: ${got.length} bytes, want ${want.length}`);
  if (firstDifference(got.subarray(0, 44), want.subarray(0, 44)) >= 0) throw new Error(`${what}: another header`);
  const a = new DataView(got.buffer, got.byteOffset, got.byteLength);
  const b = new DataView(want.buffer, want.byteOffset, want.byteLength);
  let apart = 0;
  for (let i = 44; i + 1 < got.length; i += 2) {
    const step = Math.abs(a.getInt16(i, true) - b.getInt16(i, true));
    if (step > 1) throw new Error(`${what}: sample ${(i - 44) / 2} is ${step} steps off`);
    apart += step;
  }
  return `${got.length} bytes, ${apart} of ${(got.length - 44) / 2} samples a step from the command line's`;
}

// What the command line writes for input (the sample), with the options args, in folder.
async function commandLineOutputs(folder, input = sample, args = []) {
  const { stdout } = await promisify(execFile)(binary, [...args, '--chip-preview', 'chip.wav', input, 'outfile'], {
    cwd: folder,
  });
  return {
    settings: stdout,
    stream: await readFile(join(folder, 'outfile')),
    preview: await readFile(join(folder, 'decomp.wav')),
    chipPreview: await readFile(join(folder, 'chip.wav')),
  };
}

// Clicks Convert and waits for the stream's link, named for the file, or for a message.
async function convertOnPage(page, streamName) {
  await page.click('#convert');
  await page.waitForFunction(
    (name) => document.getElementById('download-stream').getAttribute('download') === name ||
      document.getElementById('error').checkVisibility(),
    streamName,
    { timeout: 60000 },
  );
  if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
}

// The result on the page against the command line's: settings text, stream and preview.
async function sameAsCommandLine(page, want) {
  const settings = await page.textContent('#settings-text');
  if (settings !== want.settings) throw new Error(`settings ${JSON.stringify(settings)}, want ${JSON.stringify(want.settings)}`);
  sameBytes((await download(page, '#download-preview')).bytes, want.preview, 'preview');
  return sameBytes((await download(page, '#download-stream')).bytes, want.stream, 'stream');
}

// What the command line writes and says with -v and a picture, which makes it measure.
async function commandLineMeasured(folder, input, args) {
  const { stdout, stderr } = await promisify(execFile)(binary, ['-v', '--plot', 'p.svg', ...args, input, 'outfile'], { cwd: folder });
  return {
    settings: stdout,
    made: stderr.split('\n').find((line) => line.startsWith('made ')),
    stream: await readFile(join(folder, 'outfile')),
    preview: await readFile(join(folder, 'decomp.wav')),
  };
}

function differingBits(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i++) {
    for (let x = a[i] ^ b[i]; x !== 0; x &= x - 1) count++;
  }
  return count;
}

// The bit-rate path resamples with emscripten's build of libsoxr, whose floats may differ from
// Debian's in their last bits: the same settings, length and preview header, at most share of
// the bits apart, and the quality figures within 0.05 dB.
async function closeToCommandLine(page, want, share) {
  const settings = await page.textContent('#settings-text');
  if (settings !== want.settings) throw new Error(`settings ${JSON.stringify(settings)}, want ${JSON.stringify(want.settings)}`);
  const stream = (await download(page, '#download-stream')).bytes;
  const preview = (await download(page, '#download-preview')).bytes;
  if (stream.length !== want.stream.length) throw new Error(`${stream.length} stream bytes, want ${want.stream.length}`);
  if (preview.length !== want.preview.length || firstDifference(preview.subarray(0, 44), want.preview.subarray(0, 44)) >= 0) {
    throw new Error('the preview differs in its header or length');
  }
  const apart = differingBits(stream, want.stream);
  if (apart > share * 8 * stream.length) throw new Error(`${apart} of ${8 * stream.length} bits apart`);
  const figures = (text) => /SNR (-?[\d.]+) dB; segmental SNR (-?[\d.]+) dB/.exec(text).slice(1).map(Number);
  const got = figures(await page.textContent('#made-text'));
  const off = Math.max(...figures(want.made).map((value, i) => Math.abs(value - got[i])));
  if (off > 0.05) throw new Error(`figures ${off.toFixed(2)} dB apart`);
  return `${apart} of ${8 * stream.length} bits apart, figures within ${off.toFixed(2)} dB`;
}

async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

// The number of distinct colours on the canvas, and a digest of its pixels.
function canvasPixels(page, id = 'plot') {
  return page.evaluate((id) => {
    const canvas = document.getElementById(id);
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set();
    let digest = 0;
    for (let i = 0; i < data.length; i += 4) {
      const colour = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      colours.add(colour);
      digest = (Math.imul(digest, 31) + colour) | 0;
    }
    return { colours: colours.size, digest, width: canvas.width, height: canvas.height };
  }, id);
}

// The colours in the top half and in the bottom half of a canvas, besides the background.
function halvesDrawn(page, id) {
  return page.evaluate((id) => {
    const canvas = document.getElementById(id);
    const half = canvas.height / 2;
    const count = (top) => {
      const data = canvas.getContext('2d').getImageData(0, top, canvas.width, half).data;
      let marked = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] !== 255 || data[i + 1] !== 255) marked++;
      return marked;
    };
    return { top: count(0), bottom: count(half) };
  }, id);
}

// What on the page reaches past the right edge of the window, or holds text wider than itself
// (a pre), and whether the page scrolls sideways.
function overflowing(page) {
  return page.evaluate(() => {
    const width = window.innerWidth;
    const wide = [...document.querySelectorAll('body *')].filter((element) => {
      if (!element.checkVisibility()) return false;
      const past = element.getBoundingClientRect().right > width + 0.5;
      return past || (element.tagName === 'PRE' && element.scrollWidth > element.clientWidth + 1);
    }).map((element) => element.id || element.tagName.toLowerCase());
    if (document.documentElement.scrollWidth > width) wide.push(`the page, ${document.documentElement.scrollWidth} px`);
    return wide;
  });
}

// The page on a phone's screen, 375 px wide.
async function phoneChecks(browser, url, folder) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 375, height: 640 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });

  await check('at 375 px wide nothing reaches past the screen, before or after a conversion', async () => {
    const before = await overflowing(page);
    if (before.length > 0) throw new Error(`before: ${before.join(', ')}`);
    // The rate path's settings and made lines are the longest that the page shows.
    await page.setInputFiles('#file', sample);
    await page.check('#mode-rate');
    await page.check('#loop');
    await page.fill('#gain', '-7.25');
    await page.fill('#pad', '16+1');
    await convertOnPage(page, 'sweep.dmc');
    const after = await overflowing(page);
    if (after.length > 0) throw new Error(`after: ${after.join(', ')}`);
    return JSON.stringify(await page.textContent('#settings-text'));
  });

  await check('a message is brought into view', async () => {
    await page.fill('#start', '99');
    const shown = await page.evaluate(async () => {
      window.scrollTo(0, 0);
      document.getElementById('convert').click();
      const box = document.getElementById('error');
      for (let i = 0; i < 600 && !box.checkVisibility(); i++) await new Promise((done) => setTimeout(done, 50));
      await new Promise((done) => requestAnimationFrame(done));
      const rect = box.getBoundingClientRect();
      return { text: box.textContent, top: rect.top, bottom: rect.bottom, height: window.innerHeight };
    });
    await page.fill('#start', '0');
    if (shown.text !== `morvel: bad value '99' for ${pageNames.start}`) throw new Error(`the page says ${JSON.stringify(shown.text)}`);
    if (shown.top < 0 || shown.bottom > shown.height) throw new Error(`the message is at ${shown.top}..${shown.bottom} of ${shown.height}`);
    return `${JSON.stringify(shown.text)} at ${Math.round(shown.top)}..${Math.round(shown.bottom)} px`;
  });

  await check('a second dropped file is named as left, and the first is taken', async () => {
    const wanted = join(folder, 'kick.wav');
    await writeFile(wanted, monoWave16(Array.from({ length: 800 }, (_, i) => Math.round(9000 * Math.sin(i / 5))), 8000));
    const bytes = [...(await readFile(wanted))];
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(data)], 'kick.wav', { type: 'audio/wav' }));
      transfer.items.add(new File(['RIFF'], 'snare.wav', { type: 'audio/wav' }));
      const target = document.getElementById('drop-zone');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    }, bytes);
    const note = await page.textContent('#drop-note');
    if (!(await page.isVisible('#drop-note')) || !note.includes('snare.wav')) throw new Error(`the page says ${JSON.stringify(note)}`);
    const named = await page.textContent('#file-name');
    if (!named.startsWith('kick.wav')) throw new Error(`the page took ${JSON.stringify(named)}`);
    await page.check('#mode-exact');
    await convertOnPage(page, 'kick.dmc');
    // A file chosen next says nothing of the earlier drop.
    await page.setInputFiles('#file', wanted);
    if (await page.isVisible('#drop-note')) throw new Error('the note outlives the drop');
    return JSON.stringify(note);
  });

  report('no script errors on the narrow page', pageErrors.length === 0, pageErrors.join(' | '));
  await context.close();
}

// Drops files, given as { name: bytes }, on the sample set.
function dropOnPlan(page, files) {
  return page.evaluate((given) => {
    const transfer = new DataTransfer();
    for (const [name, data] of given) transfer.items.add(new File([Uint8Array.from(data)], name));
    const target = document.getElementById('plan-drop');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, Object.entries(files).map(([name, bytes]) => [name, [...bytes]]));
}

// Clicks Plan and waits for the zip's link or a message.
async function planOnPage(page) {
  await page.click('#plan');
  await page.waitForSelector('#plan-zip:visible, #plan-error:visible', { timeout: 120000 });
  if (await page.isVisible('#plan-error')) throw new Error(await page.textContent('#plan-error'));
}

// The sample set: sounds dropped (a FLAC file, which the browser decodes, among WAV files),
// banks chosen, the memory's picture with a block a part, a play button a sound, and the zip's
// files the command line's, byte for byte; then a refusal in the planner's words.
async function planChecks(page, folder) {
  const decaying = (count, rate, step) => Array.from({ length: count }, (_, i) =>
    Math.round(26000 * Math.exp(-i / (count / 3)) * Math.sin(i * step)));
  const sounds = {
    'kick.wav': monoWave16(decaying(9000, 22050, 0.04), 22050),
    'hat.flac': flacFile(Int16Array.from(decaying(5000, 44100, 1.3)), { rate: 44100 }),
    'long.wav': monoWave16(decaying(60000, 32000, 0.01), 32000),
  };
  const set = join(folder, 'set');
  await mkdir(join(set, 'out'), { recursive: true });
  for (const [name, bytes] of Object.entries(sounds)) await writeFile(join(set, name), bytes);
  const args = ['--base', '$E000', '--banks', '2', '--bank-size', '4k', '--previews'];
  const { stdout } = await promisify(execFile)(binary, ['plan', ...args, '-o', 'out', ...Object.keys(sounds)], { cwd: set });
  const names = (await readdir(join(set, 'out'))).sort();
  const want = Object.fromEntries(await Promise.all(names.map(async (name) => [name, await readFile(join(set, 'out', name))])));
  const json = JSON.parse(want['samples.json'].toString());

  await check('plans dropped sounds into banks as the command line does', async () => {
    await dropOnPlan(page, sounds);
    await page.fill('#plan-base', '$E000');
    await page.fill('#plan-banks', '2');
    await page.selectOption('#plan-bank-size', '4k');
    await planOnPage(page);
    const report = await page.textContent('#plan-report');
    if (report !== stdout) throw new Error(`report ${JSON.stringify(report)}, want ${JSON.stringify(stdout)}`);
    const got = unzipSync(new Uint8Array((await download(page, '#plan-zip')).bytes));
    const gotNames = Object.keys(got).sort();
    if (gotNames.join() !== names.join()) throw new Error(`the zip holds ${gotNames.join(', ')}, want ${names.join(', ')}`);
    for (const name of names) sameBytes(got[name], want[name], name);
    return `${names.join(', ')}: every byte the command line's`;
  });

  await check('the picture has a block a part, in its bank at its address', async () => {
    const blocks = await page.$$eval('#plan-picture rect.part', (rects) =>
      rects.map((rect) => `${rect.dataset.sound} ${rect.dataset.bank} ${rect.dataset.address} ${rect.dataset.bytes}`));
    const parts = json.sounds.flatMap((sound) => sound.parts.map((part) => `${sound.name} ${part.bank} ${part.address} ${part.bytes}`));
    if (blocks.join() !== parts.join()) throw new Error(`blocks ${blocks.join(', ')}, want ${parts.join(', ')}`);
    if (json.banks.length !== 2 || parts.length <= json.sounds.length) throw new Error('the set has no bank or no sound in parts to show');
    const rows = await page.$$eval('#plan-picture rect.room', (rects) => rects.length);
    if (rows !== 2) throw new Error(`${rows} rows for 2 banks`);
    return `${blocks.length} blocks for ${json.sounds.length} sounds in ${rows} banks`;
  });

  await check('each sound has a play button that plays its preview', async () => {
    const buttons = await page.$$eval('#plan-table button.play', (all) => all.map((button) => button.dataset.sound));
    const wanted = json.sounds.map((sound) => sound.name);
    if (buttons.join() !== wanted.join()) throw new Error(`play buttons for ${buttons.join(', ')}, want ${wanted.join(', ')}`);
    await page.click('#plan-table button.play[data-sound="hat"]');
    await page.waitForFunction(() => {
      const audio = document.getElementById('plan-audio');
      return !audio.paused && audio.currentTime > 0;
    }, null, { timeout: 15000 });
    const played = await page.evaluate(async () => {
      const audio = document.getElementById('plan-audio');
      audio.pause();
      return new Uint8Array(await (await fetch(audio.src)).arrayBuffer());
    });
    return sameBytes(Uint8Array.from(Object.values(played)), want['hat.preview.wav'], 'hat.preview.wav');
  });

  await check('a plan refused is refused in the planner\'s words', async () => {
    const refused = await promisify(execFile)(binary, ['plan', '--budget', '16q', 'kick.wav'], { cwd: set }).catch((error) => error);
    await page.fill('#plan-budget', '16q');
    await page.click('#plan');
    await page.waitForSelector('#plan-error:visible', { timeout: 30000 });
    const message = await page.textContent('#plan-error');
    await page.fill('#plan-budget', '');
    if (message !== refused.stderr.split('\n')[0].replace('--budget', planNames.budget)) throw new Error(`the page says ${JSON.stringify(message)}, want ${JSON.stringify(refused.stderr)}`);
    if (await page.isVisible('#plan-results')) throw new Error('the last plan is still shown');
    return JSON.stringify(message);
  });
}

async function main() {
  for (const [path, hint] of [
    [join(site, 'index.html'), 'run `bash web/build.sh` first'],
    [join(site, 'morvel_core.mjs'), 'run `bash web/build.sh` first'],
    [binary, 'build the command line first (`bash scripts/build`)'],
  ]) {
    if (!existsSync(path)) {
      console.log(`FAIL missing ${path.slice(repo.length)}: ${hint}`);
      process.exitCode = 1;
      return;
    }
  }

  const folder = await mkdtemp(join(tmpdir(), 'morvel-web-'));
  const server = await serve(site);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const expected = await commandLineOutputs(folder);
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 1100 } });
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') pageErrors.push(message.text());
    });

    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
    report('page loads', true);

    // The number fields take the core's ranges, which the command line's are.
    await check('the fields take their ranges from the core', async () => {
      await page.waitForFunction(() => document.getElementById('rate').max !== '', null, { timeout: 30000 });
      const ranges = await page.evaluate(() =>
        ['upsample', 'amplitude', 'rate', 'rate-amplitude', 'start', 'gain', 'normalize-level', 'min-peak', 'end-level', 'decode-rate']
          .map((id) => `${id} ${document.getElementById(id).min}..${document.getElementById(id).max}`).join(', '));
      const want = 'upsample 100..1000, amplitude 2..40, rate 1000..200000, rate-amplitude 2..40, start -32..31, ' +
        'gain -60..60, normalize-level 0..31, min-peak 1..31, end-level -32..31, decode-rate 1000..200000';
      if (ranges !== want) throw new Error(ranges);
      return ranges;
    });

    let converted = false;
    await check('converts samples/sweep.wav with the default settings', async () => {
      await page.setInputFiles('#file', sample);
      await page.click('#convert');
      await page.waitForSelector('#download-stream:visible, #error:visible', { timeout: 60000 });
      if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
      converted = true;
      const settings = await page.textContent('#settings-text');
      if (settings !== expected.settings) {
        throw new Error(`settings ${JSON.stringify(settings)}, want ${JSON.stringify(expected.settings)}`);
      }
      return settings.trim();
    });

    if (converted) {
      await check('stream download matches the command line', async () => {
        const got = await download(page, '#download-stream');
        if (got.name !== 'sweep.dmc') throw new Error(`named ${got.name}, want sweep.dmc`);
        return `${got.name}, ${sameBytes(got.bytes, expected.stream, 'stream')}`;
      });

      await check('preview download matches the command line', async () => {
        const got = await download(page, '#download-preview');
        if (got.name !== 'sweep.preview.wav') throw new Error(`named ${got.name}, want sweep.preview.wav`);
        return `${got.name}, ${sameBytes(got.bytes, expected.preview, 'preview')}`;
      });

      await check('chip preview download matches the command line', async () => {
        const got = await download(page, '#download-chip-preview');
        if (got.name !== 'sweep.chip.wav') throw new Error(`named ${got.name}, want sweep.chip.wav`);
        return `${got.name}, ${closeSamples16(got.bytes, expected.chipPreview, 'chip preview')}`;
      });

      await check("the waveforms of the original and of the chip preview are drawn", async () => {
        const drawnHalves = await page.waitForFunction(
          () => {
            const canvas = document.getElementById('waves');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height / 2).data;
            for (let i = 0; i < data.length; i += 4) if (data[i] !== 255) return true;
            return false;
          },
          null,
          { timeout: 10000 },
        );
        await drawnHalves.jsonValue();
        const halves = await halvesDrawn(page, 'waves');
        if (halves.top < 1000 || halves.bottom < 1000) {
          throw new Error(`${halves.top} pixels drawn above, ${halves.bottom} below`);
        }
        return `${halves.top} pixels of the original, ${halves.bottom} of the chip preview`;
      });

      await check('the A/B switch plays the original, the preview and the chip preview at one place', async () => {
        const places = [];
        await page.evaluate(async () => {
          const preview = document.getElementById('preview-audio');
          preview.currentTime = 0.4;
          await preview.play();
        });
        for (const [radio, id] of [
          ['chip-audio', 'chip-audio'],
          ['original-audio', 'original-audio'],
          ['preview-audio', 'preview-audio'],
        ]) {
          const before = await page.evaluate(() =>
            ['original-audio', 'preview-audio', 'chip-audio']
              .map((id) => document.getElementById(id))
              .find((audio) => !audio.paused).currentTime);
          await page.check(`input[name="listen"][value="${radio}"]`);
          const state = await page.evaluate((id) => {
            const playing = ['original-audio', 'preview-audio', 'chip-audio'].filter(
              (other) => !document.getElementById(other).paused,
            );
            return { playing, time: document.getElementById(id).currentTime };
          }, id);
          if (state.playing.length !== 1 || state.playing[0] !== id) {
            throw new Error(`playing ${state.playing.join(', ') || 'nothing'} after choosing ${radio}`);
          }
          if (Math.abs(state.time - before) > 0.1) {
            throw new Error(`${id} at ${state.time.toFixed(3)} s, the one before at ${before.toFixed(3)} s`);
          }
          places.push(`${id} ${state.time.toFixed(2)} s`);
        }
        await page.evaluate(() => document.getElementById('preview-audio').pause());
        return places.join(', ');
      });

      let drawn = null;
      await check('the picture is drawn', async () => {
        drawn = await canvasPixels(page);
        if (drawn.colours < 3) throw new Error(`${drawn.colours} colour(s) on the canvas`);
        return `${drawn.width}×${drawn.height}, ${drawn.colours} colours`;
      });

      await page.screenshot({ path: screenshot, fullPage: true });
      report('screenshot', true, screenshot.slice(repo.length));

      await check('zooming in redraws the picture', async () => {
        const before = await page.textContent('#view-range');
        await page.click('#zoom-in');
        await page.waitForFunction((text) => document.getElementById('view-range').textContent !== text, before);
        const after = await canvasPixels(page);
        if (drawn && after.digest === drawn.digest) throw new Error('the canvas did not change');
        const range = await page.textContent('#view-range');
        await page.click('#zoom-fit');
        return range;
      });

      await check('the preview plays', async () => {
        await page.evaluate(() => document.getElementById('preview-audio').play());
        const first = await page.waitForFunction(
          () => {
            const audio = document.getElementById('preview-audio');
            return !audio.paused && audio.currentTime > 0 && audio.currentTime;
          },
          null,
          { timeout: 10000 },
        );
        const t0 = await first.jsonValue();
        const later = await page.waitForFunction(
          (t) => {
            const audio = document.getElementById('preview-audio');
            return audio.currentTime > t && audio.currentTime;
          },
          t0,
          { timeout: 10000 },
        );
        const t1 = await later.jsonValue();
        await page.evaluate(() => document.getElementById('preview-audio').pause());
        return `currentTime ${t0.toFixed(3)} s, then ${t1.toFixed(3)} s`;
      });
    }

    if (converted) {
      await check('the A/B switch plays the other at the same position, and back', async () => {
        const start = await page.evaluate(async () => {
          const original = document.getElementById('original-audio');
          if (document.getElementById('preview-audio').loop) return 'the preview of a conversion without a loop loops';
          original.currentTime = 0.3;
          await original.play();
          return null;
        });
        if (start !== null) throw new Error(start);
        await page.waitForFunction(() => document.getElementById('original-audio').currentTime > 0.35, null, { timeout: 10000 });
        const positions = [];
        for (const [from, to] of [['original', 'preview'], ['preview', 'original']]) {
          await page.click('#ab-switch');
          const state = await page.evaluate(([a, b]) => {
            const left = document.getElementById(`${a}-audio`);
            const taken = document.getElementById(`${b}-audio`);
            return { leftPaused: left.paused, left: left.currentTime, takenPlaying: !taken.paused, taken: taken.currentTime,
              listening: document.getElementById('ab-switch').dataset.listening };
          }, [from, to]);
          if (!state.leftPaused || !state.takenPlaying || state.listening !== to) {
            throw new Error(`from ${from} to ${to}: ${JSON.stringify(state)}`);
          }
          // Taken up where the other stopped; it may have played on a little since.
          if (state.taken < state.left - 0.01 || state.taken > state.left + 0.25) {
            throw new Error(`the ${to} is at ${state.taken} s, the ${from} stopped at ${state.left} s`);
          }
          positions.push(`${from} ${state.left.toFixed(3)} s → ${to} ${state.taken.toFixed(3)} s`);
          // Played on, so that the switch back starts from a later position.
          await page.waitForFunction(([b, t]) => document.getElementById(`${b}-audio`).currentTime > t + 0.1,
            [to, state.taken], { timeout: 10000 });
        }
        await page.evaluate(() => document.getElementById('original-audio').pause());
        return positions.join('; ');
      });
    }

    // The chip's rates, from the core, beside the field in Hz: ntsc:15 by default, a choice fills
    // in its Hz, typing a rate in Hz leaves the table, and a conversion names the index.
    await check('offers the chip rates, ntsc:15 first', async () => {
      await page.setInputFiles('#file', sample);
      await page.check('#mode-rate');
      const state = () => page.evaluate(() => [document.getElementById('chip-rate').value,
        document.getElementById('rate').value, document.querySelectorAll('#chip-rate option').length]);
      const first = await state();
      if (JSON.stringify(first) !== JSON.stringify(['ntsc:15', '33143.93939393939', 33])) {
        throw new Error(`at first ${JSON.stringify(first)}`);
      }
      await page.selectOption('#chip-rate', 'pal:3');
      const chosen = await state();
      if (chosen[1] !== '5579.218225671141') throw new Error(`pal:3 gives ${chosen[1]}`);
      await page.click('#convert');
      await page.waitForFunction(
        () => document.getElementById('settings-text').textContent.startsWith('rate:') ||
          document.getElementById('error').checkVisibility(),
        null,
        { timeout: 60000 },
      );
      if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
      const settings = await page.textContent('#settings-text');
      if (!settings.startsWith('rate: 5579.218225671141 (pal:3); amplitude: 24; search\n')) {
        throw new Error(`settings ${JSON.stringify(settings)}`);
      }
      await page.fill('#rate', '16000');
      const typed = await state();
      if (typed[0] !== '') throw new Error(`typing left ${typed[0]} chosen`);
      await page.selectOption('#chip-rate', 'ntsc:15');
      // The exact path's conversion, so that the next check waits for a settings line of its own.
      await page.check('#mode-exact');
      await page.click('#convert');
      await page.waitForFunction(
        () => document.getElementById('settings-text').textContent.startsWith('oversample:') ||
          document.getElementById('error').checkVisibility(),
        null,
        { timeout: 60000 },
      );
      return `${first[0]} at ${first[1]} Hz among ${first[2] - 1}; ${settings.trim().split('\n')[0]}`;
    });

    // A sound the browser decodes, at the rate its header gives, makes the same bytes as a WAV
    // file of its samples on the command line.
    await check('converts a FLAC file at its own rate', async () => {
      const samples = new Int16Array(30000);
      for (let i = 0; i < samples.length; i++) samples[i] = Math.round(20000 * Math.sin(i * 0.03));
      await writeFile(join(folder, 'tone.flac'), flacFile(samples, { rate: 22050 }));
      await writeFile(join(folder, 'tone.wav'), monoWave16(samples, 22050));
      const want = await commandLineOutputs(folder, join(folder, 'tone.wav'));
      await page.setInputFiles('#file', join(folder, 'tone.flac'));
      await convertOnPage(page, 'tone.dmc');
      const note = await page.textContent('#decoded-note');
      if (!note.includes('at 22050 Hz (the rate its header gives), 1 channel')) throw new Error(`the page says ${JSON.stringify(note)}`);
      return `${JSON.stringify(note)}; ${await sameAsCommandLine(page, want)}`;
    });

    // The frames that the browser decoded are pushed with their count, which a loop needs.
    await check('loops a FLAC file, as the command line loops the WAV file within float rounding', async () => {
      const want = await commandLineMeasured(folder, join(folder, 'tone.wav'), ['--rate', '16000', '--quality', '--loop']);
      await page.setInputFiles('#file', join(folder, 'tone.flac'));
      await page.check('#mode-rate');
      await page.fill('#rate', '16000');
      await page.check('#loop');
      await convertOnPage(page, 'tone.dmc');
      await page.uncheck('#loop');
      await page.check('#mode-exact');
      return closeToCommandLine(page, want, 1e-3);
    });

    // Two channels that the browser decodes are refused without the mix, as the command line
    // refuses a stereo file, and mixed by the core with it.
    await check('refuses a stereo FLAC file without the mix, and mixes it with it', async () => {
      const samples = new Int16Array(2 * 20000);
      for (let i = 0; i < samples.length; i++) samples[i] = Math.round(15000 * Math.sin((i >> 1) * (i % 2 ? 0.011 : 0.05)));
      await writeFile(join(folder, 'duet.flac'), flacFile(samples, { rate: 32000, channels: 2 }));
      await writeFile(join(folder, 'duet.wav'), wave({ channels: 2, rate: 32000, data: pcm16(samples) }));
      const refused = await promisify(execFile)(binary, ['duet.wav', 'outfile'], { cwd: folder })
        .then(() => null, (error) => error.stderr);
      if (refused === null) throw new Error('the command line took a stereo file without --mix');
      await page.setInputFiles('#file', join(folder, 'duet.flac'));
      await page.click('#convert');
      await page.waitForSelector('#error:visible', { timeout: 60000 });
      const message = await page.textContent('#error');
      const named = refused.trimEnd().replace('duet.wav', 'duet.flac').replace('--mix', pageNames.mix);
      if (message !== named) throw new Error(`the page says ${JSON.stringify(message)}, want ${JSON.stringify(named)}`);
      const want = await commandLineOutputs(folder, join(folder, 'duet.wav'), ['--mix']);
      await page.check('#mix');
      await convertOnPage(page, 'duet.dmc');
      await page.uncheck('#mix');
      return `${JSON.stringify(message)}; mixed: ${await sameAsCommandLine(page, want)}`;
    });

    // The bit rate's path on the shipped sample: the form of the outputs, whatever the bits.
    await check('converts at a bit rate with the search', async () => {
      await page.setInputFiles('#file', sample);
      await page.check('#mode-rate');
      await page.fill('#rate', '16800');
      await page.click('#convert');
      await page.waitForFunction(
        () => document.getElementById('settings-text').textContent.startsWith('rate:') ||
          document.getElementById('error').checkVisibility(),
        null,
        { timeout: 60000 },
      );
      if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
      const settings = await page.textContent('#settings-text');
      if (settings !== 'rate: 16800; amplitude: 24; search\n') {
        throw new Error(`settings ${JSON.stringify(settings)}`);
      }
      const stream = (await download(page, '#download-stream')).bytes;
      const preview = (await download(page, '#download-preview')).bytes;
      const header = Buffer.from(preview.subarray(0, 44));
      const frames = preview.length - 44;
      if (header.readUInt32LE(24) !== 16800) throw new Error(`header rate ${header.readUInt32LE(24)}`);
      if (header.readUInt32LE(40) !== frames || frames !== 8 * stream.length) {
        throw new Error(`${stream.length} stream bytes, ${frames} preview samples, header ${header.readUInt32LE(40)}`);
      }
      // One second of sound at 16800 bits a second, within the resampler's edges.
      if (Math.abs(frames - 16800) > 64) throw new Error(`${frames} bits for one second`);
      await page.check('#mode-exact');
      return `${settings.trim()}: ${stream.length} stream bytes, ${frames} preview samples at 16800 Hz`;
    });

    // Two tones and noise at 44.1 kHz, a second and a half, through libsoxr on both sides.
    const music = new Int16Array(66150);
    for (let i = 0; i < music.length; i++) {
      music[i] = Math.round(9000 * Math.sin(i / 35) + 6000 * Math.sin(i / 6.3) + 1500 * Math.sin((i * i) / 9e6));
    }
    const musicFile = join(folder, 'music.wav');
    await writeFile(musicFile, monoWave16(music, 44100));
    const rateCases = [];
    for (const rate of [22050, 33144, 44100]) {
      rateCases.push([`${rate} Hz, greedy`, rate, false, false, 1e-4], [`${rate} Hz, with the search`, rate, true, false, 1e-3]);
    }
    rateCases.push(['a loop at 27000 Hz with the search', 27000, true, true, 1e-3]);
    for (const [name, rate, search, loop, share] of rateCases) {
      await check(`at a bit rate, as the command line within float rounding: ${name}`, async () => {
        const args = ['--rate', String(rate), ...(search ? ['--quality'] : []), ...(loop ? ['--loop'] : [])];
        const want = await commandLineMeasured(folder, musicFile, args);
        await page.setInputFiles('#file', musicFile);
        await page.check('#mode-rate');
        await page.fill('#rate', String(rate));
        await page.setChecked('#search', search);
        await page.setChecked('#loop', loop);
        await convertOnPage(page, 'music.dmc');
        return closeToCommandLine(page, want, share);
      });
    }
    // The last of them was the loop: its preview plays on from its start past its end.
    await check("a loop's preview repeats as the stream does", async () => {
      const wrapped = await page.evaluate(async () => {
        const audio = document.getElementById('preview-audio');
        if (!audio.loop) return 'the preview does not loop';
        if (!(audio.duration > 0.5)) await new Promise((done) => audio.addEventListener('loadedmetadata', done, { once: true }));
        audio.currentTime = audio.duration - 0.1;
        await audio.play();
        return null;
      });
      if (wrapped !== null) throw new Error(wrapped);
      await page.waitForFunction(() => {
        const audio = document.getElementById('preview-audio');
        return !audio.paused && !audio.ended && audio.currentTime > 0 && audio.currentTime < 0.5;
      }, null, { timeout: 10000 });
      const at = await page.evaluate(() => {
        const audio = document.getElementById('preview-audio');
        audio.pause();
        return audio.currentTime;
      });
      return `past the end, playing again at ${at.toFixed(3)} s`;
    });
    await page.uncheck('#loop');
    await page.check('#search');

    await check('a refusal comes in the words of the page', async () => {
      const refused = 'morvel: “loop” ends where it starts: it does not go with “end at a level”';
      await page.setInputFiles('#file', sample);
      await page.check('#mode-rate');
      await page.check('#loop');
      await page.check('#end');
      await page.fill('#end-level', '3');
      await page.click('#convert');
      await page.waitForSelector('#error:visible', { timeout: 60000 });
      const message = await page.textContent('#error');
      for (const id of ['#loop', '#end']) await page.uncheck(id);
      await page.check('#mode-exact');
      if (message !== refused) throw new Error(`the page says ${JSON.stringify(message)}`);
      return JSON.stringify(message);
    });

    // A number field holds what was typed, and the core reads it as the command line reads an
    // option's value: no exponent.
    await check('a number that the command line refuses is refused on the page', async () => {
      await page.setInputFiles('#file', sample);
      await page.fill('#gain', '1e1');
      await page.click('#convert');
      await page.waitForSelector('#error:visible', { timeout: 60000 });
      const message = await page.textContent('#error');
      await page.fill('#gain', '0');
      const want = `morvel: bad value '1e1' for ${pageNames.gain}`;
      if (message !== want) throw new Error(`the page says ${JSON.stringify(message)}`);
      return JSON.stringify(message);
    });

    await check('decodes a stream to the WAV file of the command line', async () => {
      await promisify(execFile)(binary, ['--rate', '12000', sample, 'sweep.dmc'], { cwd: folder });
      await promisify(execFile)(binary, ['--decode', '--rate', '12000', '--start', '-5', 'sweep.dmc', 'decoded.wav'], { cwd: folder });
      const want = await readFile(join(folder, 'decoded.wav'));
      await page.setInputFiles('#file', join(folder, 'sweep.dmc'));
      await page.fill('#decode-rate', '12000');
      await page.fill('#start', '-5');
      await page.click('#decode');
      await page.waitForFunction(
        () => document.getElementById('download-preview').getAttribute('download') === 'sweep.dmc.wav' ||
          document.getElementById('error').checkVisibility(),
        null,
        { timeout: 60000 },
      );
      await page.fill('#start', '0');
      if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
      if (await page.isVisible('#plot')) throw new Error('a decoded stream shows a picture');
      await page.evaluate(() => document.getElementById('preview-audio').play());
      await page.waitForFunction(() => document.getElementById('preview-audio').currentTime > 0, null, { timeout: 10000 });
      await page.evaluate(() => document.getElementById('preview-audio').pause());
      const got = await download(page, '#download-preview');
      // Named for the stream, never as the sound that it was made from (sweep.wav).
      if (got.name !== 'sweep.dmc.wav') throw new Error(`named ${got.name}`);
      return `plays; ${got.name}, ${sameBytes(got.bytes, want, 'WAV file')}`;
    });

    await check('a control that the chosen path does not take is disabled', async () => {
      const fields = ['rate-amplitude', 'min-peak', 'gain', 'normalize', 'normalize-level', 'end-level'];
      const disabled = () => page.evaluate((ids) =>
        ids.filter((id) => document.getElementById(id).matches(':disabled')).join(' '), fields);
      const steps = [
        ['the exact path', () => page.check('#mode-exact'), 'rate-amplitude min-peak normalize-level end-level'],
        ['normalizing', () => page.check('#normalize'), 'rate-amplitude min-peak gain end-level'],
        ['an end level', () => page.check('#end'), 'rate-amplitude min-peak gain'],
        ['the rate path', () => page.check('#mode-rate'), 'min-peak gain'],
        ['an automatic amplitude', () => page.check('#amplitude-auto'), 'rate-amplitude gain normalize normalize-level'],
      ];
      for (const [name, step, want] of steps) {
        await step();
        const got = await disabled();
        if (got !== want) throw new Error(`with ${name}: disabled ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
      }
      for (const id of ['#amplitude-auto', '#end', '#normalize']) await page.uncheck(id);
      await page.check('#mode-exact');
      return `${steps.length} steps`;
    });

    // The loudness and end controls reach the core as the command line's options.
    const controlCases = [
      ['a gain and an end level', async () => {
        await page.fill('#gain', '4.5');
        await page.check('#end');
        await page.fill('#end-level', '-10');
      }, ['--gain', '4.5', '--end', '-10']],
      // The gain of 4.5 stays in its field, disabled, and is not sent.
      ['normalizing to 20 levels', async () => {
        await page.uncheck('#end');
        await page.check('#normalize');
        await page.fill('#normalize-level', '20');
      }, ['--normalize=20']],
      ['a cut at 1000 bytes', async () => {
        await page.uncheck('#normalize');
        await page.fill('#gain', '0');
        await page.fill('#max-bytes', '1000');
      }, ['--max-bytes', '1000']],
    ];
    for (const [name, setUp, args] of controlCases) {
      await check(`converts with ${name}, as the command line does`, async () => {
        const want = await commandLineOutputs(folder, sample, args);
        await page.setInputFiles('#file', sample);
        await setUp();
        await convertOnPage(page, 'sweep.dmc');
        return `${want.settings.trim().replaceAll('\n', ' / ')}: ${await sameAsCommandLine(page, want)}`;
      });
    }
    await page.fill('#max-bytes', '');

    // Ten bits a sample of six minutes at 44100 Hz keep the core busy for seconds, so the bar
    // and Cancel come up.
    await check('Cancel stops a slow conversion, and the next one converts', async () => {
      const samples = new Int16Array(6 * 60 * 44100);
      for (let i = 0; i < samples.length; i++) samples[i] = Math.round(20000 * Math.sin(i / 9));
      await writeFile(join(folder, 'long.wav'), wave({ rate: 44100, data: Buffer.from(samples.buffer) }));
      await page.setInputFiles('#file', join(folder, 'long.wav'));
      await page.fill('#upsample', '1000');
      await page.click('#convert');
      await page.waitForFunction(() => {
        const bar = document.getElementById('progress');
        return (bar.checkVisibility() && bar.position > 0) || document.getElementById('error').checkVisibility();
      }, null, { timeout: 60000 });
      if (await page.isVisible('#error')) throw new Error(await page.textContent('#error'));
      const told = await page.evaluate(() => document.getElementById('progress').value);
      const workers = page.workers();
      if (workers.length !== 1) throw new Error(`${workers.length} workers`);
      const ended = new Promise((done) => workers[0].once('close', done));
      await page.click('#cancel');
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Cancelled'),
        null, { timeout: 30000 });
      await Promise.race([ended, page.waitForTimeout(15000).then(() => {
        throw new Error('the worker still runs');
      })]);
      const shown = await page.evaluate(() =>
        ['results', 'progress', 'cancel', 'error'].filter((id) => document.getElementById(id).checkVisibility()));
      if (shown.length > 0) throw new Error(`still shown: ${shown.join(', ')}`);
      if (told >= 1) throw new Error('the conversion had ended before Cancel');
      const status = await page.textContent('#status');
      await page.fill('#upsample', '100');
      await page.setInputFiles('#file', sample);
      await convertOnPage(page, 'sweep.dmc');
      return `${JSON.stringify(status)} at ${(100 * told).toFixed(1)} %; then ${await sameAsCommandLine(page, expected)}`;
    });

    await check('a dropped text file ends in a message and no download', async () => {
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(['these are notes, not a sound\n'], 'notes.txt', { type: 'text/plain' }));
        const target = document.getElementById('drop-zone');
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }
      });
      const named = await page.textContent('#file-name');
      if (!named.includes('notes.txt')) throw new Error(`the page shows ${JSON.stringify(named)} as the file`);
      await page.click('#convert');
      await page.waitForSelector('#error:visible', { timeout: 30000 });
      const message = (await page.textContent('#error')).trim();
      if (message === '') throw new Error('the error element is empty');
      const links = await page.evaluate(() =>
        ['download-stream', 'download-preview'].map((id) => {
          const link = document.getElementById(id);
          return { id, shown: link.checkVisibility(), href: link.getAttribute('href') };
        }),
      );
      const offered = links.filter((link) => link.shown || link.href);
      if (offered.length > 0) throw new Error(`still offered: ${offered.map((link) => link.id).join(', ')}`);
      return JSON.stringify(message);
    });

    await check("chromium draws the command line's picture as it is meant", async () => {
      await promisify(execFile)(binary, ['--rate', '16000', '--plot', 'p.svg', sample, 'outfile'], { cwd: folder });
      const svg = await readFile(join(folder, 'p.svg'), 'utf8');
      const drawn = await page.evaluate(async (text) => {
        const image = new Image();
        image.src = `data:image/svg+xml;base64,${btoa(text)}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
        const colours = new Set();
        for (let i = 0; i < pixels.length; i += 4) colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
        return { width: image.naturalWidth, height: image.naturalHeight, corner: [pixels[0], pixels[1], pixels[2]], colours: colours.size };
      }, svg);
      const width = Number(/<svg[^>]* width="([\d.]+)"/.exec(svg)[1]);
      if (drawn.width !== Math.round(width)) throw new Error(`drawn ${drawn.width} wide, not ${width}`);
      if (drawn.corner.some((v) => v !== 255)) throw new Error(`the background is ${drawn.corner}, not white`);
      // The bands, the shading, the grid and the text: far more than a solid fill.
      if (drawn.colours < 16) throw new Error(`only ${drawn.colours} colours drawn`);
      return `${drawn.width}×${drawn.height}, ${drawn.colours} colours`;
    });

    await planChecks(page, folder);

    report('no script errors on the page', pageErrors.length === 0, pageErrors.join(' | '));
    await context.close();
    await phoneChecks(browser, server.url, folder);
  } finally {
    await browser.close();
    await server.close();
    await rm(folder, { recursive: true, force: true });
  }
}

try {
  await main();
} catch (error) {
  report('browser test', false, error?.message ?? String(error));
}
if (failures > 0) process.exitCode = 1;
console.log(failures > 0 ? `${failures} check(s) failed` : 'all checks passed');
