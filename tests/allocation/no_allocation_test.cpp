// The program allocates nothing once it has started: every allocation while
// it runs is counted, over a stretch with keys, display traffic and the loop
// protocol going on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/main_loop.h"
#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "handheld/controller.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "platform/host.h"
#include "tests/support/keys.h"
#include "tests/support/screen_text.h"

namespace {

using testsupport::characterKey;
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

TEST(NoAllocation, AfterStartUpNothingIsAllocated) {
    host::HostOptions options;
    options.loop = host::LoopKind::simulated;
    host::Machine host(options, std::make_unique<frontend::HeadlessFrontend>(false));
    const platform::HostAttachment attachment(host);
    core::loadProgramState();
    const char* arguments[] = {"talvor"};
    core::startProgram(1, arguments);
    handheld::Controller& handheld = *host.simulatedHandheld();
    for (int pass = 0; pass < 20000 && !handheld.setUpComplete(); ++pass) {
        core::mainLoopPass();
    }
    ASSERT_TRUE(handheld.pcFound());

    counting = true;
    for (char c : std::string_view("help\r")) {
        host.keyboard().press(characterKey(c));
        for (int pass = 0; pass < 2000; ++pass) {
            core::mainLoopPass();
        }
    }
    handheld.showText("display text from the handheld\r\n");
    for (int pass = 0; pass < 20000; ++pass) {
        core::mainLoopPass();
    }
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
    // The stretch did the work: the handheld answered the typed command and
    // its text reached the screen.
    bool shown = false;
    for (int row = 0; row < machine::Screen::rows; ++row) {
        const std::string text = testsupport::rowText(host.screen(), row);
        shown = shown || text.find("display text from the handheld") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(loop::sendQueue.isEmpty()) << "the keys reached the handheld";
}

}  // namespace
