// The passes that turn a beta archive into a v150 archive. Each returns
// false with the reason in *err, and leaves the cleanup to the job's files:
// whatever this run created and did not hand over goes with the job.
#ifndef ZKRUPDATE_MIGRATION_MIGRATION_H_
#define ZKRUPDATE_MIGRATION_MIGRATION_H_

#include <string>

#include "migration/conversion_job.h"

// Writes the converted sample area and Foley table to job.body, and fills
// job.sourceSampleAreaStart, job.v150.relocations and job.v150Header.
bool convertBody(ConversionJob& job, std::string* err);

// Writes job.output: job.v150Header, the sound-ID table rebuilt from the
// source's, and job.body.
bool assembleArchive(ConversionJob& job, std::string* err);

// Deletes the body file, keeps the source as the backup and puts the output
// file in its place.
bool replaceSource(ConversionJob& job, std::string* err);

#endif  // ZKRUPDATE_MIGRATION_MIGRATION_H_
