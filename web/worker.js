'use strict';
// The page's worker: it holds the core (WebAssembly) and does every conversion and every file
// run, so that the page never freezes. Messages in: {type, id, ...}; answers carry the same id.

let core = null;        // the module's exports
// Two buffers in the module's memory that a file's pieces pass through in turn: one is read into
// and transformed while the other is being written.
let buffers = [];
const kPiece = 16 << 20;  // bytes of a file read, transformed and written at a time
const kHead = 64 << 10; // bytes looked at to tell a block, armor or something else apart
let cancelled = false;
const kArmorNoBlock = 1;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function heap() {
  return new Uint8Array(core.memory.buffer);
}

// Copies bytes into a fresh allocation in the module's memory; the caller frees it.
function place(bytes) {
  const at = core.kes_alloc(Math.max(bytes.length, 1));
  if (at === 0) throw new Error('noMemory');
  heap().set(bytes, at);
  return at;
}

function withBytes(list, use) {
  const places = list.map(place);
  try {
    return use(...places.flatMap((at, i) => [at, list[i].length]));
  } finally {
    places.forEach((at) => core.kes_free(at));
  }
}

function result() {
  return heap().slice(core.kes_result_data(), core.kes_result_data() + core.kes_result_size());
}

// The milliseconds since the page was opened stand in for the machine's uptime, which a page
// cannot read; like the uptime, the value only makes blocks differ and is not needed to decrypt.
function uptime() {
  return Math.floor(performance.now()) >>> 0;
}

