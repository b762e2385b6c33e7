#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/idle_wait.h"
#include "host/machine.h"
#include "machine/chip.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_link.h"
#include "tests/support/recording_frontend.h"
#include "wire/tcp_link.h"

namespace {

using host::IdleWait;
using Clock = IdleWait::Clock;

// A front end that counts its drawings and says it is outdated while told
// so; its keys arrive on a pipe when the test writes to it.
class CountingFrontend : public testsupport::RecordingFrontend {
  public:
    CountingFrontend() {
        if (pipe(keys) != 0) {
            keys[0] = keys[1] = -1;
        }
    }
    ~CountingFrontend() override {
        close(keys[0]);
        close(keys[1]);
    }
    void present(machine::Devices&, const char*) override {
        ++presented;
        changed = false;
    }
    bool outdated(machine::Devices&, const char*) override { return changed; }
    int inputHandle() const override { return withKeys ? keys[0] : -1; }
    int nextLook_ms() const override { return look_ms; }

    int presented = 0;
    bool changed = false;
    bool withKeys = false;
    int look_ms = -1;
    int keys[2] = {-1, -1};
};

// A link whose wish for a turn the test sets.
class TimedLink : public testsupport::FakeLink {
  public:
    int nextTurn_ms() const override { return wanted_ms; }
    // Milliseconds until the link wants its next turn; -1 asks for no timer.
    int wanted_ms = -1;
};

class Parts : public host::IdleParts {
  public:
    frontend::Frontend& waitingFrontend() override { return frontend; }
    machine::Devices& waitingDevices() override { return devices; }
    wire::LoopLink* waitingLink() override { return &link; }
    void statusLine(char* text, int size) const override { link.describe(text, size); }
    int nextLook_ms() const override { return look_ms; }
    bool keysWaiting() const override { return keysInMachine; }

