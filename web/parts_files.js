// The worker's files, appended to the module's script ahead of worker.js.
//
// The archive the user gave is a node that reads the File (or Blob) when
// the core reads it. The files the core writes are lists of parts: a long
// run that the run copies from the archive stays a slice of the File, and
// what it writes itself (the header, the ID table, the heads it changed)
// is held as bytes, as are short runs (see ZKR_SLICE_MIN). The result
// leaves as a Blob of those parts, in order: for an archive of large
// records the browser keeps one copy of its data, the file on the disk.

// Each read of a Blob costs a round trip to where the browser keeps it, a
// good part of a millisecond, so reads go ahead in large slices: one slice
// is all the memory they hold. Where a slice was mostly skipped, as by the
// heads of large records, the next reads take only what they ask for, and
// the start of each is kept: that is what the check reads there again,
// through the result's slices. So the data of large records is not read.
var ZKR_SLICE = 8 * 1024 * 1024;
// A slice of which less than this share was asked for, in asks this far
// apart on average, was mostly skipped: reading on past a gap that long
// takes longer than a read of its own.
var ZKR_SPARSE = 1 / 8;
var ZKR_SPARSE_STRIDE = 128 * 1024;
// zkrinfo's check reads 4 KiB at the head of each record longer than that;
// the head it reads is the archive's own, or 4 bytes shorter.
var ZKR_KEPT = 4096 + 64;
// The module's errno values (its C library's), which its script has no
// names for.
var ZKR_EINVAL = 28, ZKR_EIO = 29, ZKR_ENODEV = 43;
var zkrReadAhead = {blob: null, start: 0, bytes: null, asked: 0, asks: 0};
var zkrSparse = false;
var zkrKept = [];  // {blob, start, bytes}, by start

function zkrReadSlice(blob, from, stop) {
  var bytes = null;
  try {
    bytes = new Uint8Array(
        WORKERFS.reader.readAsArrayBuffer(blob.slice(from, stop)));
  } catch (e) {
    // Chromium refuses to read a File that changed on the disk since it
    // was picked: the core hears of a failed read.
  }
  if (!bytes || bytes.length !== stop - from)
    throw new FS.ErrnoError(ZKR_EIO);
  zkrNudgeCollector(bytes.length);
  return bytes;
}

// The kept start that holds `length` bytes from `from`, or null.
function zkrKeptAt(blob, from, length) {
  var low = 0, high = zkrKept.length;
  while (low < high) {
    var middle = (low + high) >> 1;
    if (zkrKept[middle].start <= from) low = middle + 1;
    else high = middle;
  }
  var kept = zkrKept[low - 1];
  return kept && kept.blob === blob &&
      from + length <= kept.start + kept.bytes.length ? kept : null;
}

function zkrKeep(blob, start, bytes) {
  var kept = {blob: blob, start: start, bytes: bytes.slice(0, ZKR_KEPT)};
  var last = zkrKept[zkrKept.length - 1];
  if (!last || last.start < start) {
    zkrKept.push(kept);
    return;
  }
  var at = 0;
  while (at < zkrKept.length && zkrKept[at].start < start) ++at;
  if (at < zkrKept.length && zkrKept[at].start === start) zkrKept[at] = kept;
  else zkrKept.splice(at, 0, kept);
}

// Copies `length` bytes of `blob` from `position` to `into` at `at`.
// `behind`: the bytes lie behind those the core reads now.
function zkrReadBlob(blob, position, length, into, at, behind) {
  var done = 0;
  while (done < length) {
    var from = position + done;
    var ahead = zkrReadAhead;
    var aheadEnd = ahead.bytes ? ahead.start + ahead.bytes.length : 0;
    if (ahead.blob !== blob || from < ahead.start || from >= aheadEnd) {
      var kept = zkrKeptAt(blob, from, length - done);
      if (kept) {
        into.set(kept.bytes.subarray(from - kept.start, from - kept.start + length - done),
                 at + done);
        return;
      }
      // A run the worker holds after the core has read past it is read on
      // its own, and leaves the slice to the reads ahead.
      if (behind) {
        into.set(zkrReadSlice(blob, from, from + length - done), at + done);
        return;
      }
      if (ahead.blob !== blob || from <= aheadEnd) zkrSparse = false;
      else if (ahead.blob === blob && ahead.bytes.length >= ZKR_SLICE)
        zkrSparse = ahead.asked < ahead.bytes.length * ZKR_SPARSE &&
                    ahead.bytes.length > ahead.asks * ZKR_SPARSE_STRIDE;
      var stop = Math.min(blob.size,
                          from + Math.max(zkrSparse ? 0 : ZKR_SLICE, length - done));
      var bytes = zkrReadSlice(blob, from, stop);
      if (zkrSparse) zkrKeep(blob, from, bytes);
      ahead = zkrReadAhead = {blob: blob, start: from, bytes: bytes, asked: 0, asks: 0};
    }
    var skip = from - ahead.start;
    var count = Math.min(length - done, ahead.bytes.length - skip);
    into.set(ahead.bytes.subarray(skip, skip + count), at + done);
    ahead.asked += count;
    if (done === 0) ++ahead.asks;
    done += count;
  }
}

