/*
 * Keeps three handheld files in the program and hands them out by name. setupHandheld empties both
 * loop queues, plants a file name in the receive queue and asks for a built-in download.
 * findBuiltInFile looks a name up in the table, and sendBuiltInFile sends an entry filled out to
 * whole blocks.
 */
#include "services/handheld_setup.h"

#include <cstring>

#include "console/console_driver.h"
#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/byte_queue.h"
#include "transfer/file_header.h"

namespace services {

// Made from the files under data/ at build time.
extern const std::uint8_t keyboardLexBytes[];
extern const int keyboardLexByteCount;
extern const std::uint8_t keysetBasBytes[];
extern const int keysetBasByteCount;
extern const std::uint8_t bootBasBytes[];
extern const int bootBasByteCount;

namespace {

// In the order they are looked up.
const BuiltInFile builtInFiles[] = {
    {"KEYBOARD.LEX", keyboardLexBytes, keyboardLexByteCount},
    {"KEYSET.BAS", keysetBasBytes, keysetBasByteCount},
    {"BOOT.BAS", bootBasBytes, bootBasByteCount},
};

constexpr char bootLine[] = "BOOT.BAS\n";

}  // namespace

void setupHandheld() {
    console::driver->message(0, "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX");
    loop::receiveQueue.reset();
    loop::sendQueue.reset();
    // Queued as if it had come in from the loop, and after the resets, which would wipe it. The
    // terminating zero is not queued.
    for (const char* c = bootLine; *c != '\0'; ++c) {
        loop::receiveQueue.put(static_cast<std::uint8_t>(*c));
    }
    core::linkRequestBuiltInDownload();
}

const BuiltInFile* findBuiltInFile(const char* name) {
    for (const BuiltInFile& file : builtInFiles) {
        if (std::strcmp(file.dosName, name) == 0) {
            return &file;
        }
    }
    return nullptr;
}

void sendBuiltInFile(const BuiltInFile& file) {
    loop::writeBytes(file.bytes, static_cast<std::int16_t>(file.byteCount));
    // With a header that gives 2 blocks and 500 bytes held, 32 + 2 * 256 - 500 = 44 fill bytes
    // follow.
    transfer::sendFillBytes(transfer::headerSize +
                            transfer::headerBlocks(file.bytes) * transfer::blockSize -
                            file.byteCount);
}

}  // namespace services
