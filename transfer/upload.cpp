/*
 * Receives one file from the handheld over the loop, stores it in the working directory, and
 * supplies the write helpers that the DATA conversion shares. uploadFile settles the name, reads
 * the header, creates the file and passes the body to one of three routines, chosen by file type
 * and conversion setting. These write to the single handle in core::state.openFile, so
 * takeOpenFile has to come first. A count of unread bytes goes with their writes, and on failure
 * that many are drained before the abort.
 */
#include "transfer/upload.h"

#include "console/console_driver.h"
#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/loop_device.h"
#include "transfer/command_typing.h"
#include "transfer/data_conversion.h"
#include "transfer/file_header.h"
#include "transfer/transfer_progress.h"

namespace transfer {

namespace {

constexpr int dosNameSize = 96;
constexpr int answerSize = 32;  // "%31s"
constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t endOfFile = 0x1A;
constexpr char dosLineEnd[] = "\r\n";
constexpr char unixLineEnd[] = "\n";

// The records of a TEXT body, one line each, then the end of the text.
void convertTextFile(std::int32_t remaining) {
    std::uint8_t data[blockSize];
    bool ended = false;
    // remaining stays even and never drops below 0: it starts as whole blocks, and each length is
    // cut to it and read in even amounts.
    while (remaining > 0) {
        if (ended) {
            const std::int32_t count = remaining < blockSize ? remaining : blockSize;
            loop::readBytes(data, static_cast<std::int16_t>(count));
            remaining -= count;
            addProgress(count);
            continue;
        }
        std::uint8_t lengthWord[2];
        loop::readBytes(lengthWord, 2);
        remaining -= 2;
        addProgress(2);
        // The 16-bit cast turns a word with its top bit set negative: FF FF becomes -1 and ends
        // the text. A length of 0 gives an empty line.
        std::int32_t length = static_cast<std::int16_t>(lengthWord[0] << 8 | lengthWord[1]);
        if (length > remaining) {
            length = remaining;
        }
        if (length < 0) {
            ended = true;
            continue;
        }
        while (length > 0) {
            // A 301-byte line goes in pieces of 256 and 45. As 256 is even, only the last piece
            // can be odd; here 46 bytes are read and 45 written.
            const std::int32_t piece = length < blockSize ? length : blockSize;
            length -= piece;
            // The fill byte after an odd length goes with the piece.
            const std::int32_t taken = (piece + 1) & ~1;
            loop::readBytes(data, static_cast<std::int16_t>(taken));
            remaining -= taken;
            addProgress(taken);
            writeOrAbort(data, static_cast<int>(piece), remaining);
        }
        writeLineEnd(remaining);
    }
    endTextFile();
}

void copyRawFile(const std::uint8_t* header, int blocks, std::int32_t remaining) {
    // The header goes into the file too, because downloadRaw expects to find it at the start when
    // the file is sent back.
    writeOrAbort(header, headerSize, remaining);
    std::uint8_t data[blockSize];
    for (int block = 0; block < blocks; ++block) {
        loop::readBytes(data, blockSize);
        remaining -= blockSize;
        addProgress(blockSize);
        writeOrAbort(data, blockSize, remaining);
    }
}

}  // namespace

// A short write counts as a failure. The caller passes what is still unread at that moment: a
// smaller number would leave file bytes on the loop, a larger one would ask for bytes beyond the
// file. Callers carry on as if the write succeeded, so they rely on the abort not returning.
void writeOrAbort(const void* bytes, int count, std::int32_t remaining) {
    if (platform::writeFile(core::state.openFile, bytes, count) != count) {
        loop::drainBytes(remaining);
        core::abortToMainLoop(core::abortDiskWrite);
    }
}

void writeLineEnd(std::int32_t remaining) {
    if (platform::textForm() == platform::TextForm::unixLines) {
        writeOrAbort(unixLineEnd, sizeof unixLineEnd - 1, remaining);
    } else {
        writeOrAbort(dosLineEnd, sizeof dosLineEnd - 1, remaining);
    }
}

void endTextFile() {
    if (platform::textForm() == platform::TextForm::dosLines) {
        platform::writeFile(core::state.openFile, &endOfFile, 1);
    }
}

void takeOpenFile(platform::FileHandle file) {
    // Only a display log can hold the slot here, also while its new name is
    // awaited; that request stands.
    if (core::state.openFile != platform::noFile) {
        platform::closeFile(core::state.openFile);
        if (core::state.logState == core::logActive) {
            core::state.logState = core::logOff;
        }
    }
    core::state.openFile = file;
}

void uploadFile() {
    char dosName[dosNameSize];
    switch (core::state.linkMode) {
        case core::linkIdleLocal:
        case core::linkRemoteWaiting: {
            char answer[answerSize] = "";
            console::driver->prompt("Upload which file to PC? ", "%31s", answer);
            if (answer[0] == '\0') {
                console::driver->message(0, "%s", "");
                return;
            }
            beginProgress(Direction::upload, answer);
            console::driver->message(1, "Sending Command to ORVIX...");
            // typeCommand reads on to the line feed after the command, so the next bytes taken
            // from the loop are the header.
            typeCommand("copy%s to:%d%s\r", answer);
            break;
        }
        case core::linkUploadNamed:
            receiveLine(dosName);
            break;
        default:
            break;
    }

    std::uint8_t header[headerSize];
    // The first two bytes are read alone so that a refusal shorter than a header is recognised
    // without waiting for all 32.
    loop::readBytes(header, 2);
    if (header[0] == escape) {
        // Display output instead of a file: the handheld refused the copy.
        core::abortToMainLoop(core::abortTransfer);
    }
    loop::readBytes(header + 2, headerSize - 2);
    const std::uint16_t type = headerType(header);
    const std::uint16_t blocks = headerBlocks(header);
    if (core::state.linkMode != core::linkUploadNamed) {
        dosNameForUpload(header, core::settings.conversionFlag, dosName);
    }
    const std::int32_t remaining = blocks * blockSize;
    // An upload begun at the prompt already runs under the typed name, so it is renamed; beginning
    // it again would count a second transfer.
    if (transferRunning()) {
        nameProgress(dosName);
    } else {
        beginProgress(Direction::upload, dosName);
    }
    setProgressTotal(headerSize + remaining);
    // Counted only here, because addProgress ignores bytes while no transfer runs.
    addProgress(headerSize);

    // Every name here comes from the loop.
    const platform::FileHandle file =
        platform::createFile(dosName, platform::NameScope::workingDirectory);
    if (file == platform::noFile) {
        loop::drainBytes(remaining);
        core::abortToMainLoop(core::abortDiskWrite);
    }
    takeOpenFile(file);

    // With conversion off, a DATA file falls to the raw copy, header included; TEXT is converted
    // whatever the setting.
    if (core::settings.conversionFlag && type == dataType) {
        console::driver->message(
            0, "Uploading/converting DATA file %s: %d records.  (Any key aborts)", dosName, blocks);
        convertDataFile(blocks, header);
    } else if (type != textType) {
        console::driver->message(0, "Uploading %s file %s: %d records.  (Any key aborts)",
                                 fileTypeName(type), dosName, blocks);
        copyRawFile(header, blocks, remaining);
    } else {
        console::driver->message(
            0, "Uploading/converting TEXT file %s: %d records.  (Any key aborts)", dosName, blocks);
        convertTextFile(remaining);
    }

    platform::closeFile(core::state.openFile);
    // Frees the slot; otherwise the next takeOpenFile would close the same handle again.
    core::state.openFile = platform::noFile;
    core::linkServiceDone(loop::device.remote != 0);
    endProgress(Outcome::completed);
    console::showKeyboardActive();
}

}  // namespace transfer