// The slices read are the browser's memory, which its collector frees
// only once its marking has run, and the marking runs as the script
// allocates. A conversion's script allocates next to nothing, so the
// slices of a large archive would pile up (half a gibibyte for one of
// 1.2 GiB); short-lived objects in step with the bytes read keep it
// running, at about a percent of the time.
var zkrNudgeSink = 0;
function zkrNudgeCollector(bytesRead) {
  var objects = [];
  for (var i = bytesRead >> 10; i > 0; --i) objects.push({i: i});
  zkrNudgeSink += objects.length;
}

function zkrForgetReadAhead() {
  zkrReadAhead = {blob: null, start: 0, bytes: null, asked: 0, asks: 0};
  zkrSparse = false;
  zkrKept = [];
  zkrSealedRead = {arena: null, bytes: null};
}

// The user's archive: the worker file system's own node, which the job's
// folder can rename and unlink like any other, read through the read-ahead.
function zkrPlaceBlob(folder, name, blob) {
  var parent = FS.lookupPath(folder).node;
  var node = WORKERFS.createNode(parent, name, WORKERFS.FILE_MODE, 0, blob,
                                 new Date());
  node.stream_ops = zkrBlobStreamOps;
  parent.contents[name] = node;
}

var zkrBlobStreamOps = Object.assign({}, WORKERFS.stream_ops, {
  read: function(stream, buffer, offset, length, position) {
    var node = stream.node;
    var count = Math.max(0, Math.min(length, node.size - position));
    if (count > 0) zkrReadBlob(node.contents, position, count, buffer, offset);
    return count;
  }
});

// A file of parts: `parts` in file order, none overlapping, each
//   {at, length, blob, from}    `length` bytes of `blob` from `from`, or
//   {at, length, arena, off}    `length` bytes held in `arena` from `off`.
// What no part covers reads as zeros, as a file's holes do. Held bytes go
// into arenas of a mebibyte, filled front to back and never changed once
// written, so a part can be cut or shared without a copy.
//
// Where every run is held (Firefox), an arena is {bytes, used} while it
// fills and, once full, a Blob of its own, {bytes: null, used, blob}: the
// result takes those Blobs as they are, where the worker's heap and the
// result's Blob held each byte twice (1.2 GiB of small records took 3.7
// GB while converting, 1.9 GB so). Chromium reads bytes back from such a
// Blob at the cost of twice as many in its own process until the worker
// goes, and the check reads them all: there, arenas stay in the heap.
var ZKR_ARENA = 1024 * 1024;
var zkrArenaSize = ZKR_ARENA;
var zkrArena = {bytes: new Uint8Array(0), used: 0};
var zkrSealing = false;

function zkrNewArena(length) {
  if (zkrArena.used > 0 && zkrSealing) zkrSeal(zkrArena);
  zkrArena = {bytes: new Uint8Array(Math.max(zkrArenaSize, length)), used: 0};
}

function zkrSeal(arena) {
  arena.blob = new Blob([arena.bytes.subarray(0, arena.used)]);
  arena.bytes = null;
}

function zkrHold(source, start, length) {
  if (zkrArena.bytes.length - zkrArena.used < length) zkrNewArena(length);
  var off = zkrArena.used;
  zkrArena.bytes.set(source.subarray(start, start + length), off);
  zkrArena.used += length;
  return off;
}

// An arena in a Blob is read whole, once for all the reads inside it: each
// read of a Blob is a round trip, and a slice of it another Blob.
var zkrSealedRead = {arena: null, bytes: null};

function zkrReadHeld(arena, off, count, into, at) {
  var bytes = arena.bytes;
  if (!bytes) {
    if (zkrSealedRead.arena !== arena) {
      var read = null;
      try {
        read = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(arena.blob));
      } catch (e) {
        // the core hears of a failed read
      }
      if (!read || read.length !== arena.used) throw new FS.ErrnoError(ZKR_EIO);
      zkrNudgeCollector(read.length);
      zkrSealedRead = {arena: arena, bytes: read};
    }
    bytes = zkrSealedRead.bytes;
  }
  into.set(bytes.subarray(off, off + count), at);
}

