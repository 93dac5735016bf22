// The page: picks or takes a dropped file, converts it with the chosen settings through the
// core, showing its progress and a Cancel button when it is slow, and shows the settings, the
// quality figures, the two players, the picture of the counter's path and the download links;
// or decodes the file as a stream into a WAV file to play and download. Sounds dropped on the
// sample set join it instead (plan_page.mjs).
import { convert, decode, optionRanges } from './morvel.mjs';
import { decodingNames, pageNames } from './page_words.mjs';
import { addPlanSounds } from './plan_page.mjs';

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------------------------
// The picture: target and counter over time, min/max per pixel column.

// The options' ranges as the core holds them, asked for first: the core answers the page's calls
// in order, so they are known before any result comes. The counter's levels are the range of
// its start level.
const coreRanges = optionRanges();
let counter = null;
coreRanges.then((ranges) => {
  counter = ranges.start;
}, () => {});

// Minima and maxima over blocks of 2, 4, 8, ... bits, so that a column of any width costs a few
// look-ups instead of a pass over its bits; tiers[k] holds the blocks of 2^k bits. lost says, for
// each bit, whether the counter had lost track of the target, as the core counts it.
class Extremes {
  constructor(targets, levels, lost) {
    this.targets = targets;
    this.levels = levels;
    this.lost = lost;
    this.count = levels.length;
    this.tiers = [null];
    let size = this.count;
    let previous = null;
    for (let k = 1; (1 << (k - 1)) < this.count; k++) {
      size = Math.ceil(size / 2);
      const tier = {
        targetMin: new Float32Array(size),
        targetMax: new Float32Array(size),
        levelMin: new Int8Array(size),
        levelMax: new Int8Array(size),
        lost: new Uint8Array(size),
      };
      for (let j = 0; j < size; j++) {
        const a = 2 * j;
        const b = a + 1;
        if (previous === null) {
          const hasB = b < this.count;
          const ta = targets[a];
          const tb = hasB ? targets[b] : ta;
          const la = levels[a];
          const lb = hasB ? levels[b] : la;
          tier.targetMin[j] = Math.min(ta, tb);
          tier.targetMax[j] = Math.max(ta, tb);
          tier.levelMin[j] = Math.min(la, lb);
          tier.levelMax[j] = Math.max(la, lb);
          tier.lost[j] = lost[a] | (hasB ? lost[b] : 0);
        } else {
          const c = b < previous.lost.length ? b : a;
          tier.targetMin[j] = Math.min(previous.targetMin[a], previous.targetMin[c]);
          tier.targetMax[j] = Math.max(previous.targetMax[a], previous.targetMax[c]);
          tier.levelMin[j] = Math.min(previous.levelMin[a], previous.levelMin[c]);
          tier.levelMax[j] = Math.max(previous.levelMax[a], previous.levelMax[c]);
          tier.lost[j] = previous.lost[a] | previous.lost[c];
        }
      }
      this.tiers.push(tier);
      previous = tier;
    }
  }

  // The extremes of bits [begin, end), 0 <= begin < end <= count, into out.
  query(begin, end, out) {
    let targetMin = Infinity;
    let targetMax = -Infinity;
    let levelMin = Infinity;
    let levelMax = -Infinity;
    let lost = false;
    const top = this.tiers.length - 1;
    let i = begin;
    while (i < end) {
      // The largest block that starts at i and ends by end.
      let k = 0;
      while (k < top && (i & ((2 << k) - 1)) === 0 && i + (2 << k) <= end) k++;
      if (k === 0) {
        const t = this.targets[i];
        const l = this.levels[i];
        targetMin = Math.min(targetMin, t);
        targetMax = Math.max(targetMax, t);
        levelMin = Math.min(levelMin, l);
        levelMax = Math.max(levelMax, l);
        lost = lost || this.lost[i] === 1;
      } else {
        const tier = this.tiers[k];
        const j = i >> k;
        targetMin = Math.min(targetMin, tier.targetMin[j]);
        targetMax = Math.max(targetMax, tier.targetMax[j]);
        levelMin = Math.min(levelMin, tier.levelMin[j]);
        levelMax = Math.max(levelMax, tier.levelMax[j]);
        lost = lost || tier.lost[j] === 1;
      }
      i += 1 << k;
    }
    out.targetMin = targetMin;
    out.targetMax = targetMax;
    out.levelMin = levelMin;
    out.levelMax = levelMax;
    out.lost = lost;
    return out;
  }
}

