// LinkMode changes only through these transitions, one for each row of its
// table (the values are named in program_state.h):
//
//   transition                  from     to    on
//   linkStart                   any      0     start-up
//   linkRecover                 any      0, 5  recovery after an abort: 5 after
//                                              a device clear in remote state
//   linkServiceDone             any      0, 5  the end of every service: 5 while
//                                              the remote flag is set
//   linkRemoteEnable            0        5     REN
//   linkRemoteListen            5        1     own LAD once REN was seen
//   linkGoToLocal               1        5     GTL
//   linkRemoteDisable           1 or 5   0     NRE
//   linkRequestUpload           any      2     DDL 0 while listener
//   linkRequestDownload         any      3     DDT 0 while talker
//   linkRequestBuiltInDownload  any      4     the handheld set-up
//   linkRequestHostCommand      any      6     DDL 3 while listener
//   linkRequestLoopSelection    any      7     DDL 4 while listener
//
// A transition from a value that its row does not name changes nothing. The
// remote flag is the loop device's; the transitions that depend on it are
// given it.
#pragma once

#include <cstdint>

#include "core/program_state.h"

namespace core {

// The value a finished service returns to: 5 while the remote flag is set,
// else 0.
std::uint8_t idleLinkMode(bool remote);

void linkStart();
void linkRecover(AbortCode code, bool remote);
void linkServiceDone(bool remote);
void linkRemoteEnable();
// True when the value changed, so that the remote message is shown.
bool linkRemoteListen();
void linkGoToLocal();
void linkRemoteDisable();
void linkRequestUpload();
void linkRequestDownload();
void linkRequestBuiltInDownload();
void linkRequestHostCommand();
void linkRequestLoopSelection();

}  // namespace core