function zkrEnd(part) { return part.at + part.length; }

// Each slice costs the browser a registration of its own: a few hundred
// microseconds, and tens of kilobytes until the Blob of the result is
// made, some ten of them for as long as it lives. So a run of the archive
// shorter than this is held as bytes: an archive of small records whose
// heads the run changes (format code 100) often is held about whole, once
// in the worker and once in the Blob, rather than as a hundred thousand
// slices, which would take more memory and minutes.
var ZKR_SLICE_MIN = 256 * 1024;
var zkrSliceMin = ZKR_SLICE_MIN;

// `sliceMin`, given only by the tests, is another minimum, so that a small
// archive's short runs also become slices; `arenaSize`, another size of an
// arena, small enough that a small archive's held bytes become Blobs, which
// they then do in Chromium too.
function zkrStartJob(sliceMin, arenaSize) {
  zkrSliceMin = !zkrSlicesAreSafe() ? Infinity
      : sliceMin !== undefined ? sliceMin : ZKR_SLICE_MIN;
  zkrArenaSize = arenaSize || ZKR_ARENA;
  zkrSealing = !zkrSlicesAreSafe() || !!arenaSize;
}

// A slice is safe where the browser refuses to read a File that has changed
// on the disk since it was picked, as Chromium does. Firefox reads what the
// file holds now, which would make the download a mixture of two files:
// there, and wherever it is not known, every run is held as bytes.
function zkrSlicesAreSafe() {
  return typeof navigator !== 'undefined' && !!navigator.userAgentData &&
         navigator.userAgentData.brands.some(function(brand) {
           return brand.brand === 'Chromium';
         });
}

// Holds the slice `parts[index]` as bytes if it is short. Its bytes are
// most likely still in the read-ahead: the core read the heads around them.
function zkrSettle(parts, index) {
  var part = parts[index];
  if (!part || !part.blob || part.length >= zkrSliceMin) return;
  // A long run, held where slices are not safe, keeps the bytes read.
  if (part.length >= zkrArenaSize) {
    var arena = {bytes: zkrReadSlice(part.blob, part.from, part.from + part.length),
                 used: part.length};
    if (zkrSealing) zkrSeal(arena);
    parts[index] = {at: part.at, length: part.length, arena: arena, off: 0};
    return;
  }
  if (zkrArena.bytes.length - zkrArena.used < part.length) zkrNewArena(part.length);
  var off = zkrArena.used;
  zkrReadBlob(part.blob, part.from, part.length, zkrArena.bytes, off, true);
  zkrArena.used += part.length;
  parts[index] = {at: part.at, length: part.length, arena: zkrArena, off: off};
}

// The part from `skip` bytes into `part`, `length` long.
function zkrCut(part, skip, length) {
  if (part.blob)
    return {at: part.at + skip, length: length, blob: part.blob,
            from: part.from + skip};
  return {at: part.at + skip, length: length, arena: part.arena,
          off: part.off + skip};
}