async function start(wasmBase64) {
  const binary = atob(wasmBase64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  const fail = () => { throw new Error('core stopped'); };
  const imports = {
    env: {emscripten_notify_memory_growth: () => {}},
    wasi_snapshot_preview1: new Proxy({}, {get: () => fail}),
  };
  const {instance} = await WebAssembly.instantiate(bytes, imports);
  core = instance.exports;
  if (core._initialize) core._initialize();
  buffers = [core.kes_alloc(kPiece), core.kes_alloc(kPiece)];
  if (buffers.includes(0)) throw new Error('noMemory');
  core.kes_start_masks(crypto.getRandomValues(new Uint32Array(1))[0]);
}

// --- Text ----------------------------------------------------------------------------------------

const textCalls = {
  encryptText({text, key}) {
    withBytes([encoder.encode(text), encoder.encode(key)],
              (t, tn, k, kn) => core.kes_encrypt_text(t, tn, k, kn, uptime()));
    return {armored: decoder.decode(result())};
  },
  decryptText({text, key}) {
    const bytes = [encoder.encode(text), encoder.encode(key)];
    const error = withBytes(bytes, (t, tn, k, kn) => core.kes_decrypt_armored_text(t, tn, k, kn));
    const reply = {error, line: core.kes_inspect_line(), text: decoder.decode(result())};
    reply.wrongKey = error === 0 && typeof core.kes_armored_text_looks_like_wrong_key === 'function' &&
        withBytes(bytes, (t, tn, k, kn) => core.kes_armored_text_looks_like_wrong_key(t, tn, k, kn)) === 1;
    return reply;
  },
  keyBytes({key}) {
    withBytes([encoder.encode(key)], (k, kn) => core.kes_key_bytes(k, kn));
    return {bytes: result()};
  },
  textToBytes({text}) {
    withBytes([encoder.encode(text)], (t, tn) => core.kes_text_to_bytes(t, tn));
    return {bytes: result()};
  },
  resultName({direction, name}) {
    withBytes([encoder.encode(name)], (n, nn) => core.kes_result_name(direction === 'encrypt' ? 1 : 0, n, nn));
    return {name: decoder.decode(result())};
  },
  bytesToText({bytes}) {
    withBytes([bytes], (b, bn) => core.kes_bytes_to_text(b, bn));
    return {text: decoder.decode(result())};
  },
};

// --- Files ---------------------------------------------------------------------------------------

class Cancelled extends Error {}

// Where a result goes: a file the user chose (written in place of the old one only when complete,
// as the browser's writable files do) or, without that, a download: a blob the browser puts
// together from the result's pieces as they come, never one joined buffer here. The pieces go
// through a stream into Response.blob(), which lets the browser keep the blob where it keeps large
// ones: Firefox moves it to a temporary file as it grows (a blob made with new Blob(pieces) stays
// in memory, and its download copies it once more), Chromium to its blob store on disk.
const kDownloadQueue = 32 << 20;  // bytes of pieces that may wait for the browser to take them

class Sink {
  static async open(handle) {
    const sink = new Sink();
    sink.writing = Promise.resolve();
    if (handle) {
      sink.writable = await handle.createWritable({keepExistingData: false});
      return sink;
    }
    sink.taken = null;  // resolved when the browser asks for more
    sink.stream = new ReadableStream({
      start(controller) { sink.controller = controller; },
      pull() {
        if (sink.taken) sink.taken();
        sink.taken = null;
      },
    }, new ByteLengthQueuingStrategy({highWaterMark: kDownloadQueue}));
    sink.blob = new Response(sink.stream).blob();
    sink.blob.catch(() => {});  // seen by close
    return sink;
  }
  // Returns once the previous write is done and this one has started, so that the next piece is
  // read and transformed while this one is written. The bytes may be a view of the module's
  // memory: a writable file copies them when its write starts, which is at once here, since no
  // other write is pending then; a download queues a copy, and waits while its queue is full.
  async write(bytes) {
    if (!this.writable) {
      this.controller.enqueue(bytes.slice());
      if (this.controller.desiredSize <= 0) {
        await new Promise((resolve) => { this.taken = resolve; });
      }
      return;
    }
    await this.writing;
    this.writing = this.writable.write(bytes);
    this.writing.catch(() => {});  // seen by the next write or by close
  }
  async close() {
    if (this.writable) {
      await this.writing;
      await this.writable.close();
      return null;
    }
    this.controller.close();
    const blob = await this.blob;
    return new Blob([blob], {type: 'application/octet-stream'});
  }
  async abort() {
    if (this.writable) {
      await this.writing.catch(() => {});
      await this.writable.abort().catch(() => {});
    } else if (this.controller) {
      this.controller.error(new Error('cancelled'));
      if (this.taken) this.taken();
    }
  }
}

class FileProblem extends Error {
  constructor(code, details = {}) {
    super(code);
    this.code = code;
    this.details = details;
  }
}

// Reads a file as the browser streams it, straight into the two buffers in turn, and hands each
// full piece (the last one may be shorter) to onPiece(at, length), which transforms it in place
// and starts its write. The buffer is filled again only after onPiece has returned for the piece
// after it, and by then the write of this one is done (Sink.write waits for the previous write),
// so each byte is copied once into the module's memory and once out of it by the write.
async function transfer(file, onPiece, progress) {
  const reader = file.stream().getReader();
  let chunk = new Uint8Array(0);  // what is left of the last chunk the stream gave
  let finished = false;
  let done = 0;
  try {
    for (let turn = 0; !finished; turn ^= 1) {
      const at = buffers[turn];
      let fill = 0;
      while (fill < kPiece) {
        if (chunk.length === 0) {
          const next = await reader.read();
          if (next.done) {
            finished = true;
            break;
          }
          chunk = next.value;
          if (cancelled) throw new Cancelled();
        }
        const take = Math.min(chunk.length, kPiece - fill);
        heap().set(take === chunk.length ? chunk : chunk.subarray(0, take), at + fill);
        chunk = chunk.subarray(take);
        fill += take;
      }
      if (cancelled) throw new Cancelled();
      if (fill > 0) {
        await onPiece(at, fill);
        done += fill;
        progress(done);
      }
    }
  } finally {
    if (!finished) reader.cancel().catch(() => {});
  }
  if (cancelled) throw new Cancelled();
}

async function encryptFile(file, key, sink, progress) {
  const encryptor = withBytes([encoder.encode(key)], (k, kn) => core.kes_encryptor_new(k, kn, uptime()));
  try {
    const headerAt = core.kes_encryptor_header(encryptor);
    await sink.write(heap().slice(headerAt, headerAt + 8));
    await transfer(file, async (at, length) => {
      core.kes_encryptor_transform(encryptor, at, length);
      await sink.write(heap().subarray(at, at + length));
    }, progress);
  } finally {
    core.kes_encryptor_delete(encryptor);
  }
}

// The first bytes of a decryption's data, which tell whether the key was likely wrong: data that
// looks like neither text nor a known file type (the judgement of every front end, in the core).
const kJudged = 4096;

class DataHead {
  constructor() {
    this.bytes = new Uint8Array(kJudged);
    this.size = 0;
    this.total = 0;
  }
  add(bytes) {
    const take = Math.min(bytes.length, kJudged - this.size);
    if (take > 0) this.bytes.set(bytes.subarray(0, take), this.size);
    this.size += Math.max(take, 0);
    this.total += bytes.length;
  }
  wrongKey() {
    if (typeof core.kes_looks_like_wrong_key !== 'function') return false;
    const complete = this.total <= kJudged ? 1 : 0;
    return withBytes([this.bytes.subarray(0, this.size)],
                     (at, length) => core.kes_looks_like_wrong_key(at, length, complete)) === 1;
  }
}

// Decrypts through the core's block reader, raw or armored: the header is held back until it is
// checked (unless the user said to decrypt all the same), and the data of each piece comes out
// of the job's own buffer. Returns whether the data looks like a wrong key.
async function decryptFile(file, key, armored, checkHeader, sink, progress) {
  const head = new DataHead();
  const job = withBytes([encoder.encode(key)],
                        (k, kn) => core.kes_block_job_new(k, kn, armored ? 1 : 0, checkHeader ? 1 : 0));
  try {
    const step = async (at, length, finish) => {
      const problem = kBlockProblems[core.kes_block_job_transform(job, at, length, finish ? 1 : 0)];
      if (problem === 'armor') {
        const error = core.kes_block_job_armor_error(job);
        if (error === kArmorNoBlock) throw new FileProblem('noArmor');
        throw new FileProblem('damagedArmor', {error, line: core.kes_block_job_line(job)});
      }
      if (problem !== 'none') throw new FileProblem(problem);
      const size = core.kes_block_job_size(job);
      if (size > 0) {
        const at = core.kes_block_job_data(job);
        const data = heap().subarray(at, at + size);
        head.add(data);
        await sink.write(data);
      }
    };
    await transfer(file, (at, length) => step(at, length, false), progress);
    await step(buffers[0], 0, true);
  } finally {
    core.kes_block_job_delete(job);
  }
  return head.wrongKey();
}

// The core's BlockProblem values, by name.
const kBlockProblems = ['none', 'empty', 'tooShort', 'notABlock', 'armor'];

const kForms = ['empty', 'tooShort', 'block', 'notABlock', 'armored', 'armoredNotABlock', 'damagedArmor',
                'text'];

// What the file to decrypt holds, from its first bytes.
async function inspect(file) {
  const head = new Uint8Array(await file.slice(0, kHead).arrayBuffer());
  heap().set(head, buffers[0]);
  const form = kForms[core.kes_inspect(buffers[0], head.length, file.size <= kHead ? 1 : 0)];
  // What the command layer says to do with it, as asked and as answered Yes to the question.
  const choice = (bits) => ({verdict: ['refuse', 'ask', 'go'][bits & 3], armored: (bits & 4) !== 0,
                             checkHeader: (bits & 8) !== 0});
  return {form, line: core.kes_inspect_line(), error: core.kes_inspect_error(),
          choice: choice(core.kes_decryption_choice(0)), forced: choice(core.kes_decryption_choice(1))};
}

// The run's rate and time left, by the core's estimator (the window's), over all of its files.
let rate = 0;

function startRate() {
  if (rate) core.kes_rate_delete(rate);
  rate = core.kes_rate_new(performance.now());
}

function sampleRate(done, total) {
  core.kes_rate_sample(rate, performance.now(), done);
  const perSecond = core.kes_rate_bytes_per_second(rate);
  const left = core.kes_rate_seconds_left(rate, total - done);
  return {rate: perSecond >= 0 ? perSecond : null, left: left >= 0 ? left : null};
}

// Runs one file that was checked before (armored: it holds armor) and writes the result. Every
// outcome is a value: written (with the blob when it is a download), cancelled or a problem.
// offset: the bytes of the run's files before this one; total: all of the run's bytes.
async function runFile({id, index, direction, file, key, handle, armored, checkHeader, offset, total}) {
  let sink = null;
  let lastReport = 0;
  if (index === 0) startRate();
  const progress = (done) => {
    const now = performance.now();
    if (now - lastReport >= 100 || done === file.size) {
      lastReport = now;
      postMessage({type: 'progress', id, index, done, ...sampleRate(offset + done, total)});
    }
  };
  try {
    sink = await Sink.open(handle);
    let wrongKey = false;
    if (direction === 'encrypt') await encryptFile(file, key, sink, progress);
    else wrongKey = await decryptFile(file, key, armored, checkHeader, sink, progress);
    const blob = await sink.close();
    return {outcome: 'written', blob, wrongKey};
  } catch (error) {
    if (sink) await sink.abort();
    if (error instanceof Cancelled) return {outcome: 'cancelled'};
    if (error instanceof FileProblem) return {outcome: 'problem', code: error.code, ...error.details};
    return {outcome: 'problem', code: 'failed', reason: String(error && error.message || error)};
  }
}

onmessage = async ({data}) => {
  const {type, id} = data;
  try {
    if (type === 'start') {
      await start(data.core);
      postMessage({type: 'started', judgesKeys: typeof core.kes_looks_like_wrong_key === 'function'});
    } else if (type === 'cancel') {
      cancelled = true;
    } else if (type === 'inspect') {
      postMessage({type: 'reply', id, ...(await inspect(data.file))});
    } else if (type === 'file') {
      cancelled = false;
      const outcome = await runFile(data);
      postMessage({type: 'fileDone', id, index: data.index, ...outcome});
    } else if (textCalls[type]) {
      postMessage({type: 'reply', id, ...textCalls[type](data)});
    }
  } catch (error) {
    postMessage({type: 'reply', id, failure: String(error && error.message || error)});
  }
};
