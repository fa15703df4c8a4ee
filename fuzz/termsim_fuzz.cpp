// The terminal simulator's request reader: a byte stream through its frame
// assembler into the terminal, which answers each request with a sound frame.
#include "faults.h"
#include "frame_assembler.h"
#include "frames/frame.h"
#include "terminal.h"

#include <cstdlib>
#include <vector>

using namespace velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> reply(termsim::Reply::kMaxPayload + 16);
    termsim::Terminal terminal(1, termsim::MifareCard());
    host::FrameAssembler assembler(5000);
    assembler.Feed(data, size, [&](const uint8_t* frame, size_t n) {
        const size_t r = terminal.HandleFrame(frame, n, reply.data(), reply.size());
        if (r != 0 && !proto::FrameChecksumOk(reply.data(), r)) std::abort();
        // The line faults reshape a reply without ever leaving its buffer.
        if (r != 0 && n > 8) {
            termsim::Faults f;
            f.replyCommand = frame[7];
            f.forcedStatus = n % 3 == 0 ? frame[8] : -1;
            f.shortReply = (frame[6] & 1) != 0;
            f.replyAddress = frame[2];
            f.corruptAt = frame[3];
            f.truncateBy = frame[4] % 8;
            std::vector<uint8_t> out(reply.size());
            if (termsim::ReshapeReply(f, reply.data(), r, out.data(), out.size()) > out.size())
                std::abort();
        }
    });
    return 0;
}
