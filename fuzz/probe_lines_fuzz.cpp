// The console's receive handling (reports, the history, both display forms)
// and its send builders, on any received bytes or typed text.
#include "framehistory.h"
#include "frameline.h"
#include "hexconv.h"
#include "reports.h"
#include "sendframe.h"
#include "textutil.h"

#include <cstdlib>
#include <span>
#include <string>

// Feeds the same input bytes to every receive handler and send builder, and aborts only on the two
// bounds checked below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> frame(data, size);
    (void)probe::ParseRecvReports(frame);
    (void)probe::HexFrameLine(frame);
    (void)probe::TextFrameLine(frame);
    // These are static, so the history and its count carry over from one fuzz input to the next.
    // The bound check after RecordFrame therefore holds across many recorded frames, not just one.
    static probe::FrameHistory history;
    static int32_t count = 0;
    probe::RecordFrame(history, count, frame);
    if (count < 0 || count > probe::kHistoryFrames) std::abort();

    // The string is built with an explicit size, so zero bytes inside the input stay part of the
    // typed text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    probe::HexStrToBytes(text, bytes);
    (void)probe::BytesToHexStr(frame);
    probe::DecodeEscapes(text, bytes);
    (void)probe::SplitSendFileText(QString::fromLatin1(text.data(), static_cast<qsizetype>(size)));
    probe::SendRequest request;
    request.text = text;
    // The first three bytes pick the request options. For example, bytes 7, 9, 3 give device index
    // 7 % 5 = 2 and a handle of the first 9 % 6 = 3 characters. The value 3 sets bit 0 (addEnd)
    // and bit 1 (sendHex).
    request.deviceIndex = size > 0 ? data[0] % 5 : 0;
    request.handle = size > 1 ? text.substr(0, data[1] % 6) : "";
    request.addEnd = size > 2 && (data[2] & 1);
    request.sendHex = size > 2 && (data[2] & 2);
    const probe::SendResult result = probe::BuildSendFrame(request);
    // A frame built with status Ok must never be longer than kMaxSendFrame.
    if (result.status == probe::SendStatus::Ok && result.frame.size() > probe::kMaxSendFrame)
        std::abort();
    return 0;
}
