// DOS files by handle. Names use DOS conventions: '\' and '/' separate, a
// drive prefix means the current directory, names match case-insensitively, a
// trailing ':' is dropped, so "prn:" is the printer device. Bytes pass
// unchanged.
#pragma once

#include <cstdint>

namespace platform {

using FileHandle = int;
constexpr FileHandle noFile = -1;

// Create for writing (3Ch): truncates an existing file, and replaces one whose
// name differs only in case. noFile on failure.
FileHandle createFile(const char* name);
// Open for reading (3Dh, mode 0). noFile on failure.
FileHandle openFileForReading(const char* name);
// Read and write (3Fh, 40h): the byte count, or -1 on failure. A write that
// stores fewer bytes than asked is a failure.
int readFile(FileHandle file, void* buffer, int count);
int writeFile(FileHandle file, const void* buffer, int count);

enum class SeekOrigin { start, current, end };
// Seek (42h): the new position, or -1 on failure.
std::int32_t seekFile(FileHandle file, std::int32_t offset, SeekOrigin origin);
// Close (3Eh).
void closeFile(FileHandle file);

// The size of a file found by directory search (4Eh, attributes 7), or -1 when
// no file of that name exists.
std::int32_t findFileSize(const char* name);

}  // namespace platform