// Steps of 1, 2 or 5 times a power of ten, about `wanted` of them over `span`.
function niceStep(span, wanted) {
  const raw = span / wanted;
  const power = 10 ** Math.floor(Math.log10(raw));
  const scaled = raw / power;
  return (scaled >= 5 ? 5 : scaled >= 2 ? 2 : 1) * power;
}

function decimalsFor(step) {
  return Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9)));
}

class CounterPlot {
  constructor(canvas, rangeLabel) {
    this.canvas = canvas;
    this.rangeLabel = rangeLabel;
    this.extremes = null;
    this.bitRate = 0;
    this.start = 0;
    this.span = 1;
    this.pending = false;
    this.drag = null;
    this.listen();
    new ResizeObserver(() => this.redraw()).observe(canvas);
  }

  setData({ targets, levels, lost }, bitRate) {
    const count = Math.min(targets.length, levels.length, lost.length);
    this.extremes = count > 0
      ? new Extremes(targets.subarray(0, count), levels.subarray(0, count), lost.subarray(0, count))
      : null;
    this.bitRate = bitRate;
    let low = counter.min;
    let high = counter.max;
    if (this.extremes) {
      const all = this.extremes.query(0, count, {});
      low = Math.min(low, Math.floor(all.targetMin));
      high = Math.max(high, Math.ceil(all.targetMax));
    }
    this.low = low;
    this.high = high;
    this.fit();
    this.draw();
  }

  clear() {
    this.extremes = null;
    this.draw();
  }

  get count() {
    return this.extremes ? this.extremes.count : 0;
  }

  fit() {
    this.start = 0;
    this.span = Math.max(1, this.count);
    this.redraw();
  }

  // Keeps the view within the sound, no narrower than a few bits.
  limit() {
    const count = Math.max(1, this.count);
    this.span = Math.min(count, Math.max(Math.min(count, 16), this.span));
    this.start = Math.min(count - this.span, Math.max(0, this.start));
  }

  // Zooms by factor (below 1 zooms in) and keeps the point at fraction of the width in place.
  zoom(factor, fraction = 0.5) {
    const anchor = this.start + fraction * this.span;
    this.span *= factor;
    this.limit();
    this.start = anchor - fraction * this.span;
    this.limit();
    this.redraw();
  }

  pan(fractionOfWidth) {
    this.start += fractionOfWidth * this.span;
    this.limit();
    this.redraw();
  }

