// Programs of the build run beside the benchmarks as child processes: the
// program the benchmark drives, or the handheld that drives the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// A program built beside the benchmarks, by its name.
std::string builtProgram(const char* name);

// A built program with `arguments`, its keys on a pipe held open so that it
// runs on, its output dropped. Ended when this ends: its input closed, then
// SIGTERM.
class ChildProgram {
  public:
    ChildProgram(const char* name, const std::vector<std::string>& arguments);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool running() const { return pid > 0; }
    pid_t processId() const { return pid; }

  private:
    pid_t pid = -1;
    int keys = -1;
};

}  // namespace bench
