// The page's sample set: picked or dropped sounds planned by the core's planner with the chosen
// memory settings, then the memory drawn with each part's block, each sound's rate, quality and
// preview to play, the planner's report, and the set's files as one zip file. The planner checks
// every setting and words every message; this file only reads the fields and shows what it made.
import { zipSync } from './fflate.js';
import { plan } from './morvel.mjs';
import { planNames } from './page_words.mjs';

const $ = (id) => document.getElementById(id);
const svgNs = 'http://www.w3.org/2000/svg';

let sounds = [];
let urls = [];
// A newer plan, or a changed set of sounds, makes the answer of an older one stale.
let generation = 0;
let running = null;

const counted = (count) => `${count} sound${count === 1 ? '' : 's'}`;

function showError(message) {
  const box = $('plan-error');
  box.textContent = message;
  box.hidden = message === '';
  if (message !== '') box.scrollIntoView({ block: 'nearest' });
}

function clearResults() {
  $('plan-results').hidden = true;
  $('plan-audio').pause();
  $('plan-audio').removeAttribute('src');
  $('plan-zip').hidden = true;
  $('plan-zip').removeAttribute('href');
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
}

function fileUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  urls.push(url);
  return url;
}

function showSounds() {
  generation++;
  running?.abort();
  clearResults();
  showError('');
  const list = $('plan-sounds');
  list.replaceChildren(...sounds.map((file, index) => {
    const item = document.createElement('li');
    item.textContent = `${file.name} (${file.size} bytes)`;
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '×';
    remove.title = `Remove ${file.name}`;
    remove.addEventListener('click', () => {
      sounds.splice(index, 1);
      showSounds();
    });
    item.append(remove);
    return item;
  }));
  $('plan-clear').hidden = sounds.length === 0;
  $('plan-status').textContent = sounds.length === 0 ? '' : `${counted(sounds.length)}.`;
}

export function addPlanSounds(files) {
  sounds.push(...files);
  showSounds();
}

// The settings by the names of `morvel plan`'s options, as typed; an empty field is the
// planner's default.
function readSettings() {
  const settings = { region: $('plan-region').value, level: $('plan-level').value };
  for (const [name, id] of [['base', 'plan-base'], ['budget', 'plan-budget'], ['banks', 'plan-banks'], ['bank-size', 'plan-bank-size']]) {
    if ($(id).value !== '') settings[name] = $(id).value;
  }
  return settings;
}

const hex = (address) => `$${address.toString(16).toUpperCase().padStart(4, '0')}`;
const colour = (index, count) => `hsl(${Math.round((360 * index) / Math.max(1, count))} 60% 45%)`;

