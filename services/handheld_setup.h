// Setting up the handheld, and the three handheld files held in the program.
#pragma once

#include "transfer/download.h"

namespace services {

// The record is the download's, which asks for these files.
using BuiltInFile = transfer::BuiltInFile;

void setupHandheld();
// The built-in file of exactly this (upper-case) DOS name, or nullptr.
const BuiltInFile* findBuiltInFile(const char* name);
void sendBuiltInFile(const BuiltInFile& file);

}  // namespace services
