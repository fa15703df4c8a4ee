// How much of a message received on a connection is still to come: the TCP
// client's reply framing and the server's message completion, on every prefix
// of the bytes. Neither may ask for more than the capacity, call a frame whole
// before its bytes are in, or give up on a frame that has begun and fits.
#include "network/tcp_reply.h"
#include "network/terminal_message.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const size_t capacity : {size_t{3000}, size_t{1000}, size_t{16}}) {
        for (size_t got = 0; got <= std::min(size, capacity); ++got) {
            const velk::net::ReplyNeed need = velk::net::ReplyFraming(data, got, capacity);
            if (need.want > capacity) std::abort();
            if (need.progress == velk::net::ReplyNeed::Complete && need.want > got) std::abort();
            if (need.progress == velk::net::ReplyNeed::More && need.want <= got) std::abort();
            const bool whole = velk::net::TerminalMessageComplete(data, got, capacity);
            if (got >= capacity && !whole) std::abort();
        }
    }
    return 0;
}
