// The ID pass and the assembly: the output file gets the v150 header, the
// sound-ID table rebuilt from the source's, and the body file after them.
#ifndef ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_
#define ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_

#include "base/status.h"
#include "migration/bulk_io.h"
#include "migration/convert_body.h"
#include "migration/run_observer.h"
#include "migration/source.h"
#include "migration/work_file.h"
#include "platform/file.h"

// Creates `output` and writes the whole v150 archive to it, the body read
// back from `body`, and puts it on the disk. Both files stay open, and so
// marked as this run's, until the swap is over.
Status assembleArchive(const Source& source, const BodyPlan& plan,
                       const ConvertedBody& converted, const File& body,
                       WorkFile* output, const FastPaths& paths,
                       RunObserver& observer);

#endif  // ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_
