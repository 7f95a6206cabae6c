// --archives: a file met in the walk that is an archive has its members
// handed to the pipeline as files, in the archive's order, each named by
// the archive's path, "/" and its path inside. An archive inside an archive
// is a member like any other: it is not opened, so that the memory and the
// time an archive costs stay those of its own members.
#ifndef KORVEX_RUN_ARCHIVE_WALK_H
#define KORVEX_RUN_ARCHIVE_WALK_H

#include <string>

#include "run/file_run.h"

namespace korvex {

class CheckPipeline;

enum class ArchiveWalk {
  not_archive,  // a file as any other: the walk hands it over itself
  walked,       // its members were handed over, up to the end or its damage
  stopped,      // a poll point asked the walk to stop
};

// Opens `name` in the open directory `directory` and, when it is an
// archive, hands its members to `checks`: directories, links and devices
// inside are passed over, and so are members dated before the cutoff of
// `selection`. A member the index answers for its size is passed over
// unread; one beyond the size limit is judged too large unread. `path` is
// the archive's path as the walk names it. A zip's members are read by the
// jobs that judge them, unless `held_data_only` (under --repair): then every
// member's data is read here and held by the window, within its bound.
ArchiveWalk walk_archive(int directory, const std::string& name, const std::string& path,
                         const FileSelection& selection, bool held_data_only,
                         CheckPipeline& checks);

}  // namespace korvex

#endif  // KORVEX_RUN_ARCHIVE_WALK_H
