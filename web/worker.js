// The worker's side of the page, appended to the module's script: it takes
// one job at a time from the page, gives the core a folder of its own with
// the archive in it, and posts back the core's lines, its progress, and the
// converted archive.
//
// The files themselves are parts_files.js's: the archive the user gave is
// read where the browser keeps it, and the converted archive leaves as a
// Blob made of slices of it and the bytes the run wrote.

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

function zkrRun(job) {
  zkrJob = job.id;
  var folder = zkrNewFolder();
  try {
    zkrPlaceBlob(folder, job.name, job.blob);
    zkrStartJob(job.sliceMin, job.arenaSize);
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
    zkrForgetReadAhead();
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
  zkrUsePartsFiles();
  zkrReady = true;
  postMessage({kind: 'ready'});
  zkrNext();
}

if (runtimeInitialized) zkrStart();
else Module['onRuntimeInitialized'] = zkrStart;
