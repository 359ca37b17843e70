// A conversion that must fail cleanly, and the check that it did: one error
// line naming the file, the exit prompt, status 1, the source
// byte-identical and the directory exactly as it was.
#ifndef ZKRUPDATE_TESTS_FAILURE_CHECK_H_
#define ZKRUPDATE_TESTS_FAILURE_CHECK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "archive_builder.h"
#include "test_support.h"

struct FailureCase {
  const char* name;
  std::function<Bytes()> source;        // nothing is written when empty
  std::function<void(const ScratchDir&)> setUp;
  std::string expectedError;            // part of the error line; DIR is
                                        // the scratch directory
  uint64_t fileSizeLimit = 0;
};

// Runs zkrupdate on DIR/music.zkr as the case describes and checks it all;
// hands the run back for checks of its own when asked.
void expectCleanFailure(const FailureCase& c, RunResult* result = nullptr);

void makeFile(const ScratchDir& dir, const char* name);

#endif  // ZKRUPDATE_TESTS_FAILURE_CHECK_H_
