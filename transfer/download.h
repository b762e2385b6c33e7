#pragma once

#include <cstdint>

namespace transfer {

// Sends one file to the handheld.
void downloadFile();
std::int32_t dosFileSize(const char* name);

}  // namespace transfer
