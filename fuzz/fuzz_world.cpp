#include "fuzz/fuzz_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/dos_files.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_directory.h"

namespace fuzzsupport {

namespace {

struct World {
    // Made before the machine, removed after it, when the run ends.
    testsupport::TempDirectory directory{testsupport::StayPut{}};
    std::filesystem::path home = std::filesystem::current_path();
    // The printer takes what the loop sends it and keeps nothing.
    testsupport::RecordedMachine machine = testsupport::attachCardlessMachine("/dev/null");
};

World& world() {
    static World made;
    return made;
}

// What an input left open would otherwise be lost when the state is loaded.
void closeHandle(platform::FileHandle handle) {
    if (handle != platform::noFile) {
        platform::closeFile(handle);
    }
}

}  // namespace

void QueuePeer::send(const std::uint8_t* bytes, std::size_t count) {
    incoming.insert(incoming.end(), bytes, bytes + count);
}

std::uint8_t QueuePeer::in(platform::PortAddress address) {
    if (address == peerBase + 1) {
        std::uint8_t byte = 0;
        while (loop::sendQueue.get(byte)) {
            received.push_back(byte);
        }
        while (next < incoming.size() && loop::receiveQueue.put(incoming[next])) {
            ++next;
        }
    }
    return 0x00;  // no event, not ready for output
}

Input::Input() {
    World& made = world();
    std::filesystem::current_path(made.directory.path);
    closeHandle(core::state.openFile);
    closeHandle(core::state.printer);
    program::loadProgramState();
    made.machine.host->keyboard().reset();
    made.machine.output->clear();
    loop::port.portMap = testsupport::cardPortMap(peerBase);
    testsupport::installRecordingConsole();
}

Input::~Input() {
    std::filesystem::current_path(world().home);
}

void clearWorkingDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(world().directory.path)) {
        std::filesystem::remove_all(entry.path());
    }
}

void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

}  // namespace fuzzsupport
