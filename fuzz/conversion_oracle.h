// What a conversion run must do with a given source, worked out by a second,
// deliberately plain converter that holds the whole archive in memory, and
// a check of the directory a run left behind against it. Used by the fuzz
// target and by the tests that replay its findings.
#ifndef ZKRUPDATE_FUZZ_CONVERSION_ORACLE_H_
#define ZKRUPDATE_FUZZ_CONVERSION_ORACLE_H_

#include <string>

#include "archive_builder.h"

enum class Outcome { kRefused, kFailed, kConverted };

struct ExpectedRun {
  Outcome outcome = Outcome::kFailed;
  Bytes archive;  // the v150 archive, when the outcome is kConverted
};

// For sources far below the 2 GiB limit, whose only reason to fail is a
// piece that lies outside the file.
ExpectedRun expectedRun(const Bytes& source);

// Checks the layout rules a v150 archive must satisfy, independently of any
// source: header, ID table, sample area, Foley table and length.
bool checkV150Layout(const Bytes& archive, std::string* broken);

// Checks what a run on dir/<stem>.zkr, whose original bytes were `source`,
// left behind. `outcome` is what the run itself reported.
bool checkRunAftermath(const Bytes& source, const ExpectedRun& expected,
                       Outcome outcome, const std::string& dir,
                       const std::string& stem, std::string* broken);

#endif  // ZKRUPDATE_FUZZ_CONVERSION_ORACLE_H_
