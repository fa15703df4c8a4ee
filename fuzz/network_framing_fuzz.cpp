// How much of a message received on a connection is still to come: the TCP
// client's reply scan and the server's message completion, on every prefix of
// the bytes. Neither may ask for more than the capacity, call a frame whole
// before its bytes are in, or give up on a frame that has begun and fits.
// A frame the terminal sent on its own may be longer than the capacity: it
// is passed on, never kept.
#include "frames/tcp_reply.h"
#include "frames/terminal_message.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The client's reply scan, for a request to address 1 and one naming none
    // (each with and without frames handed on), while bytes still come and
    // once the wait is over: it may ask for no more
    // than the capacity, call a reply whole before its bytes are in, skip
    // nothing or more than is in, or ask for bytes it already has.
    for (const size_t capacity : {size_t{3000}, size_t{1000}, size_t{16}}) {
        for (const velk::net::ReplyFor request :
             {velk::net::ReplyFor{true, 1}, velk::net::ReplyFor{},
              velk::net::ReplyFor{true, 1, true}, velk::net::ReplyFor{false, 0, true}}) {
            for (size_t got = 0; got <= std::min(size, capacity); ++got) {
                for (const bool final : {false, true}) {
                    const velk::net::ReplyScan s =
                        velk::net::ScanReply(data, got, capacity, request, final);
                    if (s.want > capacity && s.step != velk::net::ReplyScan::Pass) std::abort();
                    switch (s.step) {
                    case velk::net::ReplyScan::Pass:
                        // Only a frame handed on is passed, from what is in.
                        if (!request.handOn || s.skip == 0 || s.skip > got || s.want < s.skip)
                            std::abort();
                        break;
                    case velk::net::ReplyScan::Complete:
                    case velk::net::ReplyScan::Oversize:
                        if (s.want > got || s.want == 0) std::abort();
                        break;
                    case velk::net::ReplyScan::More:
                        if (s.want <= got) std::abort();
                        break;
                    case velk::net::ReplyScan::Skip:
                        if (s.skip == 0 || s.skip > got) std::abort();
                        break;
                    }
                }
            }
        }
        // The exchange's own loop: skipping as told always ends.
        size_t at = 0, got = std::min(size, capacity);
        for (;;) {
            const velk::net::ReplyScan s =
                velk::net::ScanReply(data + at, got, capacity, velk::net::ReplyFor{true, 1}, true);
            if (s.step != velk::net::ReplyScan::Skip) break;
            at += s.skip;
            got -= s.skip;
        }
        for (size_t g = 0; g <= std::min(size, capacity); ++g) {
            const bool whole = velk::net::TerminalMessageComplete(data, g, capacity);
            if (g >= capacity && !whole) std::abort();
        }
    }
    // A request names an address only as one whole frame.
    const velk::net::ReplyFor r = velk::net::RequestAddress(data, size);
    if (r.addressed && (size < 9 || data[0] != 0xA5 || data[1] != 0xA5)) std::abort();
    return 0;
}