  redraw() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.draw();
    });
  }

  frame() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    if (this.canvas.width !== width) this.canvas.width = width;
    if (this.canvas.height !== height) this.canvas.height = height;
    const left = Math.round(44 * ratio);
    const right = Math.round(14 * ratio);
    const top = Math.round(12 * ratio);
    const bottom = Math.round(30 * ratio);
    return {
      ratio, width, height, left, top,
      plotWidth: Math.max(1, width - left - right),
      plotHeight: Math.max(1, height - top - bottom),
    };
  }

  draw() {
    const f = this.frame();
    const g = this.canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, f.width, f.height);
    if (!this.extremes) {
      this.rangeLabel.textContent = '';
      return;
    }
    const y = (value) => f.top + ((this.high - value) / (this.high - this.low)) * f.plotHeight;
    const bitsPerColumn = this.span / f.plotWidth;

    this.drawLevelGrid(g, f, y);
    g.save();
    g.beginPath();
    g.rect(f.left, f.top, f.plotWidth, f.plotHeight);
    g.clip();
    if (bitsPerColumn > 1) {
      this.drawColumns(g, f, y);
    } else {
      this.drawSteps(g, f, y);
    }
    g.restore();
    this.drawTimeAxis(g, f);
    g.strokeStyle = '#888';
    g.lineWidth = 1;
    g.strokeRect(f.left + 0.5, f.top + 0.5, f.plotWidth - 1, f.plotHeight - 1);
    this.describeView();
  }

  // Each pixel column spans one or more bits: a band from the least to the greatest value.
  drawColumns(g, f, y) {
    const count = this.count;
    const range = {};
    const bandTop = { target: new Float64Array(f.plotWidth), counter: new Float64Array(f.plotWidth) };
    const bandBottom = { target: new Float64Array(f.plotWidth), counter: new Float64Array(f.plotWidth) };
    const used = new Uint8Array(f.plotWidth);
    const lost = new Uint8Array(f.plotWidth);
    for (let c = 0; c < f.plotWidth; c++) {
      const begin = Math.max(0, Math.floor(this.start + (c * this.span) / f.plotWidth));
      const end = Math.min(count, Math.floor(this.start + ((c + 1) * this.span) / f.plotWidth));
      if (end <= begin) continue;
      this.extremes.query(begin, end, range);
      used[c] = 1;
      lost[c] = range.lost ? 1 : 0;
      bandTop.target[c] = y(range.targetMax);
      bandBottom.target[c] = y(range.targetMin);
      bandTop.counter[c] = y(range.levelMax);
      bandBottom.counter[c] = y(range.levelMin);
    }
    g.fillStyle = 'rgba(229, 57, 53, 0.2)';
    for (let c = 0; c < f.plotWidth; ) {
      if (!lost[c]) {
        c++;
        continue;
      }
      let end = c;
      while (end < f.plotWidth && lost[end]) end++;
      g.fillRect(f.left + c, f.top, end - c, f.plotHeight);
      c = end;
    }
    const bands = [
      ['target', 'rgba(30, 136, 229, 0.75)'],
      ['counter', 'rgba(230, 81, 0, 0.6)'],
    ];
    for (const [name, colour] of bands) {
      g.fillStyle = colour;
      for (let c = 0; c < f.plotWidth; c++) {
        if (!used[c]) continue;
        const yTop = Math.floor(bandTop[name][c]);
        const yBottom = Math.ceil(bandBottom[name][c]);
        g.fillRect(f.left + c, yTop, 1, Math.max(f.ratio, yBottom - yTop));
      }
    }
  }

  // Zoomed in to a bit or more per column: each bit a step, each lost bit shaded.
  drawSteps(g, f, y) {
    const count = this.count;
    const first = Math.max(0, Math.floor(this.start));
    const last = Math.min(count, Math.ceil(this.start + this.span) + 1);
    const x = (bit) => f.left + ((bit - this.start) / this.span) * f.plotWidth;
    const { targets, levels, lost } = this.extremes;
    g.fillStyle = 'rgba(229, 57, 53, 0.2)';
    for (let i = first; i < last; i++) {
      if (lost[i] === 1) g.fillRect(x(i), f.top, x(i + 1) - x(i), f.plotHeight);
    }
    const lines = [
      [targets, '#1e88e5'],
      [levels, '#e65100'],
    ];
    for (const [values, colour] of lines) {
      g.strokeStyle = colour;
      g.lineWidth = 2 * f.ratio;
      g.beginPath();
      for (let i = first; i < last; i++) {
        const yy = y(values[i]);
        if (i === first) g.moveTo(x(i), yy);
        else g.lineTo(x(i), yy);
        g.lineTo(x(i + 1), yy);
      }
      g.stroke();
    }
  }

  drawLevelGrid(g, f, y) {
    g.font = `${12 * f.ratio}px sans-serif`;
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    g.lineWidth = 1;
    const { min, max } = counter;
    for (const level of [min, Math.round(min / 2), 0, Math.round(max / 2), max]) {
      const yy = Math.round(y(level)) + 0.5;
      g.strokeStyle = level === 0 ? '#bbb' : '#e3e3e3';
      g.beginPath();
      g.moveTo(f.left, yy);
      g.lineTo(f.left + f.plotWidth, yy);
      g.stroke();
      g.fillStyle = '#333';
      g.fillText(String(level), f.left - 6 * f.ratio, yy);
    }
  }

  // Ticks in seconds when the bit rate is known, in bits otherwise (the legend says which).
  drawTimeAxis(g, f) {
    const unit = this.bitRate > 0 ? this.bitRate : 1;
    const from = this.start / unit;
    const span = this.span / unit;
    const step = niceStep(span, 8);
    const decimals = decimalsFor(step);
    g.fillStyle = '#333';
    g.strokeStyle = '#888';
    g.textAlign = 'center';
    g.textBaseline = 'top';
    const yAxis = f.top + f.plotHeight;
    for (let t = Math.ceil(from / step) * step; t <= from + span + step * 1e-9; t += step) {
      const xx = Math.round(f.left + ((t - from) / span) * f.plotWidth) + 0.5;
      g.beginPath();
      g.moveTo(xx, yAxis);
      g.lineTo(xx, yAxis + 4 * f.ratio);
      g.stroke();
      g.fillText(t.toFixed(decimals), xx, yAxis + 6 * f.ratio);
    }
  }

  describeView() {
    const begin = Math.round(this.start);
    const end = Math.round(this.start + this.span);
    let text = `bits ${begin}–${end} of ${this.count}`;
    if (this.bitRate > 0) {
      const s = (bits) => (bits / this.bitRate).toFixed(3);
      text += ` (${s(this.start)}–${s(this.start + this.span)} s of ${s(this.count)} s)`;
    }
    this.rangeLabel.textContent = text;
  }

  listen() {
    const canvas = this.canvas;
    const fractionAt = (event) => {
      const box = canvas.getBoundingClientRect();
      const left = 44;
      const width = Math.max(1, box.width - 44 - 14);
      return Math.min(1, Math.max(0, (event.clientX - box.left - left) / width));
    };
    canvas.addEventListener(
      'wheel',
      (event) => {
        if (!this.extremes) return;
        event.preventDefault();
        const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
        const dx = event.deltaX * scale;
        const dy = event.deltaY * scale;
        if (event.shiftKey || Math.abs(dx) > Math.abs(dy)) {
          this.pan((event.shiftKey ? dy || dx : dx) / 1000);
        } else {
          this.zoom(Math.exp(dy * 0.002), fractionAt(event));
        }
      },
      { passive: false },
    );
    canvas.addEventListener('pointerdown', (event) => {
      if (!this.extremes || event.button !== 0) return;
      canvas.setPointerCapture(event.pointerId);
      canvas.classList.add('panning');
      this.drag = { x: event.clientX, start: this.start };
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!this.drag) return;
      const width = Math.max(1, canvas.getBoundingClientRect().width - 44 - 14);
      this.start = this.drag.start - ((event.clientX - this.drag.x) / width) * this.span;
      this.limit();
      this.redraw();
    });
    const stop = () => {
      this.drag = null;
      canvas.classList.remove('panning');
    };
    canvas.addEventListener('pointerup', stop);
    canvas.addEventListener('pointercancel', stop);
    canvas.addEventListener('keydown', (event) => {
      if (!this.extremes) return;
      const actions = {
        '+': () => this.zoom(0.5),
        '=': () => this.zoom(0.5),
        '-': () => this.zoom(2),
        ArrowLeft: () => this.pan(-0.25),
        ArrowRight: () => this.pan(0.25),
        Home: () => this.fit(),
      };
      const action = actions[event.key];
      if (action) {
        event.preventDefault();
        action();
      }
    });
  }
}

