#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace transfer {

// Receives one handheld file and writes it as a DOS file.
void uploadFile();
// Writes to the open file; on failure drains `remaining` bytes from the loop
// and aborts with the disk-write code.
void writeOrAbort(const void* bytes, int count, std::int32_t remaining);
// A line end of a text file in the host's text form, written as writeOrAbort
// writes.
void writeLineEnd(std::int32_t remaining);
// Closes a text file's text: Ctrl-Z in the DOS form, nothing in the host's.
void endTextFile();

// Makes `file` the open file. A display log that held the slot is closed, so
// that its handle is not lost, and an active one ends, so that it does not
// write to a closed file.
void takeOpenFile(platform::FileHandle file);

}  // namespace transfer
