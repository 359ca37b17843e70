// A file this run creates and owns until it hands it over: removed when it
// goes, so that every way out of a failed run leaves the directory as the
// run found it. It is never removed once another file has taken its name,
// and it stays marked as a live run's until it is gone.
#ifndef ZKRUPDATE_MIGRATION_WORK_FILE_H_
#define ZKRUPDATE_MIGRATION_WORK_FILE_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "platform/access_rights.h"
#include "platform/file.h"

class WorkFile {
 public:
  explicit WorkFile(std::string path) : path_(std::move(path)) {}
  ~WorkFile() { discard(); }  // nobody is left to tell
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  const std::string& path() const { return path_; }
  File& file() { return file_; }
  const File& file() const { return file_; }

  // Creates the file for writing and reading back, with the access rights
  // of `rightsFrom` and, with `attributesToo`, its extended attributes;
  // what could not be kept is told in *notKept (see matchAccessRights).
  // Fails as alreadyExists() when anything has the name; from success on,
  // the file is this run's to remove.
  Status create(const File& rightsFrom, bool attributesToo = false,
                std::vector<std::string>* notKept = nullptr);

  // What its name holds now: this file, nothing (another program removed
  // or moved it), or another file, put there by another program. Told by
  // the open file while it is open, else by the file as it was created.
  NameHolds atItsPath() const;

  // Renames the open file to `to`'s name, never over anything there, and
  // hands it to `to`, which then owns it as if it had created it; this one
  // is left without a file. Fails as alreadyExists() when the name is taken.
  Status moveTo(WorkFile* to);

  // Closes and deletes the file now.
  Status remove();

  // Closes the file, and removes it if this run created it, has not handed
  // it over, and its name still names it; says when that removal fails. A
  // name that holds nothing more has nothing to remove.
  Status discard();

  // The run has put the file where it belongs: keep it.
  void handOver() { removeWhenDone_ = false; }

  // What of its model's privileges the file took, to be given again once
  // its data is written; they move with the file.
  Privileges& privileges() { return privileges_; }

 private:
  std::string path_;
  File file_;
  bool removeWhenDone_ = false;
  Privileges privileges_;
};

#endif  // ZKRUPDATE_MIGRATION_WORK_FILE_H_