// ---------------------------------------------------------------------------------------------
// The page.

const plot = new CounterPlot($('plot'), $('view-range'));
$('zoom-in').addEventListener('click', () => plot.zoom(0.5));
$('zoom-out').addEventListener('click', () => plot.zoom(2));
$('zoom-fit').addEventListener('click', () => plot.fit());
$('pan-left').addEventListener('click', () => plot.pan(-0.25));
$('pan-right').addEventListener('click', () => plot.pan(0.25));

// One row of a waveform: the least and the greatest sample of each column.
function drawWave(context, samples, top, height, colour) {
  const width = context.canvas.width;
  context.fillStyle = colour;
  const perColumn = Math.max(1, Math.floor(samples.length / width));
  for (let x = 0; x < width && x * perColumn < samples.length; x++) {
    let low = 1;
    let high = -1;
    for (let i = x * perColumn; i < Math.min(samples.length, (x + 1) * perColumn); i++) {
      low = Math.min(low, samples[i]);
      high = Math.max(high, samples[i]);
    }
    const y = (v) => top + (1 - v) * height / 2;
    context.fillRect(x, y(high), 1, Math.max(1, y(low) - y(high)));
  }
}

// The chip preview's 16-bit samples, full scale 1.
function chipSamples(file) {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const samples = new Float32Array(Math.max(0, (file.length - 44) >> 1));
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(44 + 2 * i, true) / 32768;
  return samples;
}

