// A loop port open to other hosts, as the user at the terminal sees it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/real_terminal.h"

namespace {

using e2etest::RealTerminal;
using e2etest::shellQuoted;

// The status line says the port is open and to whom, and then from where a
// connection was refused; standard error, which is this terminal, stays off
// the screen, and the handheld's loop goes on.
TEST_F(RealTerminal, TheStatusLineSaysWhoMayConnectAndWhoWasRefused) {
    const std::vector<std::uint16_t> ports = e2etest::freePorts(2);
    handheld = std::make_unique<e2etest::LoopHandheld>(ports[1], ports[0]);
    ASSERT_TRUE(tmux.start("env -u COMSPEC SHELL=/bin/sh TERM=xterm " + shellQuoted(program) +
                               " --loop=tcp --in=0.0.0.0:" + std::to_string(ports[0]) +
                               " --out=127.0.0.1:" + std::to_string(ports[1]) +
                               " --allow-from=127.0.0.1",
                           e2etest::terminalColumns, e2etest::terminalRows));
    ASSERT_TRUE(handheld->waitForSetUp());
    ASSERT_TRUE(tmux.waitForText("OPEN PORT (--allow-from): files, no commands | in: connected"));

    ASSERT_TRUE(e2etest::closedFromElsewhere(ports[0]));
    ASSERT_TRUE(
        tmux.waitForText("OPEN PORT (--allow-from): files, no commands | refused "
                         "127.0.0.2 | in: connected"));
    handheld->show("still the loop");
    ASSERT_TRUE(tmux.waitForText("still the loop"));
    EXPECT_EQ(tmux.written().find("talvor: refused"), std::string::npos) << tmux.screenText();
}

}  // namespace
