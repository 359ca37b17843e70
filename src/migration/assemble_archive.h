// The ID pass and the assembly: the body file, which holds the converted
// body where the v150 archive has it, gets the v150 header and the sound-ID
// table rebuilt from the source's in the room before the body, and becomes
// the output file.
#ifndef ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_
#define ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_

#include <string>
#include <vector>

#include "base/status.h"
#include "migration/bulk_io.h"
#include "migration/convert_body.h"
#include "migration/run_observer.h"
#include "migration/source.h"
#include "migration/work_file.h"
#include "platform/file.h"

// Writes the header and the ID table into `body`, puts it on the disk and
// gives it the output's name: `output` then holds the whole v150 archive,
// still open, and so marked as this run's, until the swap is over, and
// `body` holds nothing. `notKept` is what `body` could not keep of the
// source's access rights, told once the archive is being written.
Status assembleArchive(const Source& source, const BodyPlan& plan,
                       const ConvertedBody& converted, WorkFile* body,
                       WorkFile* output,
                       const std::vector<std::string>& notKept,
                       const FastPaths& paths, RunObserver& observer);

#endif  // ZKRUPDATE_MIGRATION_ASSEMBLE_ARCHIVE_H_
