// The small record kept beside a stopped download's work file, so that a later
// run may take the file up: which version of which file it holds, which file
// on disk it is, and the ranges already written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system-files.h"
#include "support/text.h"

namespace tessaly {

struct ResumeRecord {
  Text address;
  std::int64_t size = -1;
  Text etag;
  Text lastModified;
  std::int64_t blockSize = 0;
  sys::FileIdentity file;
  // One entry per range of the plan; non-zero when written.
  std::vector<char> done;
};

inline Text ResumeRecordPath(const Text& workPath) { return workPath + ".resume"; }

// False for a record that is missing or cannot be read as one.
bool ReadResumeRecord(const Text& path, ResumeRecord& record);
// Mode 0600, replacing an older record.
bool WriteResumeRecord(const Text& path, const ResumeRecord& record);

}  // namespace tessaly
