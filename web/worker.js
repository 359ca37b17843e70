// The worker's side of the page, appended to the module's script: it takes
// one job at a time from the page, gives the core a folder of its own with
// the archive in it, and posts back the core's lines, its progress, and the
// converted archive.
//
// The archive the user gave is not copied into the module: its node reads
// the File (or Blob) through the worker file system, slice by slice, when
// the core reads it. The converted archive is written to a node in memory
// and leaves as a Blob.

var zkrJob = null;       // the job that is running: its id goes on each post
var zkrPhase = '';       // 'convert', 'check' or 'list': whose lines these are
var zkrQueue = [];
var zkrReady = false;
var zkrFolders = 0;

function zkrPost(message) {
  message.job = zkrJob;
  message.phase = zkrPhase;
  postMessage(message);
}

// A node in a folder of the memory file system that reads `blob` when
// read: the worker file system's own node, which the folder can rename and
// unlink like any other.
function zkrPlaceBlob(folder, name, blob) {
  var parent = FS.lookupPath(folder).node;
  var node = WORKERFS.createNode(parent, name, WORKERFS.FILE_MODE, 0, blob,
                                 new Date());
  node.stream_ops = zkrBlobStreamOps;
  parent.contents[name] = node;
}

// Each read of a Blob costs a round trip to where the browser keeps it, so
// reads go ahead in large slices: one slice is all the memory they hold.
var ZKR_SLICE = 16 * 1024 * 1024;
var zkrBlobStreamOps = Object.assign({}, WORKERFS.stream_ops, {
  read: function(stream, buffer, offset, length, position) {
    var node = stream.node;
    var end = Math.min(node.size, position + length);
    var done = 0;
    while (position + done < end) {
      var at = position + done;
      var ahead = node.zkrAhead;
      if (!ahead || at < ahead.start || at >= ahead.start + ahead.bytes.length) {
        var stop = Math.min(node.size, at + Math.max(ZKR_SLICE, end - at));
        ahead = node.zkrAhead = {start: at, bytes: new Uint8Array(
            WORKERFS.reader.readAsArrayBuffer(node.contents.slice(at, stop)))};
      }
      var from = at - ahead.start;
      var count = Math.min(end - at, ahead.bytes.length - from);
      buffer.set(ahead.bytes.subarray(from, from + count), offset + done);
      done += count;
    }
    return done;
  }
});

// copy_file_range for the module (web/compat/missing_calls.cpp): the bytes
// copied, or -1 when these are not two files it can copy between.
function zkrCopyBetween(fdIn, inAt, fdOut, outAt, count) {
  var from = FS.getStream(fdIn);
  var to = FS.getStream(fdOut);
  if (!from || !to || to.node.stream_ops !== MEMFS.ops_table.file.stream)
    return -1;
  var node = from.node;
  var bytes;
  if (node.stream_ops === zkrBlobStreamOps) {
    var count = Math.max(0, Math.min(count, node.size - inAt, ZKR_SLICE));
    if (count === 0) return 0;
    bytes = new Uint8Array(WORKERFS.reader.readAsArrayBuffer(
        node.contents.slice(inAt, inAt + count)));
  } else if (node.stream_ops === MEMFS.ops_table.file.stream && node !== to.node) {
    var count = Math.max(0, Math.min(count, node.usedBytes - inAt));
    if (count === 0) return 0;
    bytes = node.contents.subarray(inAt, inAt + count);
  } else {
    return -1;
  }
  var target = to.node;
  MEMFS.expandFileStorage(target, outAt + bytes.length);
  target.contents.set(bytes, outAt);
  target.usedBytes = Math.max(target.usedBytes, outAt + bytes.length);
  target.timestamp = Date.now();
  return bytes.length;
}

// A file in memory grows by an eighth at a time, and each step copies it
// whole: about eight copies of a large archive. The work files of a run are
// about as large as the archive, so the first step past the first write
// makes room for that (v150 adds a few bytes a record); a file that
// outgrows it grows by half.
var zkrExpectedSize = 0;
MEMFS.expandFileStorage = function(node, needed) {
  var capacity = node.contents ? node.contents.length : 0;
  if (capacity >= needed) return;
  var grown = capacity < zkrExpectedSize ? zkrExpectedSize * 1.03 + 65536
                                         : capacity * 1.5;
  var bytes = new Uint8Array(Math.max(needed, Math.ceil(grown)));
  if (node.usedBytes > 0) bytes.set(node.contents.subarray(0, node.usedBytes));
  node.contents = bytes;
};

