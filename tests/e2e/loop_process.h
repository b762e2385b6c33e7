// Programs of the TCP loop tests as child processes: started with pipes for
// their standard input and output, read with deadlines, and always ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"

namespace e2etest {

// A program from the build: in $TALVOR_BINARY_DIR where that is set, else
// in the build folder these tests were built in, so that the test program
// runs as well outside ctest.
std::string binary(const char* name);

// Loopback ports that nothing listens on, distinct from each other.
std::vector<std::uint16_t> freePorts(int count);

// Connects to `port` on loopback from another loopback address, 127.0.0.2,
// and sends an interface clear; true when the listener closes the
// connection without a word.
bool closedFromElsewhere(std::uint16_t port);

// A fresh directory for a process to run in, removed at the end.
struct Directory : testsupport::TempDirectory {
    Directory() : TempDirectory(testsupport::StayPut{}) {}
};

// Waits until the file holds `content`; false after 10 s.
bool waitForFile(const std::filesystem::path& path, const std::string& content);

class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& directory);
    // Ends the process if it still runs: SIGTERM, then SIGKILL.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void write(const std::string& text);
    void closeInput();
    void signal(int number);

    // Reads output until it holds `text` after `from` (an offset in the
    // output); false when `timeout_ms` pass first or the output ends.
    bool waitFor(const std::string& text, int timeout_ms = 10000, std::size_t from = 0);
    // The exit status, or -1 when it has not ended within `timeout_ms`.
    int waitForExit(int timeout_ms = 5000);
    bool running();

    const std::string& output() const { return text; }

  private:
    void readAvailable(int timeout_ms);

    pid_t pid = -1;
    int input = -1;
    int outputHandle = -1;
    std::string text;
    int status = -1;
};

}  // namespace e2etest
