// formats/cmp.ksy compiled with the Kaitai Struct compiler and its parser held
// to `cmp-pack list --json`: for every archive, the records, their sectors,
// kinds, picture sizes and picture counts must be the same.
//
// Usage: node cmp_ksy_test.js MODULES CMP-PACK SOURCE-ROOT BENCH-CORPUS WORK
//   MODULES       the folder holding node_modules with the pinned compiler and runtime
//   BENCH-CORPUS  the quick bench corpus (a folder with disc/, one/, big/, many/)
//   WORK          a scratch folder, emptied first
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const [modules, cmpPack, sourceRoot, benchCorpus, work] = process.argv.slice(2);
const fromModules = (name) => require(path.join(modules, 'node_modules', name));
const compiler = fromModules('kaitai-struct-compiler');
const yaml = fromModules('js-yaml');
const KaitaiStream = fromModules('kaitai-struct/KaitaiStream');

// The names of `cmp-pack list --json`, read here alone: a renamed field is a
// change of one line.
const ListJson = {
  records: (doc) => doc.archives[0].entries,
  entryCount: (doc) => doc.archives[0].entry_count,
  index: 'index',
  start: 'start_sector',
  sectors: 'sector_count',
  kind: 'kind',
  width: 'width',
  height: 'height',
  setPictures: 'set_picture_count',
  pictures: 'pictures',
  pictureName: 'name',
};

// Archives where the tools read what the stored bytes do not hold, and why.
// The parser must fail on each (or differ from the tools), so that the list
// cannot outlive its reason; every other archive must match.
const ReadsPastTheStoredBytes = {
  'fuzz/corpus/archive/every-record-names-one-set-of-65535.CMP':
    'the set claims 65,535 pictures; their list records lie past the entry, where the tools read zeros',
  'fuzz/corpus/archive/set-claiming-65535-pictures.CMP':
    'the set claims 65,535 pictures; their list records lie past the entry, where the tools read zeros',
  'tests/regressions/archive/seek-past-a-memory-stream':
    'a record starts past the end of the file; the tools load zeros for it',
  'tests/regressions/repack/palette-word-with-bit-15-set':
    'the last entry runs past the end of the file; the tools load zeros for the rest of its sector',
  'entry/fuzz/corpus/lz/literals':
    'the payload expands to 8 bytes, "SS" and six more, shorter than a plain record head; the tools read the rest as zeros',
  'entry/tests/regressions/pac/set-of-40092-pictures':
    "the set's palette, list and pool offsets lie 10 MB past the entry; the tools read zeros there",
  'made/palette-past-the-loaded-sectors':
    "a screen's palette lies past the first 267 sectors of its entry; the file holds it, the tools load 267 sectors and read zeros",
  'made/record-past-the-end':
    'the last record runs past the end of the file; the tools load zeros for its missing sectors',
  'made/entry-count-past-the-file':
    'a file of 100 bytes whose entry count of 30 names records past its end; the tools read them as zeros: empty',
};

const Capacity = 262144; // the pixel buffer, and so the most an expansion writes
const PlainPixelsAt = 518;

// The LZ scheme of docs/format.md, written from its pseudo-code: the expansion
// of the compressed entry `entry` (zeros read past its end), at most Capacity bytes.
function lzExpand(entry) {
  const at = (pos) => (pos < entry.length ? entry[pos] : 0);
  const end = ((at(1) << 16) | (at(2) << 8) | at(3)) + 4;
  const window = new Uint8Array(256);
  const out = [];
  let write = 0xef, read = 4, flags = 0, mask = 0, second = false, saved = 0;
  const put = (v) => { window[write] = v; write = (write + 1) & 255; out.push(v); };
  while (read < end && out.length < Capacity) {
    if (mask === 0) { flags = at(read++); mask = 0x80; }
    if (flags & mask) {
      put(at(read++));
    } else {
      let from = at(read++), length;
      if (second) {
        length = saved + 2;
      } else {
        const lengths = at(read++);
        length = (lengths >> 4) + 2;
        saved = lengths & 15;
      }
      second = !second;
      for (let i = 0; i < length && out.length < Capacity; ++i, from = (from + 1) & 255) put(window[from]);
    }
    mask >>= 1;
  }
  return Uint8Array.from(out);
}