    int look_ms = -1;
    bool keysInMachine = false;
    CountingFrontend frontend;
    machine::Devices devices;
    TimedLink link;
};

// The cast drops fractions, so 4.9 ms counts as 4. That is why a wait of 5 ms is checked against
// 4.
std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The link asks for a turn in 60 seconds, so a turn that really waited would go far past the limit
// of one second. Stepped time skips the sleep but still calls the link once per turn.
TEST(IdleWait, SteppedTurnsNeverSleepAndEachIsATurnOfTheLink) {
    Parts parts;
    parts.link.wanted_ms = 60000;
    IdleWait idle(parts, host::Time::stepped);
    const Clock::time_point start = Clock::now();
    idle.turn();
    idle.turn();
    EXPECT_EQ(parts.link.idleCalls, 2);
    EXPECT_EQ(idle.turns(), 2);
    EXPECT_LT(since(start), std::chrono::milliseconds(1000));
}

TEST(IdleWait, TheLinkHasItsTurnWhenItAskedForIt) {
    Parts parts;
    parts.link.wanted_ms = 5;
    IdleWait idle(parts, host::Time::real);
    // The first turn learns when the link wants the next.
    idle.turn();
    // Counted from here because the first turn may have called the link as well; only the second
    // is measured.
    const int before = parts.link.idleCalls;
    const Clock::time_point start = Clock::now();
    idle.turn();
    EXPECT_EQ(parts.link.idleCalls, before + 1);
    EXPECT_GE(since(start), std::chrono::milliseconds(4));
}

TEST(IdleWait, AKeyEndsTheWaitAndIsLookedFor) {
    Parts parts;
    parts.frontend.withKeys = true;
    IdleWait idle(parts, host::Time::real);
    // The byte is in the pipe before the wait begins, so the turn finds the handle readable at
    // once.
    ASSERT_EQ(write(parts.frontend.keys[1], "k", 1), 1);
    // With no timer at all only the key can end this wait.
    idle.turn();
    EXPECT_TRUE(idle.keysMayWait());
}

// Keys in the machine are work while the program reads the keyboard, at its
// own pace; a program that stopped looking leaves them, and the turns sleep.
TEST(IdleWait, KeysWaitingInTheMachineKeepTheTurnsAwakeWhileTheProgramReadsThem) {
    Parts parts;
    parts.keysInMachine = true;
    IdleWait idle(parts, host::Time::real);
    const Clock::time_point start = Clock::now();
    const auto deadline = std::chrono::milliseconds(400);
    idle.wakeBy(start + deadline);
    idle.keysLookedAt();
    for (int turn = 0; turn < IdleWait::keyLookTurns; ++turn) {
        idle.turn();
    }
    EXPECT_LT(since(start), deadline / 2) << "a turn slept while the keys were read";
    idle.turn();
    EXPECT_GE(since(start), deadline - std::chrono::milliseconds(1))
        << "the turns spun for a program that no longer reads keys";
}

TEST(IdleWait, AChildsOutputEndsTheWaitAndIsTold) {
    Parts parts;
    IdleWait idle(parts, host::Time::real);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(write(output[1], "x", 1), 1);
    // The descriptor passed in is watched for this turn only, and the result tells whether it had
    // something to read.
    EXPECT_TRUE(idle.turn(output[0]));
    close(output[0]);
    close(output[1]);
}

TEST(IdleWait, TheProgramsDeadlineEndsTheWait) {
    Parts parts;
    parts.frontend.withKeys = true;
    IdleWait idle(parts, host::Time::real);
    const Clock::time_point start = Clock::now();
    // The deadline is a point on IdleWait's own clock, not a duration. The key pipe is watched
    // too, but nothing is written to it and the link sets no timer, so the deadline has to end the
    // wait.
    idle.wakeBy(start + std::chrono::milliseconds(5));
    idle.turn();
    EXPECT_GE(since(start), std::chrono::milliseconds(4));
    EXPECT_FALSE(idle.keysMayWait() && parts.frontend.presented != 0);
}

TEST(IdleWait, AChangeIsDrawnAtOnceThenNoMoreOftenThanTheInterval) {
    Parts parts;
    IdleWait idle(parts, host::Time::real);
    idle.drawIfDue();
    EXPECT_EQ(parts.frontend.presented, 0) << "nothing changed";

    parts.frontend.changed = true;
    // Taken before the drawing, so the time measured from it is never shorter than the time since
    // the drawing itself.
    const Clock::time_point first = Clock::now();
    idle.drawIfDue();
    EXPECT_EQ(parts.frontend.presented, 1) << "after a quiet spell, at once";

    parts.frontend.changed = true;
    idle.drawIfDue();
    // Measured after the call, so a value below the interval proves that the call fell within it
    // too. On a host slow enough to exceed it, the second drawing could already be due and the
    // count would prove nothing.
    if (since(first) < IdleWait::drawInterval) {
        EXPECT_EQ(parts.frontend.presented, 1) << "too soon after the last drawing";
    }
    // The wait ends when the drawing is due, and the turn draws.
    idle.turn();
    EXPECT_EQ(parts.frontend.presented, 2);
    // The spare millisecond covers the fraction that since() drops.
    EXPECT_GE(since(first), IdleWait::drawInterval - std::chrono::milliseconds(1));
}

// A handle that becomes readable `after` the test made it, unless the test
// has ended first: a wait that nothing else ends returns then, and tells so.
class LateHandle {
  public:
    explicit LateHandle(std::chrono::milliseconds after) {
        if (pipe(ends) != 0 || pipe(cancel) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        writer = std::thread([this, after] {
            pollfd ended = {cancel[0], POLLIN, 0};
            if (poll(&ended, 1, static_cast<int>(after.count())) == 0) {
                const ssize_t ignored = write(ends[1], "x", 1);
                (void)ignored;
            }
        });
    }
    ~LateHandle() {
        if (writer.joinable()) {
            const ssize_t ignored = write(cancel[1], "x", 1);
            (void)ignored;
            writer.join();
        }
        for (const int handle : {ends[0], ends[1], cancel[0], cancel[1]}) {
            close(handle);
        }
    }
    LateHandle(const LateHandle&) = delete;
    LateHandle& operator=(const LateHandle&) = delete;

    int handle() const { return ends[0]; }

  private:
    int ends[2] = {-1, -1};
    int cancel[2] = {-1, -1};
    std::thread writer;
};

// Long past any timer of these tests: a turn that lasts this long was ended
// by the late handle, not by its timer.
constexpr auto endless = std::chrono::milliseconds(2000);

// What a turn may wait for: the program's deadline, the link's next turn,
// the machine's own next look, the front end's next look.
enum class Timer { deadline, link, machineLook, frontendLook };

struct TimerCase {
    const char* name;
    Timer timer;
    int due_ms;  // from the turn's start; 0 or less: due already
};

using testsupport::PrintTo;

class TimedTurn : public testing::TestWithParam<TimerCase> {
  protected:
    void setTimer(IdleWait& idle, Clock::time_point start) {
        const int due_ms = GetParam().due_ms;
        switch (GetParam().timer) {
            case Timer::deadline:
                idle.wakeBy(start + std::chrono::milliseconds(due_ms));
                return;
            case Timer::link:
                parts.link.wanted_ms = due_ms;
                return;
            case Timer::machineLook:
                parts.look_ms = due_ms;
                return;
            case Timer::frontendLook:
                parts.frontend.look_ms = due_ms;
                return;
        }
    }

