// The front of a run: the source opened and its main header read.
#ifndef ZKRUPDATE_MIGRATION_READ_SOURCE_H_
#define ZKRUPDATE_MIGRATION_READ_SOURCE_H_

#include <cstdint>
#include <string>

#include "migration/conversion_job.h"

// Whether the path ends in ".zkr", the only kind of file a run accepts.
bool hasArchiveExtension(const std::string& path);

// Opens the job's source and measures it.
bool openSource(ConversionJob& job, std::string* err);

// Reads the main header into job.sourceHeader, picks job.sourceLayout by its
// version and works out where the v150 sample area will start.
bool readSourceHeader(ConversionJob& job, std::string* err);

// The refusal text for a version that is not converted, or nullptr. 0x130
// and every other value above it but 0x150 are converted.
const char* versionRefusal(uint32_t version);

#endif  // ZKRUPDATE_MIGRATION_READ_SOURCE_H_
