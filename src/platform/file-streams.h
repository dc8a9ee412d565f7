// Files read in pieces and lines appended: the two ways of using a file that
// need neither a whole read nor a work file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tessaly::sys {

// Opens a file of any kind (a pipe too) for reading in binary mode (paths in
// the program's path encoding); null with errno set when it cannot be opened.
std::FILE* OpenForReading(const std::string& path);
// Moves to `offset` from the start; false past what the system can address.
bool SeekTo(std::FILE* file, std::int64_t offset);

// Appends `bytes` to the file, created when missing (mode 0644 before the
// umask): several processes appending at once never interleave or overwrite
// each other's pieces. POSIX: one write of a descriptor opened with O_APPEND;
// Windows: one write at the end while the whole file is locked. 0, or an
// error number.
int AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace tessaly::sys
