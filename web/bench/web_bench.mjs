// Times convert alone, with the core loaded, on 600 seconds of 16-bit mono sound held in memory,
// best of 5, against the native binary on the same file in /dev/shm: the exact path at 100 % on
// 44.1 kHz, the search at 33075 Hz on a file already at that rate, and the search at 33075 Hz
// on the 44.1 kHz file, which both resample with libsoxr; then the measure (the page's figures
// and plot data against --plot) and the automatic gain, both from the 44.1 kHz file. Run after `bash web/build.sh` and a
// build of build/morvel.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { monoWave16 } from '../test/wave_file.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { convert } = await import(path.join(root, 'build-web/site/morvel.mjs'));
const binary = path.join(root, 'build/morvel');
const runs = 5;

function sweepSamples(count, rate) {
  const out = new Int16Array(count);
  let phase = 0;
  for (let i = 0; i < count; i++) {
    const f = 50 * Math.pow(5512 / 50, (i % (rate * 10)) / (rate * 10));
    phase += (2 * Math.PI * f) / rate;
    out[i] = Math.round(29490 * Math.sin(phase));
  }
  return out;
}

async function best(run) {
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    await run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return fastest;
}

// The module makes the chip preview of every conversion, for the page to play: so does the
// native run.
function native(args, dir) {
  return best(() => {
    const r = spawnSync(binary, ['--chip-preview', 'chip.wav', ...args], { cwd: dir });
    if (r.status !== 0) throw new Error(r.stderr.toString());
  });
}

const seconds = 600;
const exactInput = monoWave16(sweepSamples(seconds * 44100, 44100), 44100);
const rateInput = monoWave16(sweepSamples(seconds * 33075, 33075), 33075);
const dir = fs.mkdtempSync('/dev/shm/morvel-web-bench-');
try {
  fs.writeFileSync(path.join(dir, 'exact.wav'), exactInput);
  fs.writeFileSync(path.join(dir, 'rate.wav'), rateInput);
  await convert(new Uint8Array(100), {}).catch(() => {});  // loads the core
  const cases = [
    ['exact, 100 %', 2,
      () => best(() => convert(exactInput, { measure: false })),
      () => native(['exact.wav', 'out.dmc'], dir)],
    ['search, 33075 Hz', 3,
      () => best(() => convert(rateInput, { rate: 33075, quality: true, measure: false })),
      () => native(['--rate', '33075', '--quality', 'rate.wav', 'out.dmc'], dir)],
    ['search, 44100 to 33075 Hz', 3,
      () => best(() => convert(exactInput, { rate: 33075, quality: true, measure: false })),
      () => native(['--rate', '33075', '--quality', 'exact.wav', 'out.dmc'], dir)],
    ['measure, 44100 to 33075 Hz', 2,
      () => best(() => convert(exactInput, { rate: 33075 })),
      () => native(['--rate', '33075', '--plot', 'out.svg', 'exact.wav', 'out.dmc'], dir)],
    ['auto, 44100 to 33075 Hz', 2,
      () => best(() => convert(exactInput, { rate: 33075, amplitude: 'auto', measure: false })),
      () => native(['--rate', '33075', '-a', 'auto', 'exact.wav', 'out.dmc'], dir)],
  ];
  let met = true;
  for (const [name, target, web, nativeRun] of cases) {
    const w = await web();
    const n = await nativeRun();
    const ratio = w / n;
    met &&= ratio <= target;
    console.log(`${name}: web ${w.toFixed(3)} s, native ${n.toFixed(3)} s, ratio ${ratio.toFixed(2)} (target ${target})`);
  }
  console.log(met ? 'targets met' : 'targets missed');
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
