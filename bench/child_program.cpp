/*
 * Spawns a sibling program of the build with its input on a pipe, then signals and reaps it when
 * the owning object goes.
 */
#include "bench/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace bench {

// From build/bench/talvor_bench, the name talvor gives build/talvor.
std::string builtProgram(const char* name) {
    // The benchmarks are built in bench/ under the build's folder.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / name)
        .string();
}

ChildProgram::ChildProgram(const char* name, const std::vector<std::string>& arguments) {
    int ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open; the dup2 copy on stdin loses the flag and survives.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    keys = ends[1];
    std::vector<std::string> words = {builtProgram(name)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling it.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
}

ChildProgram::~ChildProgram() {
    if (keys >= 0) {
        close(keys);
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

}  // namespace bench