// The places of the description that lack a `doc`: every type, field,
// instance, parameter and enum value has one.
function undocumented(description) {
  const missing = [];
  const check = (where, node) => { if (typeof node.doc !== 'string' || node.doc.trim() === '') missing.push(where); };
  const walkType = (where, type) => {
    check(where, type);
    (type.seq || []).forEach((field) => check(`${where}.${field.id}`, field));
    for (const [id, instance] of Object.entries(type.instances || {})) check(`${where}.${id}`, instance);
    (type.params || []).forEach((param) => check(`${where}(${param.id})`, param));
    for (const [id, values] of Object.entries(type.enums || {})) {
      for (const [value, meaning] of Object.entries(values)) check(`${where}::${id}::${value}`, meaning);
    }
    for (const [id, inner] of Object.entries(type.types || {})) walkType(`${where}.${id}`, inner);
  };
  walkType(description.meta.id, description);
  return missing;
}

async function compileDescription() {
  const description = yaml.load(fs.readFileSync(path.join(sourceRoot, 'formats/cmp.ksy'), 'utf8'));
  assert.deepEqual(undocumented(description), [], 'every part of cmp.ksy has a doc');
  const files = await compiler.compile('javascript', description, null, false);
  const generated = path.join(work, 'generated');
  fs.mkdirSync(generated, { recursive: true });
  for (const [name, code] of Object.entries(files)) fs.writeFileSync(path.join(generated, name), code);
  // The generated module asks for 'kaitai-struct/KaitaiStream'.
  fs.symlinkSync(path.join(modules, 'node_modules'), path.join(generated, 'node_modules'));
  return require(path.join(generated, 'Cmp.js')).Cmp;
}

// A tiled picture's bytes from its tiles in map order, `across` tiles to a
// row, each 8 rows of rowBytes.
function drawTiles(tiles, across, rowBytes) {
  const lineBytes = across * rowBytes;
  const pixels = new Uint8Array(lineBytes * 8 * (tiles.length / across));
  tiles.forEach((tile, t) => {
    assert.equal(tile.rows.length, 8 * rowBytes);
    const at = Math.floor(t / across) * 8 * lineBytes + (t % across) * rowBytes;
    for (let r = 0; r < 8; ++r) pixels.set(tile.rows.subarray(r * rowBytes, (r + 1) * rowBytes), at + r * lineBytes);
  });
  return pixels;
}

const words = (colours) => colours.map((c) => c.word);

// What the description says of a loaded entry: its record (kind, its
// pictures' size, null when it gives none, and count), the palette words it
// gives from entry 0 on (null for none), and a function drawing its
// pictures' bytes, rows from the top. Drawing reads every byte the tools draw
// from: pixels, tile maps and tiles.
function describeEntry(Cmp, body, raw) {
  const kind = Cmp.Entry.Kind[body.kind].toLowerCase();
  const c = body.content;
  const none = { record: { kind, size: null, pictures: 0 }, palette: null, draw: () => [] };
  const single = (picture, size, fits, palette) => ({
    record: { kind, size, pictures: fits ? 1 : 0 },
    palette: fits || kind === 'scb8' ? palette : null,
    draw: () => (fits ? [picture()] : []),
  });
  switch (kind) {
    case 'ss':
      return single(() => c.pixels, [c.width, c.height], c.width * c.height <= Capacity, words(c.palette));
    case 'scb8': {
      const fits = c.width * c.height <= Capacity && c.width > 0 && c.height > 0;
      return single(() => c.pixels, [c.width, c.height], fits, words(c.palette).slice(0, 256));
    }
    case 'lz': {
      assert.equal(c.payload.length, c.payloadLength);
      const expanded = lzExpand(raw);
      if (expanded[0] !== 0x53 || expanded[1] !== 0x53) return none;
      const plain = new Cmp.PlainPicture(new KaitaiStream(expanded));
      const fits = plain.width * plain.height <= Capacity - PlainPixelsAt;
      return single(() => plain.pixels, [plain.width, plain.height], fits, words(plain.palette));
    }
    case 'seg':
      return single(() => drawTiles(c.tiles, 64, 8), [512, 240], true, words(c.palette));
    case 'pac': {
      const set = c.set;
      if (!set.hasSet) return none;
      return {
        record: { kind, size: [288, 208], pictures: set.pictureCount, setPictures: set.pictureCount },
        palette: words(set.palette),
        draw: () => set.pictures.map((picture) => drawTiles(picture.tiles, 36, 4)),
      };
    }
    default:
      return none;
  }
}