// The original's waveform above the chip preview's, over the same time.
async function drawWaves(file, chipPreview) {
  const canvas = $('waves');
  const context = canvas.getContext('2d');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const row = canvas.height / 2;
  drawWave(context, chipSamples(chipPreview), row, row, '#b0413e');
  try {
    const decoder = new OfflineAudioContext(1, 1, 44100);
    const sound = await decoder.decodeAudioData(await file.arrayBuffer());
    drawWave(context, sound.getChannelData(0), 0, row, '#2a5d8f');
  } catch {
    // A file that the browser does not decode has no waveform of its own.
  }
}

let chosenFile = null;
let originalUrl = null;
let resultUrls = [];
// A newer conversion, or a newly chosen file, makes the answer of an older one stale.
let generation = 0;
// The conversion under way (its AbortController), and the timer that shows its progress.
let running = null;
let slowTimer = 0;

// A message, brought into view wherever the page was scrolled to.
function showError(message) {
  const box = $('error');
  box.textContent = message;
  box.hidden = false;
  box.scrollIntoView({ block: 'nearest' });
}

function clearError() {
  const box = $('error');
  box.textContent = '';
  box.hidden = true;
}

function setBusy(busy, text = '') {
  $('convert').disabled = busy;
  $('decode').disabled = busy;
  $('status').textContent = text;
}

// A conversion that takes more than a second shows how far it has gone, and Cancel. The bar has
// no value, and so keeps moving, until the core tells one: it tells none while the browser
// decodes a sound.
function showProgressWhenSlow() {
  clearTimeout(slowTimer);
  $('progress').removeAttribute('value');
  slowTimer = setTimeout(() => {
    $('progress').hidden = false;
    $('cancel').hidden = false;
  }, 1000);
}

function hideProgress() {
  clearTimeout(slowTimer);
  $('progress').hidden = true;
  $('cancel').hidden = true;
}

// Stops the conversion under way, whose call then fails with an AbortError.
function stopConversion() {
  running?.abort();
  running = null;
  hideProgress();
}

function hideLink(link) {
  link.hidden = true;
  link.removeAttribute('href');
  link.removeAttribute('download');
  link.textContent = '';
}

// Hides the last result and lets go of its files, so that no download outlives its conversion.
function clearResults() {
  $('results').hidden = true;
  $('decoded-note').hidden = true;
  hideLink($('download-stream'));
  hideLink($('download-preview'));
  const preview = $('preview-audio');
  preview.pause();
  preview.removeAttribute('src');
  preview.load();
  const original = $('original-audio');
  original.pause();
  hideLink($('download-chip-preview'));
  const chip = $('chip-audio');
  chip.pause();
  chip.removeAttribute('src');
  chip.load();
  plot.clear();
  for (const url of resultUrls) URL.revokeObjectURL(url);
  resultUrls = [];
}

function chooseFile(file) {
  generation++;
  stopConversion();
  clearResults();
  clearError();
  setBusy(false);
  chosenFile = file;
  $('drop-note').hidden = true;
  if (originalUrl) URL.revokeObjectURL(originalUrl);
  originalUrl = URL.createObjectURL(file);
  $('file-name').textContent = `${file.name} (${formatSize(file.size)})`;
}

