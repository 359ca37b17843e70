// The passes that turn a beta archive into a v150 archive. None returns a
// status: a failure is recorded in the job, and every later pass then does
// nothing, so the front end reports and cleans up in one place.
#ifndef ZKRUPDATE_MIGRATION_MIGRATION_H_
#define ZKRUPDATE_MIGRATION_MIGRATION_H_

#include "migration/conversion_job.h"

// Writes the converted sample area and Foley table to the body file, fills
// the relocation table and finishes the v150 header in the job.
void convertBody(ConversionJob& job);

// Writes the output file: header, rebuilt sound-ID table, body file.
void assembleArchive(ConversionJob& job);

// Deletes the body file, keeps the source as the backup and puts the output
// file in its place.
void replaceSource(ConversionJob& job);

#endif  // ZKRUPDATE_MIGRATION_MIGRATION_H_