function svgElement(name, attributes, text) {
  const element = document.createElementNS(svgNs, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  if (text !== undefined) element.textContent = text;
  return element;
}

// A row a bank (one without banks), from the base to the last byte of the room that the planner
// gives, each part a block at its address, as wide as its bytes.
function drawMemory(set, room) {
  const picture = $('plan-picture');
  const width = 1000;
  const left = 70;
  const right = 60;
  const rowHeight = 36;
  const gap = 14;
  const span = width - left - right;
  const height = set.banks.length * (rowHeight + gap) + gap;
  picture.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const shapes = [];
  set.banks.forEach((bank, row) => {
    const y = gap + row * (rowHeight + gap);
    const area = svgElement('rect', { x: left, y, width: span, height: rowHeight, fill: '#eee', class: 'room' });
    area.append(svgElement('title', {}, `${bank.file}: ${hex(set.base)} to ${hex(set.base + room - 1)}, ${bank.used} bytes used`));
    shapes.push(area);
    shapes.push(svgElement('text', { x: 4, y: y + rowHeight / 2 + 4 }, set.banks.length > 1 ? `bank ${bank.index}` : hex(set.base)));
    shapes.push(svgElement('text', { x: width - right + 4, y: y + rowHeight / 2 + 4 }, hex(set.base + room - 1)));
  });
  set.sounds.forEach((sound, index) => {
    sound.parts.forEach((part, number) => {
      const row = set.banks.findIndex((bank) => bank.index === part.bank);
      const y = gap + row * (rowHeight + gap);
      const x = left + ((part.address - set.base) / room) * span;
      const w = Math.max(1, (part.bytes / room) * span);
      const label = sound.parts.length > 1 ? `${sound.name} ${number + 1}` : sound.name;
      const block = svgElement('rect', {
        x, y, width: w, height: rowHeight, fill: colour(index, set.sounds.length), class: 'part',
        'data-sound': sound.name, 'data-bank': part.bank, 'data-address': part.address, 'data-bytes': part.bytes,
      });
      block.append(svgElement('title', {}, `${label}: ${hex(part.address)}, ${part.bytes} bytes${set.banks.length > 1 ? `, bank ${part.bank}` : ''}`));
      shapes.push(block);
      if (w > 7 * label.length + 8) shapes.push(svgElement('text', { x: x + 4, y: y + rowHeight / 2 + 4, class: 'inside' }, label));
    });
  });
  picture.replaceChildren(...shapes);
}

function play(url) {
  const audio = $('plan-audio');
  audio.src = url;
  audio.play().catch((error) => {
    if (error.name !== 'AbortError') showError(error.message);
  });
}

// Each sound's line, with its preview, the planner's NAME.preview.wav, to play.
function showTable(set, files) {
  const byName = new Map(files.map((file) => [file.name, file.bytes]));
  const rows = set.sounds.map((sound, index) => {
    const row = document.createElement('tr');
    const name = document.createElement('td');
    const swatch = document.createElement('span');
    swatch.className = 'swatch sound';
    swatch.style.background = colour(index, set.sounds.length);
    name.append(swatch, sound.name);
    row.append(name);
    const cells = [`${set.region}:${sound.rate_index}`, sound.rate_hz.toFixed(2), sound.bytes, `${sound.quality_db.toFixed(2)} dB`, sound.parts.length];
    for (const value of cells) {
      const cell = document.createElement('td');
      cell.textContent = String(value);
      row.append(cell);
    }
    const action = document.createElement('td');
    const preview = byName.get(`${sound.name}.preview.wav`);
    if (preview) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'play';
      button.dataset.sound = sound.name;
      button.textContent = '▶ play';
      button.title = `Play ${sound.name} as the chip plays it at ${sound.rate_hz.toFixed(2)} Hz`;
      const url = fileUrl(preview, 'audio/wav');
      button.addEventListener('click', () => play(url));
      action.append(button);
    }
    row.append(action);
    return row;
  });
  $('plan-table').tBodies[0].replaceChildren(...rows);
}

function showPlan(made) {
  $('plan-results').hidden = false;
  drawMemory(made.set, made.room);
  showTable(made.set, made.files);
  $('plan-report').textContent = made.report;
  const zip = zipSync(Object.fromEntries(made.files.map((file) => [file.name, file.bytes])));
  const link = $('plan-zip');
  link.href = fileUrl(zip, 'application/zip');
  link.download = 'samples.zip';
  link.textContent = `samples.zip (${zip.length} bytes: ${made.files.map((file) => file.name).join(', ')})`;
  link.hidden = false;
}

async function runPlan() {
  showError('');
  if (sounds.length === 0) {
    showError('Pick or drop sounds first.');
    return;
  }
  const mine = ++generation;
  clearResults();
  const controller = new AbortController();
  running = controller;
  $('plan').disabled = true;
  $('plan-cancel').hidden = false;
  $('plan-status').textContent = `Planning ${counted(sounds.length)}…`;
  try {
    const given = await Promise.all(sounds.map(async (file) => ({ source: file.name, bytes: new Uint8Array(await file.arrayBuffer()) })));
    const made = await plan(given, { settings: readSettings(), previews: true, names: planNames, signal: controller.signal });
    if (mine !== generation) return;
    showPlan(made);
    $('plan-status').textContent = `Planned ${counted(made.set.sounds.length)}.`;
  } catch (error) {
    if (mine !== generation) return;
    if (controller.signal.aborted) $('plan-status').textContent = 'Cancelled the plan.';
    else showError(error instanceof Error ? error.message : String(error));
  } finally {
    if (running === controller) running = null;
    $('plan').disabled = false;
    $('plan-cancel').hidden = true;
  }
}

$('plan-files').addEventListener('change', () => {
  addPlanSounds([...$('plan-files').files]);
  $('plan-files').value = '';
});
$('plan-clear').addEventListener('click', () => {
  sounds = [];
  showSounds();
});
$('plan-cancel').addEventListener('click', () => {
  running?.abort();
});
$('plan-form').addEventListener('submit', (event) => {
  event.preventDefault();
  runPlan();
});
