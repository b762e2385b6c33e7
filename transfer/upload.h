#pragma once

#include <cstdint>

namespace transfer {

// Receives one handheld file and writes it as a DOS file.
void uploadFile();
// Writes to the open file; on failure drains `remaining` bytes from the loop
// and aborts with the disk-write code.
void writeOrAbort(const void* bytes, int count, std::int32_t remaining);

}  // namespace transfer
