// DOS files by handle. Names use DOS conventions: '\' and '/' separate, a
// drive prefix means the current directory, names match case-insensitively, a
// trailing ':' is dropped, so "prn:" is the printer device. Bytes pass
// unchanged.
#pragma once

#include <cstdint>

namespace platform {

using FileHandle = int;
constexpr FileHandle noFile = -1;

// Where a name may lead. A name the PC's own user gives has its host meaning.
// A name that comes from the loop stays inside the working directory, the
// root of the handheld's drive ("\X" and "A:\X" are X there, ".." stops at
// it, and a symbolic link that leads out of it is not found for reading and
// refused for writing), and reaches only regular files: no device, not even
// the printer.
enum class NameScope { host, workingDirectory };

// Create for writing (3Ch): truncates an existing file, and replaces one whose
// name differs only in case. Opening never waits (a FIFO without a reader
// fails). noFile on failure.
FileHandle createFile(const char* name, NameScope scope = NameScope::host);
// Open for reading (3Dh, mode 0), regular files only: a directory, device,
// FIFO or socket is not found. Opening never waits. noFile on failure.
FileHandle openFileForReading(const char* name, NameScope scope = NameScope::host);
// Read and write (3Fh, 40h): the byte count, or -1 on failure. A write that
// stores fewer bytes than asked is a failure, and so is a write past the
// host's file-size limit. A printer write that cannot complete within
// printerWriteLimit_ms fails, and the printer stays failed.
int readFile(FileHandle file, void* buffer, int count);
int writeFile(FileHandle file, const void* buffer, int count);

constexpr int printerWriteLimit_ms = 5000;

enum class SeekOrigin { start, current, end };
// Seek (42h): the new position, or -1 on failure. Host files may be larger
// than DOS ones, so positions and sizes are 64-bit.
std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin);
// Close (3Eh). A printer command gets printerWriteLimit_ms to finish its
// output, none once a write to it has failed; then it is stopped.
void closeFile(FileHandle file);

// The form of the text files the program writes from the handheld's: DOS
// lines (CR LF) closed by Ctrl-Z, or the host's own lines (LF alone) with
// nothing after the last, for tools that read them line by line.
enum class TextForm { dosLines, unixLines };
TextForm textForm();

// The size of a regular file found by directory search (4Eh, attributes 7),
// or -1 when no such file exists.
std::int64_t findFileSize(const char* name, NameScope scope = NameScope::host);

}  // namespace platform