// The archive as the description reads it: its records, and a function
// giving every picture in order, each with the palette it is written with
// (the current palette, carried over from entry to entry) and its bytes.
function parseArchive(Cmp, bytes) {
  const archive = new Cmp(new KaitaiStream(bytes));
  const records = [], entries = [];
  for (let i = 0; i < archive.entryCount; ++i) {
    const record = i < archive.maxEntries ? archive.index[i] : { start: 0, sectors: 0 };
    const listed = { index: i, start: record.start, sectors: record.sectors };
    if (record.sectors === 0) {
      records.push({ ...listed, kind: 'empty', size: null, pictures: 0 });
      continue;
    }
    const entry = describeEntry(Cmp, record.body, record._raw__m_body);
    records.push({ ...listed, ...entry.record });
    entries.push(entry);
  }
  const pictures = () => {
    const palette = new Array(256).fill(0), drawn = [];
    for (const entry of entries) {
      if (entry.palette !== null) entry.palette.forEach((word, i) => { palette[i] = word; });
      const colours = entry.record.kind === 'pac' ? 16 : 256;
      for (const pixels of entry.draw()) drawn.push({ palette: palette.slice(0, colours), pixels });
    }
    return drawn;
  };
  for (const entry of entries) entry.draw(); // every picture's bytes must be there
  return { records, pictures };
}

// The archive as `cmp-pack list --json` tells it: its records, and the names
// of its pictures in order.
function listArchive(file) {
  const doc = JSON.parse(childProcess.execFileSync(cmpPack, ['list', '--json', file], { maxBuffer: 1 << 30 }));
  const names = [];
  const records = ListJson.records(doc).map((r) => {
    const listed = {
      index: r[ListJson.index], start: r[ListJson.start], sectors: r[ListJson.sectors], kind: r[ListJson.kind],
      size: ListJson.width in r ? [r[ListJson.width], r[ListJson.height]] : null,
      pictures: r[ListJson.pictures].length,
    };
    if (ListJson.setPictures in r) listed.setPictures = r[ListJson.setPictures];
    for (const picture of r[ListJson.pictures]) names.push(picture[ListJson.pictureName]);
    return listed;
  });
  assert.equal(ListJson.entryCount(doc), records.length);
  return { records, names };
}

