// Gives a link idle turns, as the host does when the program is quiet, until
// a condition holds. Bounded, so that a fault fails the test instead of
// hanging it.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "wire/loop_link.h"

namespace testsupport {

constexpr auto linkPatience = std::chrono::seconds(5);

inline bool pumpLink(wire::LoopLink& link, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + linkPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        link.idle();
        poll(nullptr, 0, 1);
    }
    return true;
}

}  // namespace testsupport
