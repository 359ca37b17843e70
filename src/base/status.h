// How every layer reports: success, or a kind of failure with the sentence
// that tells it and, where the failure lies at a place in a file, the byte
// offset. The platform makes it from the system's error number in one place
// (platform/system_error); the archive layer from what the bytes lack. The
// name of the file is put in once, by the layer that knows it.
#ifndef ZKRUPDATE_BASE_STATUS_H_
#define ZKRUPDATE_BASE_STATUS_H_

#include <cstdint>
#include <string>

struct Status {
  enum Kind {
    kOk,
    kAlreadyExists,  // the name is taken
    kTargetFull,     // no room left on the disk, or over a size limit
    kNotSupported,   // the system cannot do this for these files
    kInUse,          // another program holds the file (Windows)
    kTruncated,      // the bytes end before the piece that was asked for
    kInvalid,        // the bytes are there but describe no valid archive
    kStopped,        // the user or the system asked the run to stop
    kFailed,         // anything else
  };
  Kind kind = kOk;
  // errno on POSIX; GetLastError() on Windows, or errno where the C runtime
  // failed; 0 for a failure the program found itself.
  int systemCode = 0;
  bool hasOffset = false;
  uint64_t offset = 0;
  std::string message;  // "cannot delete music.tmp: Access is denied."
  std::string reason;   // the system's own words: "Access is denied."

  bool ok() const { return kind == kOk; }
  bool alreadyExists() const { return kind == kAlreadyExists; }
  bool targetFull() const { return kind == kTargetFull; }
  bool notSupported() const { return kind == kNotSupported; }
  bool inUse() const { return kind == kInUse; }
};

// A failure the program found itself.
inline Status failure(Status::Kind kind, std::string message) {
  Status status;
  status.kind = kind;
  status.message = std::move(message);
  return status;
}

// The same, at a byte offset of the file it concerns.
inline Status failureAt(Status::Kind kind, uint64_t offset,
                        std::string message) {
  Status status = failure(kind, std::move(message));
  status.hasOffset = true;
  status.offset = offset;
  return status;
}

#endif  // ZKRUPDATE_BASE_STATUS_H_
