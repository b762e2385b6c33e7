// Each LinkMode transition from every value, with the remote flag set and
// clear: where it goes, and where it leaves the value alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/loop_device.h"

namespace {

using namespace core;

// The two recover entries stand for one function called with different abort codes, so that each
// code can have its own rows in the table.
enum class Transition {
    start,
    recoverTransfer,
    recoverDeviceClear,
    serviceDone,
    remoteEnable,
    remoteListen,
    goToLocal,
    remoteDisable,
    requestUpload,
    requestDownload,
    requestBuiltInDownload,
    requestHostCommand,
    requestLoopSelection,
};

void apply(Transition transition) {
    switch (transition) {
        case Transition::start:
            linkStart();
            break;
        case Transition::recoverTransfer:
            linkRecover(abortTransfer, loop::device.remote != 0);
            break;
        case Transition::recoverDeviceClear:
            linkRecover(abortDeviceClear, loop::device.remote != 0);
            break;
        case Transition::serviceDone:
            linkServiceDone(loop::device.remote != 0);
            break;
        case Transition::remoteEnable:
            linkRemoteEnable();
            break;
        case Transition::remoteListen:
            linkRemoteListen();
            break;
        case Transition::goToLocal:
            linkGoToLocal();
            break;
        case Transition::remoteDisable:
            linkRemoteDisable();
            break;
        case Transition::requestUpload:
            linkRequestUpload();
            break;
        case Transition::requestDownload:
            linkRequestDownload();
            break;
        case Transition::requestBuiltInDownload:
            linkRequestBuiltInDownload();
            break;
        case Transition::requestHostCommand:
            linkRequestHostCommand();
            break;
        case Transition::requestLoopSelection:
            linkRequestLoopSelection();
            break;
    }
}

// With the remote flag as given: every value in `from` (every value when it
// is empty) becomes `to`, and every other value stays as it was.
struct TransitionCase {
    Transition transition;
    // Rows that apply to every starting value simply omit this member, and the test treats the
    // empty list as matching everything.
    std::vector<int> from = {};
    bool remote = false;
    int to;
};

// A row with a list also states what must not happen. The remoteDisable row takes
// linkRemoteReceive and linkRemoteWaiting to linkIdleLocal, and a pending linkSelectLoop must
// survive the same call unchanged. Where the flag decides the target, as for serviceDone, there is
// one row for each setting.
const TransitionCase cases[] = {
    {.transition = Transition::start, .remote = true, .to = linkIdleLocal},
    {.transition = Transition::recoverTransfer, .remote = true, .to = linkIdleLocal},
    {.transition = Transition::recoverDeviceClear, .to = linkIdleLocal},
    {.transition = Transition::recoverDeviceClear, .remote = true, .to = linkRemoteWaiting},
    {.transition = Transition::serviceDone, .to = linkIdleLocal},
    {.transition = Transition::serviceDone, .remote = true, .to = linkRemoteWaiting},
    {.transition = Transition::remoteEnable, .from = {linkIdleLocal}, .to = linkRemoteWaiting},
    {.transition = Transition::remoteListen,
     .from = {linkRemoteWaiting},
     .remote = true,
     .to = linkRemoteReceive},
    {.transition = Transition::goToLocal, .from = {linkRemoteReceive}, .to = linkRemoteWaiting},
    {.transition = Transition::remoteDisable,
     .from = {linkRemoteReceive, linkRemoteWaiting},
     .to = linkIdleLocal},
    {.transition = Transition::requestUpload, .to = linkUploadNamed},
    {.transition = Transition::requestDownload, .remote = true, .to = linkDownload},
    {.transition = Transition::requestBuiltInDownload, .to = linkDownloadBuiltIn},
    {.transition = Transition::requestHostCommand, .to = linkHostCommand},
    {.transition = Transition::requestLoopSelection, .to = linkSelectLoop},
};

TEST(LinkMode, EachTransitionMovesOnlyFromTheValuesOfItsRow) {
    for (const TransitionCase& c : cases) {
        // The loop relies on linkIdleLocal and linkSelectLoop being the lowest and highest mode
        // values. A mode added beyond linkSelectLoop would not be tried until this bound is moved.
        for (int from = linkIdleLocal; from <= linkSelectLoop; ++from) {
            SCOPED_TRACE(testing::Message() << "transition " << static_cast<int>(c.transition)
                                            << ", remote " << c.remote << ", from " << from);
            const bool moves =
                c.from.empty() || std::find(c.from.begin(), c.from.end(), from) != c.from.end();
            // Mode and flag are set again for every step, because the transition just applied may
            // have changed the mode.
            state.linkMode = static_cast<std::uint8_t>(from);
            loop::device.remote = c.remote ? 1 : 0;
            apply(c.transition);
            EXPECT_EQ(state.linkMode, moves ? c.to : from);
        }
    }
    // Both variables are global and outlive the test, so they are put back to local idle for the
    // tests that follow.
    loop::device.remote = 0;
    state.linkMode = linkIdleLocal;
}

// The return value tells a caller whether this call made the change. The first call moves waiting
// to receive and returns true; the second finds the mode already at receive, leaves it there and
// returns false.
TEST(LinkMode, RemoteListenSaysWhetherItChangedTheValue) {
    state.linkMode = linkRemoteWaiting;
    EXPECT_TRUE(linkRemoteListen());
    EXPECT_EQ(state.linkMode, linkRemoteReceive);
    EXPECT_FALSE(linkRemoteListen());
    EXPECT_EQ(state.linkMode, linkRemoteReceive);
    state.linkMode = linkIdleLocal;
}

}  // namespace
