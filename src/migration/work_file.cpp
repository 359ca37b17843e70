#include "migration/work_file.h"

#include "platform/access_rights.h"
#include "platform/file_system.h"

namespace {

// A delete taken is not always a name gone: Wine takes one in a Linux
// folder marked append-only, and its unlink at the close fails unsaid.
Status goneFrom(const File& file, const std::string& path, Status deleted) {
  if (!deleted.ok() || whatIsAt(file, path) != NameHolds::kThisFile)
    return deleted;
  Status kept = failure(Status::kFailed, "cannot delete " + path);
  kept.reason = "the system took its deletion, but it is still there";
  return kept;
}

}  // namespace

Status WorkFile::create(const File& rightsFrom, bool attributesToo,
                        std::vector<std::string>* notKept) {
  file_.close();
  Status status = file_.createNew(path_);
  // Open means created, even where the rest failed: the cleanup must find it.
  if (file_.isOpen()) removeWhenDone_ = true;
  if (!status.ok()) return status;
  std::vector<std::string> unused;
  return matchAccessRights(rightsFrom, file_, attributesToo,
                           notKept ? notKept : &unused);
}

NameHolds WorkFile::atItsPath() const { return whatIsAt(file_, path_); }

// Renamed while still open, and so still marked as this run's under
// either name.
Status WorkFile::moveTo(WorkFile* to) {
  Status status = renameNoReplace(path_, to->path_);
  if (!status.ok()) return status;
  to->file_.close();
  to->file_ = std::move(file_);
  to->file_.renamed(to->path_);
  to->removeWhenDone_ = removeWhenDone_;
  to->privileges_ = std::move(privileges_);
  privileges_ = Privileges();
  removeWhenDone_ = false;
  return Status();
}

// Removed while still open, and so still marked as this run's: another run
// that looks meanwhile finds it held or gone, never unheld.
Status WorkFile::remove() {
  Status status = deleteFile(path_);
  file_.close();
  status = goneFrom(file_, path_, status);
  if (status.ok()) removeWhenDone_ = false;
  return status;
}

Status WorkFile::discard() {
  // The name is another program's now, or names nothing: this run's file
  // went with it.
  if (removeWhenDone_ && atItsPath() != NameHolds::kThisFile)
    removeWhenDone_ = false;
  if (!removeWhenDone_) {
    file_.close();
    return Status();
  }
  // Tried once: a failure is reported with the file named as left, and
  // nothing may change on the disk after that message.
  removeWhenDone_ = false;
  Status status = deleteFile(path_);
  file_.close();
  return goneFrom(file_, path_, status);
}
