/*
 * Holds the one table that pairs each exit status with its meaning, and builds two things from it:
 * the meaning of a library result for error lines, and the wrapped listing that `velk help
 * exit-codes` prints. ExitCodes hands out the array itself, so the lookup, the listing and every
 * other reader see the same entries in the same order.
 */
#include "core/exit_codes.h"

#include "velk100.h"

#include <cstdio>

namespace velk::cli {

namespace {

// The listing prints entries in the order they stand here, so this array's order is the printed
// order. Each meaning is one unbroken line; it is wrapped only when printed.
const ExitCode kExitCodes[] = {
    {VELK_OK, "success"},
    {VELK_NOT_WRITTEN, "the line could not be used: the port or connection did not open or "
                       "failed, the request could not be written, or serve could not listen"},
    {VELK_BAD_CHECKSUM, "checksum or check byte wrong"},
    {VELK_NO_REPLY, "no reply within the wait time"},
    {VELK_OTHER_REPLY, "the reply answers another command, or nothing was received"},
    {VELK_BUFFER_SMALL, "buffer too small"},
    {VELK_BAD_LENGTH, "reply too short or of the wrong length"},
    {VELK_OUT_OF_RANGE, "argument out of range"},
    {VELK_NOT_OPEN, "no session, or the operation is not available"},
    {VELK_REFUSED, "the terminal refused the command"},
    {VELK_NOT_PURSE, "the block is not a purse (value block)"},
    {kExitPurseTaken, "purse: the command failed, but the card read back shows it done (do not "
                      "run it again)"},
    {kExitPurseUnknown, "purse: the command failed and the card read back does not show whether "
                        "it was done: look at the card (velk purse show) first"},
    {kExitListMismatch, "list download: the list's count read back is not what was sent"},
    {kExitFileTooLarge, "output not written: file too large (the file-size limit, ulimit -f)"},
    {kExitDiskFull, "output not written: no space left on the device"},
    {kExitWriteFailed, "output not written: another write error"},
    {kExitTerminalBusy, "records fetch: another velk run is using the terminal (try again later)"},
    {kExitJournalForeign, "records fetch: the journal beside the file notes another terminal or "
                          "does not fit the file: nothing fetched"},
    {kExitUsage, "usage: the command line, or a file or value it names, cannot be used"},
    {kExitNotPresented, "the card or finger asked for did not come within the time given"},
    {kExitFleetFailed, "fleet: one or more terminals failed (each one's result line tells why)"},
    {kExitNoResources, "out of file descriptors or memory: run it again with fewer --jobs (or "
                       "a higher descriptor limit)"},
    {kExitFingerNotFound, "finger: no matching template (module code 0x09)"},
    {kExitFingerMismatch, "finger: the two images are not of the same finger (module code 0x0A)"},
    {kExitFingerNoPage, "finger: no such page in the module's library (module code 0x0B)"},
    {kExitFingerNoImage, "finger: no image to work on (module code 0x15)"},
    {kExitFingerOther, "finger: the module refused with another code (told on standard error)"},
};

} // namespace

std::span<const ExitCode> ExitCodes() {
    return kExitCodes;
}

std::string ResultMeaning(int32_t code) {
    // Checked before the range test, so this code gets its own text and is never looked up in the
    // table.
    if (code == VELK_RECORD_OUTCOME) return "no record";
    // Only the library's own codes: velk's share no number with them.
    if (code >= 0 && code <= VELK_NOT_PURSE)
        for (const ExitCode& e : kExitCodes)
            if (e.code == code) return e.meaning;
    // Reached by any code outside the library's range or missing from the table: velk's own 72
    // gives "result 72".
    return "result " + std::to_string(code);
}

std::string ExitCodeText() {
    // Lines wrap at 79 columns. Continuation lines get seven spaces so they line up under the
    // meaning, because the head "  %3d  " is also seven wide for codes up to three digits (code 0
    // gives "    0  ").
    constexpr size_t kWidth = 79;
    const std::string indent(7, ' ');
    std::string text = "exit status (velk help exit-codes):\n";
    for (const ExitCode& e : kExitCodes) {
        char head[16];
        std::snprintf(head, sizeof head, "  %3d  ", e.code);
        std::string line = head;
        const std::string meaning = e.meaning;
        size_t at = 0;
        while (at < meaning.size()) {
            size_t end = meaning.find(' ', at);
            if (end == std::string::npos) end = meaning.size();
            const std::string word = meaning.substr(at, end - at);
            // Breaks only when the line already holds a word past the indent, so a word longer
            // than the width still goes out on its own line. Example: a 75-byte line and a 4-byte
            // word give 75+1+4 = 80 > 79, so a new line starts.
            if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line = indent;
            }
            if (line.size() > indent.size() && line.back() != ' ') line += ' ';
            line += word;
            // Steps over the space that ended the word; after the last word, end is meaning.size()
            // and at passes it, which ends the loop.
            at = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

} // namespace velk::cli
