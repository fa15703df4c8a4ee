// The terminal's record commands: it hands out stored records from the
// oldest on, drops them when told, and empties its store.
#include "mifare_card.h"
#include "terminal.h"

#include <algorithm>

namespace velk::termsim {

namespace {

constexpr size_t kMaxPerReply = 20;

// Answers with up to `wanted` records from the oldest on, data only.
void Deliver(Terminal& t, Reply& reply, size_t wanted, const char* what) {
    uint8_t data[kMaxPerReply * RecordStore::kRecordBytes];
    const size_t n = t.Records().Peek(std::min(wanted, kMaxPerReply), data, sizeof data);
    reply.Append(data, n);
    t.Print("%s: %zu of %zu stored record(s) sent", what, n / RecordStore::kRecordBytes,
            t.Records().Size());
}

size_t Le16(const uint8_t* p) {
    return static_cast<size_t>(p[0] | (p[1] << 8));
}

} // namespace

void RegisterRecordCommands(Terminal& terminal) {
    terminal.Register(0x01, [](Terminal& t, const Request& r, Reply& reply) {
        Deliver(t, reply, r.size == 2 ? Le16(r.payload) : 0, "records");
    });
    terminal.Register(0x02, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 2) {
            reply.Status(CardStatus::BadRequest);
            return;
        }
        const size_t dropped = t.Records().Drop(Le16(r.payload));
        t.Print("delete records: %zu dropped, %zu kept", dropped, t.Records().Size());
        // On the serial line nobody waits for this answer: the terminal keeps quiet.
        if (r.network) {
            reply.Status(0);
        } else {
            reply.Silent();
        }
    });
    terminal.Register(0x04, [](Terminal& t, const Request& r, Reply& reply) {
        Deliver(t, reply, r.size == 4 ? Le16(r.payload) : 0, "records again");
    });
    terminal.Register(0x05, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 0) {
            reply.Status(CardStatus::BadRequest);
            return;
        }
        t.Records().Clear();
        reply.Status(0);
        t.Print("records cleared");
    });
}

} // namespace velk::termsim
