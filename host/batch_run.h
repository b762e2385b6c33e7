// The transfers of --upload and --download, run as a person at the keyboard
// would run them: once the loop is up, F1 or F2, the answer and Enter, one
// after the other, each once the one before has ended and its data has left
// the queues. Then the program ends: status 0 when all completed, 1 at the
// first failure, whose message also goes to standard error. A wait for the
// loop, or a stretch of a transfer without progress, longer than the
// timeout ends it too, naming what it waited for.
#pragma once

#include <cstdint>

#include "host/host_options.h"
#include "machine/devices.h"

namespace host {

class BatchRun {
  public:
    // Long enough for the handheld to store what it took last.
    static constexpr std::uint32_t settle_ms = 250;

    explicit BatchRun(const HostOptions& options);

    bool active() const { return itemCount > 0; }
    bool over() const { return phase == Phase::over; }
    // -1 until the run is over.
    int exitStatus() const { return status; }

    // Does what the run needs at `now_ms`: presses keys, watches the
    // transfer in hand, ends the program through its exit flag. A transfer
    // that stalls past the timeout is aborted from here, so it is called
    // where an abort may start (a key read).
    void attend(machine::Devices& devices, bool loopUp, std::uint32_t now_ms);
    // A message the console showed; the first after a failure explains it.
    void messageShown(const char* text);

  private:
    // After a failure the run still lets the handheld finish what it says
    // (its error), so that the screen and the mirror show it whole.
    enum class Phase { awaitingLoop, settling, pressed, running, failing, over };

    bool quiet(const machine::Devices& devices) const;
    void press(machine::Devices& devices, const BatchItem& item);
    void watch(std::uint32_t now_ms);
    // Whether the program has been quiet for settle_ms; a wait past the
    // timeout ends the run, naming `what`.
    bool settled(const machine::Devices& devices, std::uint32_t now_ms, const char* what);
    void end(int exitStatus);
    void timeOut(const char* what);

    BatchItem items[maxBatchItems];
    int itemCount = 0;
    int next = 0;  // the item pressed last, or to press
    std::uint32_t timeout_ms;
    Phase phase = Phase::awaitingLoop;
    bool started = false;
    std::uint32_t since_ms = 0;  // when the phase began or progress was last seen
    std::uint32_t busy_ms = 0;   // when something was last in hand
    std::uint32_t serialPressed = 0;
    std::int32_t bytesSeen = 0;
    bool explained = false;
    char failureText[128] = "";
    int status = -1;
};

}  // namespace host
