// The transfer in hand as the user sees it: a text for the status line,
// renewed at most ten times a second and showing the result at the end for
// a while, and
// lines for a front end that shows them apart from a status line (one a
// second while the transfer runs, and one when it ends).
#pragma once

#include <cstdint>

#include "frontend/frontend.h"
#include "transfer/transfer_progress.h"

namespace host {

// One line about `progress`, `elapsed_ms` after it began: direction, name,
// bytes done and total, percent, rate and time left; the result once ended.
void describeProgress(const transfer::Progress& progress, std::uint32_t elapsed_ms, char* text,
                      int size);

class TransferReport {
  public:
    static constexpr int textSize = 160;
    static constexpr std::uint32_t statusInterval_ms = 100;
    static constexpr std::uint32_t lineInterval_ms = 1000;
    static constexpr std::uint32_t resultShown_ms = 10000;

    // Looks at the transfers' progress at `now_ms`; gives `frontend` its
    // lines. True when the status text changed.
    bool update(std::uint32_t now_ms, frontend::Frontend& frontend);
    // "" before the first transfer and once its result has been shown.
    const char* statusText() const { return text; }

  private:
    std::uint32_t serial = 0;
    transfer::Outcome shownOutcome = transfer::Outcome::none;
    std::uint32_t begin_ms = 0;
    std::uint32_t status_ms = 0;
    std::uint32_t line_ms = 0;
    std::uint32_t ended_ms = 0;
    char text[textSize] = "";
};

}  // namespace host