function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
}

// "sweep.wav" -> "sweep"; a name without an extension stays whole.
function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name || 'morvel';
}

// A field's text as it stands: the core reads it, and refuses it in its own words.
const field = (id) => $(id).value;

// Whether the chosen path takes a field: the page disables those it does not.
const taken = (id) => !$(id).matches(':disabled');

function readOptions() {
  const options = {
    start: field('start'),
    mix: $('mix').checked,
    names: pageNames,
  };
  if (taken('gain')) options.gain = field('gain');
  if (taken('normalize-level')) options.normalize = field('normalize-level');
  if (taken('end-level')) options.end = field('end-level');
  if (taken('min-peak')) options.minPeak = field('min-peak');
  // An empty pad or limit is none.
  if (field('pad') !== '') options.pad = field('pad');
  if (field('max-bytes') !== '') options.maxBytes = field('max-bytes');
  if ($('mode-rate').checked) {
    // A rate of the chip's table goes by its name, so that the settings line names it.
    options.rate = $('chip-rate').value || field('rate');
    options.amplitude = $('amplitude-auto').checked ? 'auto' : field('rate-amplitude');
    options.quality = $('search').checked;
    options.loop = $('loop').checked;
  } else {
    options.upsamplePct = field('upsample');
    options.amplitude = field('amplitude');
  }
  return options;
}

function fileUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  resultUrls.push(url);
  return url;
}

function offerLink(link, url, name, size) {
  link.href = url;
  link.download = name;
  link.textContent = `${name} (${formatSize(size)})`;
  link.hidden = false;
}

function showQuality(quality) {
  const figure = (value, unit, scale = 1) =>
    typeof value === 'number' && Number.isFinite(value) ? `${(value * scale).toFixed(2)} ${unit}` : '–';
  $('snr').textContent = figure(quality?.snrDb, 'dB');
  $('segmental-snr').textContent = figure(quality?.segmentalSnrDb, 'dB');
  $('lost-share').textContent = figure(quality?.lostShare, '%', 100);
  $('chip-snr').textContent = figure(quality?.chipSnrDb, 'dB');
  $('chip-segmental-snr').textContent = figure(quality?.chipSegmentalSnrDb, 'dB');
}

// Which rate the browser decoded a sound at, and why that one.
function decodedText({ rate, channels, fromHeader }, file) {
  const why = fromHeader ? 'the rate its header gives' : 'its header gives no rate that morvel reads';
  return `The browser decoded ${file.name} at ${rate} Hz (${why}), ${channels} channel${channels === 1 ? '' : 's'}.`;
}

function showResult(result, file, looped) {
  const name = baseName(file.name);
  $('results').dataset.kind = 'converted';
  const note = $('decoded-note');
  note.textContent = result.decoded ? decodedText(result.decoded, file) : '';
  note.hidden = !result.decoded;
  $('settings-text').textContent = result.settings;
  $('made-text').textContent = result.made ?? '';
  const warning = $('warning');
  warning.textContent = result.warning ?? '';
  warning.hidden = !result.warning;
  showQuality(result.quality);
  $('original-audio').src = originalUrl;
  $('preview-audio').src = fileUrl(result.preview, 'audio/wav');
  $('chip-audio').src = fileUrl(result.chipPreview, 'audio/wav');
  drawWaves(file, result.chipPreview);
  // A loop's preview repeats as the stream does, and so does its chip preview.
  $('preview-audio').loop = looped;
  $('chip-audio').loop = looped;
  showListening('original-audio');
  // The picture measures its canvas, so the section is shown first.
  $('results').hidden = false;
  const drawn = Boolean(result.plot && result.plot.levels.length > 0);
  $('plot').hidden = !drawn;
  $('plot-tools').hidden = !drawn;
  $('legend').hidden = !drawn;
  if (drawn) plot.setData(result.plot, result.bitRate);
  offerLink($('download-stream'), fileUrl(result.stream, 'application/octet-stream'), `${name}.dmc`, result.stream.length);
  offerLink($('download-preview'), fileUrl(result.preview, 'audio/wav'), `${name}.preview.wav`, result.preview.length);
  offerLink($('download-chip-preview'), fileUrl(result.chipPreview, 'audio/wav'), `${name}.chip.wav`, result.chipPreview.length);
  // The stream just made decodes at its own bit rate.
  $('decode-rate').value = String(result.bitRate);
}

