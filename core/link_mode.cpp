/*
 * Holds the rules for moving state.linkMode: service requests, start, recovery and completion
 * overwrite it outright, while the remote-state transitions go through change(), which writes only
 * from the expected value, so a remote message arriving while a service is requested leaves that
 * request in place.
 */
#include "core/link_mode.h"

namespace core {

namespace {

// Moves to `to` when the value is `from`.
bool change(std::uint8_t from, std::uint8_t to) {
    if (state.linkMode != from) {
        return false;
    }
    state.linkMode = to;
    return true;
}

}  // namespace

std::uint8_t idleLinkMode(bool remote) {
    return remote ? linkRemoteWaiting : linkIdleLocal;
}

void linkStart() {
    state.linkMode = linkIdleLocal;
}

void linkRecover(AbortCode code, bool remote) {
    // The remote flag counts only for a device clear: abortTransfer with remote true still gives
    // 0.
    state.linkMode = code == abortDeviceClear && remote ? linkRemoteWaiting : linkIdleLocal;
}

void linkServiceDone(bool remote) {
    state.linkMode = idleLinkMode(remote);
}

void linkRemoteEnable() {
    change(linkIdleLocal, linkRemoteWaiting);
}

bool linkRemoteListen() {
    // A repeated listen finds 1, not 5, and returns false.
    return change(linkRemoteWaiting, linkRemoteReceive);
}

void linkGoToLocal() {
    change(linkRemoteReceive, linkRemoteWaiting);
}

void linkRemoteDisable() {
    // From 5 the first change fails and the second gives 0; a requested service, say 3, fails both
    // and stays.
    if (!change(linkRemoteReceive, linkIdleLocal)) {
        change(linkRemoteWaiting, linkIdleLocal);
    }
}

void linkRequestUpload() {
    state.linkMode = linkUploadNamed;
}

void linkRequestDownload() {
    state.linkMode = linkDownload;
}

void linkRequestBuiltInDownload() {
    state.linkMode = linkDownloadBuiltIn;
}

void linkRequestHostCommand() {
    state.linkMode = linkHostCommand;
}

void linkRequestLoopSelection() {
    state.linkMode = linkSelectLoop;
}

}  // namespace core