// A BMP file that cmp-pack writes: its palette as words of 15 bits (each
// component was the word's times 8) and its rows from the top, pads dropped.
function readBmp(bytes) {
  const pixelsAt = bytes.readUInt32LE(10), width = bytes.readInt32LE(18), height = bytes.readInt32LE(22);
  const bits = bytes.readUInt16LE(28), rowBytes = Math.ceil((width * bits) / 8), stride = (rowBytes + 3) & ~3;
  const palette = [];
  for (let at = 54; at < pixelsAt; at += 4) {
    const [blue, green, red] = bytes.subarray(at, at + 3);
    palette.push((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
  }
  const pixels = new Uint8Array(rowBytes * Math.abs(height));
  for (let y = 0; y < Math.abs(height); ++y) {
    const from = pixelsAt + stride * (height > 0 ? height - 1 - y : y);
    pixels.set(bytes.subarray(from, from + rowBytes), y * rowBytes);
  }
  return { palette, pixels };
}

// Pictures are compared byte for byte where an archive gives at most this
// many (the bench corpus's large archives give thousands).
const MostPicturesCompared = 64;

// The pictures `cmp-pack extract` writes of the archive are the ones the
// description draws: palette (bit 15 aside, which no file keeps) and pixels.
function comparePictures(parsed, names, file, name) {
  const folder = path.join(work, 'extracted');
  fs.rmSync(folder, { recursive: true, force: true });
  run('extract', '-q', '-o', folder, file);
  const drawn = parsed.pictures();
  assert.equal(drawn.length, names.length);
  drawn.forEach((picture, i) => {
    const written = readBmp(fs.readFileSync(path.join(folder, `${names[i]}.BMP`)));
    assert.deepEqual(written.palette, picture.palette.map((word) => word & 0x7fff), `${names[i]}: palette`);
    assert.ok(Buffer.from(written.pixels).equals(Buffer.from(picture.pixels)), `${names[i]}: pixels`);
  });
}

// Compares one archive. A listed one must fail where the stored bytes end, or
// differ; it is listed by the tools only when it parses (the listing of a set
// claiming 65,535 pictures in every record runs to gigabytes).
function compareArchive(Cmp, name, original) {
  // Listed and extracted under one name ending in .CMP, which extract asks for.
  const file = path.join(work, 'SUBJECT.CMP');
  fs.copyFileSync(original, file);
  const reason = ReadsPastTheStoredBytes[name];
  if (reason === undefined) {
    const parsed = parseArchive(Cmp, fs.readFileSync(file)), listed = listArchive(file);
    assert.deepEqual(parsed.records, listed.records, name);
    if (listed.names.length <= MostPicturesCompared) comparePictures(parsed, listed.names, file, name);
    return;
  }
  let parsed;
  try {
    parsed = parseArchive(Cmp, fs.readFileSync(file));
  } catch (e) {
    if (e instanceof KaitaiStream.EOFError) return;
    throw e;
  }
  assert.notDeepEqual(parsed.records, listArchive(file).records,
    `${name} is listed (${reason}) but the parser reads it as the tools do`);
}

const sectors = (count) => count * 2048;

// The archive `bytes` with its records replaced by `records` ([start, sectors]).
function withRecords(bytes, records) {
  const out = Buffer.from(bytes);
  out.writeUInt16BE(records.length, 8);
  records.forEach(([start, length], i) => {
    out.writeUInt16BE(start, 16 + 4 * i);
    out.writeUInt16BE(length, 18 + 4 * i);
  });
  return out;
}

function readRecords(bytes) {
  const count = bytes.readUInt16BE(8);
  return Array.from({ length: count }, (_, i) => [bytes.readUInt16BE(16 + 4 * i), bytes.readUInt16BE(18 + 4 * i)]);
}

// Archives laid out by hand from a sample: records sharing sectors, gaps,
// trailing bytes, an entry longer than the tools load, records past the head.
function madeArchives(sample) {
  const records = readRecords(sample);
  const made = {};
  made['made/records-sharing-sectors'] = withRecords(sample, [...records, ...records.slice(0, 3), records[0]]);
  const gapped = [sample.subarray(0, sectors(6))];
  const moved = records.map(([start, length]) => {
    if (length === 0) return [start, length];
    const at = gapped.reduce((n, b) => n + b.length, 0) / 2048 + 3;
    gapped.push(Buffer.alloc(sectors(3), 0xa5), sample.subarray(sectors(start), sectors(start + length)));
    return [at, length];
  });
  made['made/gaps-between-entries'] = withRecords(Buffer.concat(gapped), moved);
  made['made/trailing-bytes'] = Buffer.concat([sample, Buffer.from('bytes after the last sector')]);
  // The plain picture stretched over 300 sectors: the tools load 267.
  const [plainStart, plainLength] = records[0];
  const long = Buffer.concat([sample, Buffer.alloc(sectors(300 - plainLength))]);
  made['made/entry-longer-than-loaded'] = withRecords(long, [[plainStart, 300], ...records.slice(1)]);
  // 3,070 records in a full head: the last two lie past it and read as empty.
  const full = Buffer.from(sample);
  full.writeUInt16BE(3070, 8);
  for (let i = records.length; i < 3068; ++i) full.writeUInt32BE(full.readUInt32BE(16 + 4 * (i % records.length)), 16 + 4 * i);
  made['made/records-past-the-head'] = full;
  // The screen's palette moved past its first 267 sectors, where the file holds it.
  const [segStart, segLength] = records[2];
  const segAt = sectors(segStart), palette = segAt + 16 + sample.readUIntBE(segAt + 65, 3);
  const far = Buffer.concat([sample, Buffer.alloc(sectors(segStart + 300) - sample.length)]);
  sample.copy(far, segAt + sectors(267), palette, palette + 512);
  far.writeUIntBE(sectors(267) - 16, segAt + 65, 3);
  made['made/palette-past-the-loaded-sectors'] = withRecords(far, records.map((r, i) => (i === 2 ? [segStart, 300] : r)));
  assert.ok(segLength < 267);
  made['made/record-past-the-end'] = sample.subarray(0, sample.length - 1);
  const cut = Buffer.alloc(100);
  cut.write('CMP', 0);
  cut.writeUInt16BE(30, 8);
  made['made/entry-count-past-the-file'] = cut;
  return made;
}

function run(...args) {
  childProcess.execFileSync(cmpPack, args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
}

// An archive of every kind made by `cmp-pack build` from the sample's
// pictures, with raw entries for the kinds the tools pass over.
function builtArchive(samplePath) {
  run('extract', '-q', '-o', 'pictures', samplePath);
  const picture = (code) => path.join('pictures', `SAMP${code}.BMP`);
  fs.writeFileSync(path.join(work, 'scb7'), Buffer.from('SCB7 an SCB entry of another kind'));
  fs.writeFileSync(path.join(work, 'unknown'), Buffer.from([0, 3, 0, 0]));
  run('build', 'BUILT.CMP', `ss:${picture('0000')}`, `lz:${picture('0001')}`, `seg:${picture('0002')}`,
    `pac:${picture('0300')},${picture('0301')},${picture('0302')}`, `scb8:${picture('0004')}`, 'raw:scb7',
    'raw:unknown', 'empty', `lz:${picture('0000')}`);
  return path.join(work, 'BUILT.CMP');
}

// The entry fixtures of the fuzz corpus and the regressions, each built into
// an archive of its own as a raw entry: name, archive.
function fixtureArchives() {
  const archives = [];
  for (const folder of ['fuzz/corpus/lz', 'fuzz/corpus/pac', 'fuzz/corpus/seg', 'fuzz/corpus/scb8',
    'tests/regressions/pac', 'tests/regressions/pack']) {
    for (const name of fs.readdirSync(path.join(sourceRoot, folder)).sort()) {
      const file = path.join(work, `${folder.replaceAll('/', '-')}-${name}.CMP`);
      run('build', file, `raw:${path.join(sourceRoot, folder, name)}`);
      archives.push([`entry/${folder}/${name}`, file]);
    }
  }
  return archives;
}

function archivesUnder(root, folder) {
  const found = [];
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const file = path.join(dir, name);
      if (fs.statSync(file).isDirectory()) walk(file);
      else if (fs.readFileSync(file).subarray(0, 3).toString('latin1') === 'CMP') found.push(file);
    }
  };
  walk(path.join(root, folder));
  return found;
}

test('cmp.ksy reads every archive as cmp-pack list --json does', async (t) => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  const Cmp = await compileDescription();
  const compared = new Set();
  const compare = (name, file) => {
    compared.add(name);
    return t.test(name, () => compareArchive(Cmp, name, file));
  };

  for (const folder of ['fuzz/corpus', 'tests/regressions']) {
    for (const file of archivesUnder(sourceRoot, folder)) await compare(path.relative(sourceRoot, file), file);
  }
  // Archives of the same bytes are compared once (the corpus's many/ holds 1,000 alike).
  const seen = new Set();
  for (const file of archivesUnder(benchCorpus, '.')) {
    const digest = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    if (seen.has(digest)) continue;
    seen.add(digest);
    await compare(`bench/${path.relative(benchCorpus, file)}`, file);
  }
  const samplePath = path.join(work, 'SAMPLE.CMP');
  run('sample', samplePath);
  await compare('made/sample', samplePath);
  await compare('made/built', builtArchive(samplePath));
  for (const [name, file] of fixtureArchives()) await compare(name, file);
  for (const [name, bytes] of Object.entries(madeArchives(fs.readFileSync(samplePath)))) {
    const file = path.join(work, `${name.replace('made/', '')}.CMP`);
    fs.writeFileSync(file, bytes);
    await compare(name, file);
  }
  await t.test('every archive listed as read past its bytes is among them', () => {
    assert.deepEqual(Object.keys(ReadsPastTheStoredBytes).filter((name) => !compared.has(name)), []);
  });
});