// The index of the first part that ends after `position`.
function zkrFirstPartAfter(parts, position) {
  var low = 0, high = parts.length;
  while (low < high) {
    var middle = (low + high) >> 1;
    if (zkrEnd(parts[middle]) <= position) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Whether `next` goes on where `part` ends, in the file and in what it
// holds, so that the two can be one.
function zkrContinues(part, next) {
  if (zkrEnd(part) !== next.at) return false;
  if (part.blob) return part.blob === next.blob &&
                        part.from + part.length === next.from;
  return part.arena === next.arena && part.off + part.length === next.off;
}

// Puts `part` in the file over whatever was there.
function zkrPut(node, part) {
  var parts = node.zkrParts;
  var end = zkrEnd(part);
  var first = zkrFirstPartAfter(parts, part.at);
  var last = first;
  var pieces = [];
  if (first < parts.length && parts[first].at < part.at)
    pieces.push(zkrCut(parts[first], 0, part.at - parts[first].at));
  pieces.push(part);
  while (last < parts.length && parts[last].at < end) ++last;
  if (last > first && zkrEnd(parts[last - 1]) > end) {
    var tail = parts[last - 1];
    pieces.push(zkrCut(tail, end - tail.at, zkrEnd(tail) - end));
  }
  // One part for what goes on from the part before: a file written front
  // to back stays a short list.
  if (first > 0 && zkrContinues(parts[first - 1], pieces[0])) {
    --first;
    var merged = zkrCut(parts[first], 0, parts[first].length + pieces[0].length);
    pieces[0] = merged;
  }
  if (last === parts.length && first === parts.length) parts.push.apply(parts, pieces);
  else parts.splice.apply(parts, [first, last - first].concat(pieces));
  node.usedBytes = Math.max(node.usedBytes, end);
  node.timestamp = Date.now();
}

// Copies what the file holds from `position` on into `into` at `at`.
function zkrReadParts(node, position, length, into, at) {
  var parts = node.zkrParts;
  var end = position + length;
  into.fill(0, at, at + length);
  for (var i = zkrFirstPartAfter(parts, position);
       i < parts.length && parts[i].at < end; ++i) {
    var part = parts[i];
    var start = Math.max(position, part.at);
    var count = Math.min(end, zkrEnd(part)) - start;
    var skip = start - part.at;
    if (part.blob) {
      zkrReadBlob(part.blob, part.from + skip, count, into, at + start - position);
    } else {
      zkrReadHeld(part.arena, part.off + skip, count, into, at + start - position);
    }
  }
}

// A slice of the archive at `at`. The head the run wrote just before it is
// often the archive's own, unchanged (a record of format code 110): then
// the slice takes it in too, and the file stays one part where the
// archive's bytes run on.
function zkrPutSlice(node, at, blob, from, length) {
  var parts = node.zkrParts;
  var before = parts.length > 0 ? parts[parts.length - 1] : null;
  var ahead = zkrReadAhead;
  if (before && !before.blob && before.arena.bytes && zkrEnd(before) === at &&
      ahead.blob === blob &&
      from - before.length >= ahead.start &&
      from <= ahead.start + ahead.bytes.length) {
    var same = 0;
    var archive = ahead.bytes;
    var base = from - ahead.start;
    while (same < before.length &&
           archive[base - 1 - same] ===
               before.arena.bytes[before.off + before.length - 1 - same])
      ++same;
    if (same === before.length) {
      parts.pop();
      at -= same;
      from -= same;
      length += same;
    }
  }
  // A run that a head of the run's own ended is done growing.
  if (parts.length > 0 && !parts[parts.length - 1].blob)
    zkrSettle(parts, parts.length - 2);
  zkrPut(node, {at: at, length: length, blob: blob, from: from});
}

function zkrTruncate(node, size) {
  var parts = node.zkrParts;
  var keep = zkrFirstPartAfter(parts, size);
  if (keep < parts.length && parts[keep].at < size) {
    parts[keep] = zkrCut(parts[keep], 0, size - parts[keep].at);
    ++keep;
  }
  parts.length = keep;
  node.usedBytes = size;
  node.timestamp = Date.now();
}

function zkrIsPartsFile(node) { return node.zkrParts !== undefined; }

// Every file the core creates in the module's memory is a file of parts.
function zkrUsePartsFiles() {
  var createNode = MEMFS.createNode;
  MEMFS.createNode = function(parent, name, mode, dev) {
    var node = createNode(parent, name, mode, dev);
    if (FS.isFile(node.mode)) {
      node.zkrParts = [];
      node.contents = null;
      node.stream_ops = zkrPartsStreamOps;
    }
    return node;
  };
  MEMFS.resizeFileStorage = function(node, size) {
    if (zkrIsPartsFile(node)) zkrTruncate(node, size);
  };
}

var zkrPartsStreamOps = {
  llseek: function(stream, offset, whence) {
    var position = offset;
    if (whence === 1) position += stream.position;         // SEEK_CUR
    else if (whence === 2) position += stream.node.usedBytes;  // SEEK_END
    if (position < 0) throw new FS.ErrnoError(ZKR_EINVAL);
    return position;
  },
  read: function(stream, buffer, offset, length, position) {
    var count = Math.max(0, Math.min(length, stream.node.usedBytes - position));
    if (count > 0) zkrReadParts(stream.node, position, count, buffer, offset);
    return count;
  },
  write: function(stream, buffer, offset, length, position) {
    if (length === 0) return 0;
    var node = stream.node;
    var before = node.zkrParts.length > 0 ? node.zkrParts[node.zkrParts.length - 1] : null;
    // Appended bytes go on in the arena of the part they follow, where it
    // has room: such a part just grows.
    if (before && !before.blob && zkrEnd(before) === position &&
        before.arena === zkrArena &&
        before.off + before.length === zkrArena.used &&
        zkrArena.bytes.length - zkrArena.used >= length) {
      zkrHold(buffer, offset, length);
      before.length += length;
      node.usedBytes = Math.max(node.usedBytes, position + length);
      node.timestamp = Date.now();
      return length;
    }
    var off = zkrHold(buffer, offset, length);
    zkrPut(node, {at: position, length: length, arena: zkrArena, off: off});
    return length;
  },
  allocate: function(stream, offset, length) {
    stream.node.usedBytes = Math.max(stream.node.usedBytes, offset + length);
  },
  mmap: function() { throw new FS.ErrnoError(ZKR_ENODEV); },
  msync: function() { throw new FS.ErrnoError(ZKR_ENODEV); }
};

// copy_file_range for the module (web/compat/missing_calls.cpp): the bytes
// copied, or -1 when these are not two files it can copy between. A copy
// reads nothing: the target takes the source's parts.
function zkrCopyBetween(fdIn, inAt, fdOut, outAt, count) {
  var from = FS.getStream(fdIn);
  var to = FS.getStream(fdOut);
  if (!from || !to || !zkrIsPartsFile(to.node) || from.node === to.node)
    return -1;
  var node = from.node;
  if (node.stream_ops === zkrBlobStreamOps) {
    count = Math.max(0, Math.min(count, node.size - inAt));
    if (count > 0) zkrPutSlice(to.node, outAt, node.contents, inAt, count);
    return count;
  }
  if (!zkrIsPartsFile(node)) return -1;
  count = Math.max(0, Math.min(count, node.usedBytes - inAt));
  var parts = node.zkrParts;
  var end = inAt + count;
  for (var i = zkrFirstPartAfter(parts, inAt); i < parts.length && parts[i].at < end; ++i) {
    var part = parts[i];
    var start = Math.max(inAt, part.at);
    var piece = zkrCut(part, start - part.at, Math.min(end, zkrEnd(part)) - start);
    piece.at = outAt + (start - inAt);
    zkrPut(to.node, piece);
  }
  to.node.usedBytes = Math.max(to.node.usedBytes, outAt + count);
  return count;
}

// The file at `path` as a Blob of its parts, in order: slices of the
// archives they came from, the Blobs of held bytes, the last arena's too,
// and held bytes that stayed in the heap. Parts that go on in the same Blob
// are one slice, or the Blob itself, and held bytes that follow each other
// one piece: the browser's cost is by the piece.
var ZKR_PIECE = 4 * 1024 * 1024;
function zkrTakeFile(path) {
  var node = FS.lookupPath(path).node;
  var parts = node.zkrParts;
  for (var i = 0; i < parts.length; ++i)
    zkrSettle(parts, i);  // the runs no head of the run's own ended
  if (zkrSealing && zkrArena.used > 0) {
    zkrSeal(zkrArena);
    zkrArena = {bytes: new Uint8Array(0), used: 0};
  }
  var pieces = [];
  var run = null;  // {blob, from, length}: the slice that may go on
  var held = [];
  var heldLength = 0;
  function endRun() {
    if (run) {
      pieces.push(run.from === 0 && run.length === run.blob.size ? run.blob
                  : run.blob.slice(run.from, run.from + run.length));
    }
    run = null;
  }
  function endHeld() {
    if (held.length === 1) {
      pieces.push(held[0]);
    } else if (held.length > 1) {
      var joined = new Uint8Array(heldLength);
      for (var k = 0, at = 0; k < held.length; at += held[k].length, ++k)
        joined.set(held[k], at);
      pieces.push(joined);
    }
    held = [];
    heldLength = 0;
  }
  function slice(blob, from, length) {
    endHeld();
    if (run && run.blob === blob && run.from + run.length === from) {
      run.length += length;
      return;
    }
    endRun();
    run = {blob: blob, from: from, length: length};
  }
  function hold(bytes) {
    endRun();
    if (heldLength + bytes.length > ZKR_PIECE) endHeld();
    held.push(bytes);
    heldLength += bytes.length;
  }
  var at = 0;
  for (var j = 0; j < parts.length; ++j) {
    var part = parts[j];
    if (part.at > at) hold(new Uint8Array(part.at - at));
    if (part.blob) slice(part.blob, part.from, part.length);
    else if (part.arena.blob) slice(part.arena.blob, part.off, part.length);
    else hold(part.arena.bytes.subarray(part.off, part.off + part.length));
    at = zkrEnd(part);
  }
  if (node.usedBytes > at) hold(new Uint8Array(node.usedBytes - at));
  endRun();
  endHeld();
  return new Blob(pieces, {type: 'application/octet-stream'});
}