function zkrNewFolder() {
  var folder = '/jobs/' + (++zkrFolders);
  FS.mkdirTree(folder);
  FS.chdir(folder);
  return folder;
}

function zkrClearFolder(folder) {
  FS.chdir('/');
  var names = FS.readdir(folder);
  for (var i = 0; i < names.length; i++) {
    if (names[i] === '.' || names[i] === '..') continue;
    FS.unlink(folder + '/' + names[i]);
  }
  FS.rmdir(folder);
}

// The converted archive as a Blob: the node's bytes, without the room it
// kept for growing.
function zkrTakeFile(path) {
  var node = FS.lookupPath(path).node;
  var bytes = node.contents ? node.contents.subarray(0, node.usedBytes)
                            : new Uint8Array(0);
  return new Blob([bytes], {type: 'application/octet-stream'});
}

function zkrRun(job) {
  zkrJob = job.id;
  var folder = zkrNewFolder();
  try {
    zkrPlaceBlob(folder, job.name, job.blob);
    zkrExpectedSize = job.blob.size;
    if (job.type === 'convert') {
      var started = performance.now();
      zkrPhase = 'convert';
      var status = ccall('zkrConvert', 'number', ['string'], [job.name]);
      var seconds = (performance.now() - started) / 1000;
      var result = null;
      var check = null;
      var backup = null;
      if (status === 0) {
        zkrPhase = 'check';
        check = ccall('zkrCheck', 'number', ['string'], [job.name]);
        result = zkrTakeFile(folder + '/' + job.name);
        backup = ccall('zkrBackupName', 'string', ['string'], [job.name]);
      }
      zkrPost({kind: 'converted', status: status, result: result,
               check: check, seconds: seconds, backup: backup});
    } else {
      zkrPhase = 'list';
      var listed = ccall('zkrList', 'number', ['string'], [job.name]);
      zkrPost({kind: 'listed', status: listed});
    }
  } catch (e) {
    zkrPost({kind: 'crashed', text: String(e && e.message || e)});
  } finally {
    zkrClearFolder(folder);
    zkrJob = null;
  }
}

// The names a run would use for an archive, for the page to look for them
// before any work.
function zkrNames(job) {
  postMessage({kind: 'names', job: job.id,
               backup: ccall('zkrBackupName', 'string', ['string'], [job.name])});
}

function zkrNext() {
  while (zkrReady && zkrQueue.length > 0) {
    var job = zkrQueue.shift();
    if (job.type === 'names') zkrNames(job);
    else zkrRun(job);
  }
}

// The check reads the converted archive from its front to its end: how far
// it has read is its progress, posted a hundred times at most.
var zkrRead = FS.read;
FS.read = function(stream, buffer, offset, length, position) {
  var at = typeof position === 'number' ? position : stream.position;
  var count = zkrRead.apply(this, arguments);
  if (zkrPhase === 'check') {
    if (stream.zkrTotal === undefined) {
      stream.zkrTotal = FS.stat(stream.path).size;
      stream.zkrNext = 0;
    }
    if (at + count >= stream.zkrNext && stream.zkrTotal > 0) {
      stream.zkrNext = at + count + stream.zkrTotal / 100;
      zkrPost({kind: 'progress', done: at + count, total: stream.zkrTotal});
    }
  }
  return count;
};

onmessage = function(event) {
  zkrQueue.push(event.data);
  zkrNext();
};

function zkrStart() {
  // Mounting the worker file system once gives it the reader its nodes
  // read with; the nodes themselves go into each job's folder.
  FS.mkdir('/workerfs');
  FS.mount(WORKERFS, {}, '/workerfs');
  zkrReady = true;
  postMessage({kind: 'ready'});
  zkrNext();
}

if (runtimeInitialized) zkrStart();
else Module['onRuntimeInitialized'] = zkrStart;