// A stream's sound: the preview player and the WAV file, which the command line's --decode
// writes.
function showDecoded(wave, file, rate) {
  $('results').dataset.kind = 'decoded';
  $('settings-text').textContent = '';
  $('made-text').textContent = `${file.name}: ${8 * file.size} bits at ${rate} Hz.`;
  $('warning').hidden = true;
  $('preview-audio').src = fileUrl(wave, 'audio/wav');
  $('preview-audio').loop = false;
  $('results').hidden = false;
  // Named for the stream, so that it never takes the name of the sound it was made from.
  offerLink($('download-preview'), fileUrl(wave, 'audio/wav'), `${file.name}.wav`, wave.length);
}

async function runDecoding() {
  clearError();
  if (!chosenFile) {
    showError('Pick a stream file first.');
    return;
  }
  const file = chosenFile;
  const mine = ++generation;
  clearResults();
  setBusy(true, `Decoding ${file.name}…`);
  try {
    const rate = field('decode-rate');
    const wave = await decode(new Uint8Array(await file.arrayBuffer()), { rate, start: field('start'), names: decodingNames });
    if (mine !== generation) return;
    showDecoded(wave, file, rate);
    setBusy(false, `Decoded ${file.name}.`);
  } catch (error) {
    if (mine !== generation) return;
    showError(error instanceof Error ? error.message : String(error));
    setBusy(false);
  }
}

async function runConversion() {
  clearError();
  if (!chosenFile) {
    showError('Pick a sound file first.');
    return;
  }
  const file = chosenFile;
  const mine = ++generation;
  clearResults();
  setBusy(true, `Converting ${file.name}…`);
  const controller = new AbortController();
  running = controller;
  showProgressWhenSlow();
  const onProgress = (done) => {
    if (mine === generation) $('progress').value = done;
  };
  try {
    const options = readOptions();
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The name goes into messages that name the input, as the command line's do.
    const result = await convert(bytes, { ...options, name: file.name, onProgress, signal: controller.signal });
    if (mine !== generation) return;
    showResult(result, file, options.loop === true);
    setBusy(false, `Converted ${file.name}.`);
  } catch (error) {
    if (mine !== generation) return;
    clearResults();
    if (controller.signal.aborted) {
      setBusy(false, `Cancelled the conversion of ${file.name}.`);
      return;
    }
    showError(error instanceof Error ? error.message : String(error));
    setBusy(false);
  } finally {
    if (running === controller) {
      running = null;
      hideProgress();
    }
  }
}

// The A/B switch: one of the three players is the one listened to, and choosing another moves
// it to the same position and plays it there instead, when the sound was playing. The button
// goes between the original and the preview, or from the chip preview back to the original; the
// choice of three takes any of them.
const players = ['original-audio', 'preview-audio', 'chip-audio'];
const playerNames = { 'original-audio': 'original', 'preview-audio': 'preview', 'chip-audio': 'chip' };
let listening = players[0];

function showListening(id) {
  listening = id;
  const button = $('ab-switch');
  button.dataset.listening = playerNames[id];
  button.textContent = id === players[0] ? 'Switch to the preview' : 'Switch to the original';
  for (const radio of document.querySelectorAll('input[name="listen"]')) radio.checked = radio.value === id;
}

function switchTo(id) {
  const from = $(listening);
  const to = $(id);
  if (from === to) return;
  const playing = !from.paused;
  from.pause();
  to.currentTime = from.currentTime;
  showListening(id);
  // A switch back before the player has started pauses it, which ends its play() with an
  // AbortError: that is no fault.
  if (playing) {
    to.play().catch((error) => {
      if (error.name !== 'AbortError') throw error;
    });
  }
}

