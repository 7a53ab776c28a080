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
  records: (doc) => doc.records,
  entryCount: (doc) => doc.entries,
  index: 'index',
  start: 'start',
  sectors: 'sectors',
  kind: 'kind',
  width: 'width',
  height: 'height',
  setPictures: 'set_pictures',
  pictures: 'pictures',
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

async function compileDescription() {
  const description = yaml.load(fs.readFileSync(path.join(sourceRoot, 'formats/cmp.ksy'), 'utf8'));
  const files = await compiler.compile('javascript', description, null, false);
  const generated = path.join(work, 'generated');
  fs.mkdirSync(generated, { recursive: true });
  for (const [name, code] of Object.entries(files)) fs.writeFileSync(path.join(generated, name), code);
  // The generated module asks for 'kaitai-struct/KaitaiStream'.
  fs.symlinkSync(path.join(modules, 'node_modules'), path.join(generated, 'node_modules'));
  return require(path.join(generated, 'Cmp.js')).Cmp;
}

// Thrown where a tile map names a tile whose bytes the entry does not hold.
class PastTheEntry extends Error {}

// Tile numbers of a map must name tiles whose bytes the entry holds.
function reachTiles(entry, map, poolStart, tileBytes) {
  const top = map.reduce((a, b) => Math.max(a, b), 0);
  if (poolStart + 32 * top + tileBytes > entry.length) throw new PastTheEntry(`tile ${top} lies past the entry`);
}

// What the description says of a loaded entry: its kind, its pictures' size
// (null when it gives none) and count. Reaching each picture's bytes (pixels,
// palette, tile map and tiles) makes the parser read them.
function describeEntry(Cmp, body, raw) {
  const kind = Cmp.Entry.Kind[body.kind].toLowerCase();
  const c = body.content;
  const none = { kind, size: null, pictures: 0 };
  switch (kind) {
    case 'ss':
    case 'scb8': {
      const fits = c.width * c.height <= Capacity && (kind === 'ss' || (c.width > 0 && c.height > 0));
      if (fits) assert.equal(c.pixels.length, c.width * c.height);
      if (kind === 'scb8') assert.equal(c.palette.length, c.colourCount);
      return { kind, size: [c.width, c.height], pictures: fits ? 1 : 0 };
    }
    case 'lz': {
      assert.equal(c.payload.length, c.payloadLength);
      const expanded = lzExpand(raw);
      if (expanded[0] !== 0x53 || expanded[1] !== 0x53) return none;
      const plain = new Cmp.PlainPicture(new KaitaiStream(expanded));
      const fits = plain.width * plain.height <= Capacity - PlainPixelsAt;
      if (fits) assert.equal(plain.pixels.length, plain.width * plain.height);
      return { kind, size: [plain.width, plain.height], pictures: fits ? 1 : 0 };
    }
    case 'seg':
      assert.equal(c.palette.length, 256);
      reachTiles(raw, c.tileMap, c.poolStart, 64);
      return { kind, size: [512, 240], pictures: 1 };
    case 'pac': {
      const set = c.set;
      if (!set.hasSet) return none;
      assert.equal(set.palette.length, 16);
      for (const picture of set.pictures) reachTiles(raw, picture.tileMap, set.base + set.poolOffset, 32);
      return { kind, size: [288, 208], pictures: set.pictureCount, setPictures: set.pictureCount };
    }
    default:
      return none;
  }
}

// The archive's records as the description reads them.
function parseArchive(Cmp, bytes) {
  const archive = new Cmp(new KaitaiStream(bytes));
  const records = [];
  for (let i = 0; i < archive.entryCount; ++i) {
    if (i >= archive.maxEntries) {
      records.push({ index: i, start: 0, sectors: 0, kind: 'empty', size: null, pictures: 0 });
      continue;
    }
    const record = archive.index[i];
    const listed = { index: i, start: record.start, sectors: record.sectors };
    if (record.sectors === 0) {
      records.push({ ...listed, kind: 'empty', size: null, pictures: 0 });
      continue;
    }
    const body = record.body;
    records.push({ ...listed, ...describeEntry(Cmp, body, record._raw__m_body) });
  }
  return records;
}

// The archive's records as `cmp-pack list --json` tells them.
function listArchive(file) {
  const doc = JSON.parse(childProcess.execFileSync(cmpPack, ['list', '--json', file], { maxBuffer: 1 << 30 }));
  const records = ListJson.records(doc).map((r) => {
    const listed = {
      index: r[ListJson.index], start: r[ListJson.start], sectors: r[ListJson.sectors], kind: r[ListJson.kind],
      size: ListJson.width in r ? [r[ListJson.width], r[ListJson.height]] : null,
      pictures: r[ListJson.pictures].length,
    };
    if (ListJson.setPictures in r) listed.setPictures = r[ListJson.setPictures];
    return listed;
  });
  assert.equal(ListJson.entryCount(doc), records.length);
  return records;
}

// Compares one archive. A listed one must fail where the stored bytes end, or
// differ; it is listed by the tools only when it parses (the listing of a set
// claiming 65,535 pictures in every record runs to gigabytes).
function compareArchive(Cmp, name, file) {
  const reason = ReadsPastTheStoredBytes[name];
  if (reason === undefined) {
    assert.deepEqual(parseArchive(Cmp, fs.readFileSync(file)), listArchive(file), name);
    return;
  }
  let parsed;
  try {
    parsed = parseArchive(Cmp, fs.readFileSync(file));
  } catch (e) {
    if (e instanceof KaitaiStream.EOFError || e instanceof PastTheEntry) return;
    throw e;
  }
  assert.notDeepEqual(parsed, listArchive(file), `${name} is listed (${reason}) but the parser reads it as the tools do`);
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

