// Statuses made from the system's error numbers: the kind each number
// gives, and the system's own sentence after the call and the file.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "test_support_win32.h"
#endif

#include "platform/system_error.h"

namespace {

// Feeds a table of system error numbers, one for Windows and one for other systems, through
// systemFailure and checks the kind, number, reason and message of the Status that comes back. The
// expected reason comes from reasonFor, defined beside each table, so one test body serves both. A
// second test checks plainFailure, whose reason is given by the caller.
struct KindCase {
  int systemCode;
  Status::Kind kind;
};

#ifdef _WIN32
const KindCase kKinds[] = {
    {ERROR_ALREADY_EXISTS, Status::kAlreadyExists},
    {ERROR_FILE_EXISTS, Status::kAlreadyExists},
    {ERROR_DISK_FULL, Status::kTargetFull},
    {ERROR_HANDLE_DISK_FULL, Status::kTargetFull},
    {ERROR_NOT_SUPPORTED, Status::kNotSupported},
    {ERROR_SHARING_VIOLATION, Status::kInUse},
    {ERROR_LOCK_VIOLATION, Status::kInUse},
    {ERROR_ACCESS_DENIED, Status::kFailed},
};
std::string reasonFor(int code) { return windowsErrorText(code); }
#else
const KindCase kKinds[] = {
    {EEXIST, Status::kAlreadyExists}, {ENOSPC, Status::kTargetFull},
    {EFBIG, Status::kTargetFull},     {EDQUOT, Status::kTargetFull},
    {ENOSYS, Status::kNotSupported},  {EOPNOTSUPP, Status::kNotSupported},
    {EACCES, Status::kFailed},        {ENOENT, Status::kFailed},
};
// The text is copied into a string at once, because a later strerror call may overwrite the buffer
// it returned.
std::string reasonFor(int code) { return strerror(code); }
#endif

TEST(SystemError, TheSystemsNumberGivesTheKindAndTheReason) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.systemCode);
    Status status = systemFailure("cannot delete a.tmp", c.systemCode);
    EXPECT_EQ(c.kind, status.kind);
    EXPECT_EQ(c.systemCode, status.systemCode);
    // The expected sentence is asked of the system, not written out, because its wording varies
    // with platform and language.
    EXPECT_EQ(reasonFor(c.systemCode), status.reason);
    EXPECT_EQ("cannot delete a.tmp: " + reasonFor(c.systemCode),
              status.message);
    EXPECT_FALSE(status.hasOffset);
  }
}

TEST(SystemError, AFailureFoundByTheProgramKeepsItsOwnReason) {
  Status status = plainFailure("cannot open a.zkr", "not a regular file");
  EXPECT_EQ(Status::kFailed, status.kind);
  // With no system number behind the failure, systemCode must be 0.
  EXPECT_EQ(0, status.systemCode);
  EXPECT_EQ("not a regular file", status.reason);
  EXPECT_EQ("cannot open a.zkr: not a regular file", status.message);
}

}  // namespace
