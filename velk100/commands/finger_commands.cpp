#include "commands/finger_commands.h"

#include "commands/command.h"
#include "commands/finger_packet.h"
#include "frames/byte_order.h"
#include "frames/commands.h"
#include "frames/frame.h"
#include "session/datagram.h"
#include "velk100.h"

namespace velk::proto {

size_t BuildModuleCommand(uint8_t* out, size_t capacity, const ModuleCommand& command,
                          uint32_t address, const int32_t* params) {
    uint8_t body[kMaxCommandPacket - kPacketOverhead] = {command.instruction};
    size_t n = 1;
    for (size_t i = 0; i < command.paramCount; ++i) {
        // A 2-byte parameter high byte first, a 1-byte one as its low byte.
        const auto v = static_cast<uint32_t>(params[i]);
        if (command.paramWidths[i] == 2) {
            bytes::WriteBe16(body + n, v);
            n += 2;
        } else {
            body[n++] = static_cast<uint8_t>(v);
        }
    }
    return BuildModulePacket(out, capacity, address, kPacketCommand, body, n);
}

namespace {

// Sends one module command and waits for its answer. Returns the
// confirmation code, also left as the session's result, or the exchange's result code;
// `answered` tells which, and only then does `answer` hold the module's bytes.
int32_t Run(CDatagram& s, Finger which, int32_t address, const int32_t* params,
            uint8_t (&answer)[kMaxAnswer], bool& answered) {
    const ModuleCommand& c = ModuleCommandOf(which);
    uint8_t packet[kMaxCommandPacket];
    const size_t size =
        BuildModuleCommand(packet, sizeof packet, c, static_cast<uint32_t>(address), params);
    const int32_t r = RunDataCommand(s, Transport::Serial, static_cast<uint32_t>(address),
                                     c.terminalCommand, packet, size, answer, c.answerBytes);
    answered = r == VELK_OK;
    if (!answered) return r;
    s.SetResult(static_cast<int8_t>(answer[kConfirmOffset]));
    return s.Result();
}

int32_t Run(CDatagram& s, Finger which, int32_t address, const int32_t* params = nullptr) {
    uint8_t answer[kMaxAnswer];
    bool answered = false;
    return Run(s, which, address, params, answer, answered);
}

} // namespace

int32_t GetAttendImage(CDatagram& s, int32_t address) {
    return Run(s, Finger::Image, address);
}

int32_t GetAttendGenchar(CDatagram& s, int32_t address, int32_t bufferId) {
    const int32_t p[] = {bufferId};
    return Run(s, Finger::Genchar, address, p);
}

int32_t GetRegmodel(CDatagram& s, int32_t address) {
    return Run(s, Finger::Regmodel, address);
}

int32_t GetStorechar(CDatagram& s, int32_t address, int32_t bufferId, int32_t page) {
    const int32_t p[] = {bufferId, page};
    return Run(s, Finger::Storechar, address, p);
}

int32_t GetSearch(CDatagram& s, int32_t address, int32_t bufferId, int32_t startPage,
                  int32_t pageCount, uint16_t* pageFound) {
    if (pageFound == nullptr) return VELK_OUT_OF_RANGE;
    const int32_t p[] = {bufferId, startPage, pageCount};
    uint8_t answer[kMaxAnswer];
    bool answered = false;
    const int32_t r = Run(s, Finger::Search, address, p, answer, answered);
    // The module sends the page high byte first, like every 16-bit field of
    // its packets; the caller gets the page number itself.
    if (answered) *pageFound = bytes::ReadBe16(answer + kFoundPageOffset);
    return r;
}

int32_t GetAttendUpChar(CDatagram& s, int32_t address, int32_t bufferId) {
    if (s.RefuseCommand()) return VELK_NOT_WRITTEN; // inside another command's wait
    const ModuleCommand& c = ModuleCommandOf(Finger::UpChar);
    const int32_t p[] = {bufferId};
    uint8_t packet[kMaxCommandPacket];
    const size_t size =
        BuildModuleCommand(packet, sizeof packet, c, static_cast<uint32_t>(address), p);
    uint8_t frame[FrameSize(kMaxCommandPacket)];
    const size_t n = BuildFrame(frame, sizeof frame, static_cast<uint32_t>(address),
                                c.terminalCommand, packet, size);
    // The template comes later as terminal frames of its own; only the write
    // can fail here, and a refused write is reported.
    s.SetResult(s.PostWrite(frame, static_cast<int32_t>(n)) ? VELK_OK : VELK_NOT_WRITTEN);
    return s.Result();
}

int32_t ClearImage(CDatagram& s, int32_t address) {
    return Run(s, Finger::ClearImage, address);
}

int32_t GetVfypwd(CDatagram& s, int32_t address) {
    return Run(s, Finger::Vfypwd, address);
}

int32_t WriteFingerCard(CDatagram& s, int32_t address, const uint8_t* data8) {
    if (data8 == nullptr) return VELK_OUT_OF_RANGE;
    return RunStatusCommand(s, Transport::ByMode, static_cast<uint32_t>(address),
                            kCmdWriteFingerCard, data8, 8);
}

} // namespace velk::proto