$('ab-switch').addEventListener('click', () => switchTo(listening === players[0] ? players[1] : players[0]));
for (const radio of document.querySelectorAll('input[name="listen"]')) {
  radio.addEventListener('change', () => switchTo(radio.value));
}

// Playing any player makes it the one listened to, and pauses the others.
for (const id of players) {
  $(id).addEventListener('play', () => {
    for (const other of players) if (other !== id) $(other).pause();
    showListening(id);
  });
}

function showMode() {
  const rate = $('mode-rate').checked;
  const auto = rate && $('amplitude-auto').checked;
  $('exact-settings').disabled = rate;
  $('rate-settings').disabled = !rate;
  $('rate-amplitude').disabled = auto;
  $('min-peak').disabled = !auto;
  // An automatic amplitude chooses the loudness itself, and normalizing finds the gain.
  $('loudness-settings').disabled = auto;
  $('gain').disabled = $('normalize').checked;
  $('normalize-level').disabled = !$('normalize').checked;
  $('end-level').disabled = !$('end').checked;
}

for (const id of ['mode-exact', 'mode-rate', 'amplitude-auto', 'normalize', 'end']) {
  $(id).addEventListener('change', showMode);
}
showMode();

$('cancel').addEventListener('click', stopConversion);
$('decode').addEventListener('click', runDecoding);

$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) chooseFile(file);
});

$('settings-form').addEventListener('submit', (event) => {
  event.preventDefault();
  runConversion();
});

// A file dropped anywhere on the page is taken as if picked.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  dragDepth++;
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  const files = [...(event.dataTransfer?.files ?? [])];
  // Sounds dropped on the sample set join it, every one of them.
  if (event.target instanceof Element && event.target.closest('#plan-section')) {
    if (files.length > 0) addPlanSounds(files);
    return;
  }
  if (files.length > 0) {
    chooseFile(files[0]);
    if (files.length > 1) {
      const left = files.slice(1).map((file) => file.name).join(', ');
      $('drop-note').textContent =
        `${files.length} files were dropped, and the page converts one at a time: it took ${files[0].name} and left ${left}.`;
      $('drop-note').hidden = false;
    }
  } else {
    showError('Drop a file: nothing that was dropped is a file.');
  }
});

// The chip's rates beside the field in Hz, each region's in a group; the chip's fastest, ntsc:15,
// is the default. Choosing one fills in its Hz, and typing a rate in Hz leaves the table.
function offerChipRates(rates) {
  const select = $('chip-rate');
  for (const region of ['ntsc', 'pal']) {
    const group = document.createElement('optgroup');
    group.label = region.toUpperCase();
    for (const { name, hz } of rates.filter((rate) => rate.name.startsWith(`${region}:`))) {
      const choice = document.createElement('option');
      choice.value = name;
      choice.textContent = `${name} (${hz.toFixed(2)} Hz)`;
      choice.dataset.hz = String(hz);
      group.append(choice);
    }
    select.append(group);
  }
  const follow = () => {
    const chosen = select.selectedOptions[0];
    if (chosen && chosen.value !== '') $('rate').value = chosen.dataset.hz;
  };
  select.addEventListener('change', follow);
  $('rate').addEventListener('input', () => {
    select.value = '';
  });
  select.value = 'ntsc:15';
  follow();
}

// The number fields take their ranges from the core, so that the browser flags a value out of
// range as it is typed; the core still checks, clamps or refuses every value it is given.
coreRanges.then((ranges) => {
  const fields = {
    upsample: 'upsamplePct', amplitude: 'amplitude', rate: 'rate', 'rate-amplitude': 'amplitude', start: 'start',
    gain: 'gain', 'normalize-level': 'normalize', 'min-peak': 'minPeak', 'end-level': 'end', 'decode-rate': 'rate',
  };
  for (const [id, name] of Object.entries(fields)) {
    $(id).min = String(ranges[name].min);
    $(id).max = String(ranges[name].max);
  }
  offerChipRates(ranges.chipRates);
}, () => {});

document.body.dataset.ready = 'true';