    Parts parts;
};

// A turn with a timer ends when the timer is due: at once for one that is
// due already, never sooner for one due later, and never waiting for a
// handle that brings nothing.
TEST_P(TimedTurn, EndsWhenItsTimerIsDue) {
    IdleWait idle(parts, host::Time::real);
    const LateHandle late(endless);
    const Clock::time_point start = Clock::now();
    setTimer(idle, start);
    EXPECT_FALSE(idle.turn(late.handle())) << "the wait lasted until the late handle";
    const auto waited = since(start);
    EXPECT_LT(waited, endless);
    if (GetParam().due_ms > 0) {
        EXPECT_GE(waited, std::chrono::milliseconds(GetParam().due_ms - 1)) << "woke too soon";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timers, TimedTurn,
    testing::Values(TimerCase{.name = "DeadlinePast", .timer = Timer::deadline, .due_ms = -10},
                    TimerCase{.name = "DeadlineNow", .timer = Timer::deadline, .due_ms = 0},
                    TimerCase{.name = "DeadlineLater", .timer = Timer::deadline, .due_ms = 30},
                    TimerCase{.name = "LinkNow", .timer = Timer::link, .due_ms = 0},
                    TimerCase{.name = "LinkLater", .timer = Timer::link, .due_ms = 30},
                    TimerCase{.name = "MachineNow", .timer = Timer::machineLook, .due_ms = 0},
                    TimerCase{.name = "MachineLater", .timer = Timer::machineLook, .due_ms = 30},
                    TimerCase{.name = "FrontEndNow", .timer = Timer::frontendLook, .due_ms = 0},
                    TimerCase{.name = "FrontEndLater", .timer = Timer::frontendLook, .due_ms = 30}),
    testsupport::ByName{});

// With no timer at all the turn sleeps until a handle has input, however long
// that takes.
TEST(IdleWait, WithoutATimerATurnSleepsUntilAHandleHasInput) {
    Parts parts;
    IdleWait idle(parts, host::Time::real);
    constexpr auto after = std::chrono::milliseconds(60);
    const LateHandle late(after);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(idle.turn(late.handle()));
    EXPECT_GE(since(start), after - std::chrono::milliseconds(1));
}

// A handle with input ends the turn at once, and the turn tells so, whether a
// timer is due, due later or not set.
TEST(IdleWait, AReadyHandleEndsTheTurnAtOnceWhateverTheTimers) {
    struct Case {
        const char* name;
        int due_ms;  // the link's next turn; -1: none
    };
    for (const Case& timers : {Case{.name = "none", .due_ms = -1}, Case{.name = "due", .due_ms = 0},
                               Case{.name = "later", .due_ms = 2000}}) {
        Parts parts;
        parts.link.wanted_ms = timers.due_ms;
        IdleWait idle(parts, host::Time::real);
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        ASSERT_EQ(write(output[1], "x", 1), 1);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(idle.turn(output[0])) << timers.name;
        EXPECT_LT(since(start), endless) << timers.name;
        close(output[0]);
        close(output[1]);
    }
}

// A machine on the TCP loop, listening on any free port. Its next device is
// a port held here without listening, so its connections are refused
// whatever else runs on this host.
class MachineWait : public testing::Test {
  protected:
    MachineWait() {
        refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in address is still 0, so the system picks a free one, and getsockname then
        // writes the choice back into address.
        bind(refusing, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size);

        host::HostOptions options;
        options.loop = host::LoopKind::tcp;
        // Port 0, which the command line refuses, lets the system choose the listening port; the
        // test asks the link for it later.
        options.inPort = 0;
        options.outPort = ntohs(address.sin_port);
        auto frontend = std::make_unique<CountingFrontend>();
        // The pointer is taken before the front end moves into the machine, and is valid only as
        // long as host is.
        counting = frontend.get();
        host = std::make_unique<host::Machine>(options, std::move(frontend));
    }

    ~MachineWait() override { close(refusing); }

    int refusing = -1;
    CountingFrontend* counting = nullptr;
    std::unique_ptr<host::Machine> host;
};

TEST_F(MachineWait, ATurnTakesThePreviousDeviceThatConnected) {
    // The cast works because no trace is set; a traced link would be wrapped in another class.
    auto* link = dynamic_cast<wire::TcpLink*>(host->link());
    ASSERT_NE(link, nullptr);
    const int previous = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(link->listeningPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection while it waits in the listening queue, so connect
    // succeeds before the machine has accepted anything. The link reports it only after a turn.
    ASSERT_EQ(connect(previous, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(link->inConnected());
    host->idle().turn();
    EXPECT_TRUE(link->inConnected());
    close(previous);
}

TEST_F(MachineWait, QuietPollsOfTheChipThroughThePortsEndInATurn) {
    machine::PortSpace& ports = host->ports();
    const machine::PortAddress r0 = host::layoutFor(host->options()).cardBase;
    // The next register is one port up because the default machine is pcIbm; on pcMini it would be
    // two.
    const machine::PortAddress r1 = r0 + 1;
    ports.out(r0, 0x00);
    // One read short of the limit must not cause a turn; the single read after the loop is the one
    // that does.
    for (int i = 0; i < IdleWait::quietReadsPerTurn - 1; ++i) {
        ports.in(r1);
    }
    EXPECT_EQ(host->idle().turns(), 0);
    ports.in(r1);
    EXPECT_EQ(host->idle().turns(), 1);
    // Other registers do not count.
    for (int i = 0; i < IdleWait::quietReadsPerTurn; ++i) {
        ports.in(r0);
    }
    EXPECT_EQ(host->idle().turns(), 1);
    // The count starts again after each turn, so twice the limit adds two turns to the one already
    // made.
    for (int i = 0; i < IdleWait::quietReadsPerTurn * 2; ++i) {
        ports.in(r1);
    }
    EXPECT_EQ(host->idle().turns(), 3);
}

}  // namespace
