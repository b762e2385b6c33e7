#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace transfer {

// Sends one file to the handheld.
void downloadFile();
// The size of a file just opened; 64-bit, since host files may not fit the
// header at all.
std::int64_t dosFileSize(const char* name, platform::NameScope scope);

}  // namespace transfer
