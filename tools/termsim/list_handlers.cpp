// The terminal's card list commands: downloads add entries, a lookup answers
// the card's flag (0 when not listed), the count and clearing act on the list.
#include "mifare_card.h"
#include "terminal.h"

namespace velk::termsim {

namespace {

constexpr uint8_t kListFull = 0x08; // status: the list has no room for the entries

// Passes the raw payload and the fixed entry size to the list, then turns the list's result into a
// status: Ok gives 0, Malformed gives BadRequest and Full gives kListFull. The count is read
// before the download so that the printed number of entries added is the difference between the
// counts before and after.
void Download(Terminal& t, const Request& r, Reply& reply, size_t entryBytes, const char* kind) {
    const size_t before = t.List().Count();
    switch (t.List().Download(r.payload, r.size, entryBytes)) {
    case CardList::Result::Ok:
        reply.Status(0);
        t.Print("%s list: %zu entries added, %zu listed", kind, t.List().Count() - before,
                t.List().Count());
        break;
    case CardList::Result::Malformed:
        reply.Status(CardStatus::BadRequest);
        t.Print("%s list download malformed (%zu bytes)", kind, r.size);
        break;
    case CardList::Result::Full:
        reply.Status(kListFull);
        t.Print("%s list download refused: the list is full", kind);
        break;
    }
}

} // namespace

// 0x2F takes 5-byte IC entries and 0x31 takes 14-byte ID entries. Both share the one list that
// lookup (0x30), clear (0x32) and count (0x33) act on.
void RegisterListCommands(Terminal& terminal) {
    terminal.Register(
        0x2F, [](Terminal& t, const Request& r, Reply& reply) { Download(t, r, reply, 5, "IC"); });
    terminal.Register(
        0x31, [](Terminal& t, const Request& r, Reply& reply) { Download(t, r, reply, 14, "ID"); });
    terminal.Register(0x30, [](Terminal& t, const Request& r, Reply& reply) {
        // A lookup needs exactly the four bytes of a card number. Any other size gets BadRequest
        // with no flag byte.
        if (r.size != 4) return reply.Status(CardStatus::BadRequest);
        // The card number is little-endian: payload 4D 3C 2B 1A gives 0x1A2B3C4D. The top byte is
        // widened to uint32_t before the 24-bit shift, because a promoted int would overflow for
        // bytes 0x80 and up.
        const uint32_t card = r.payload[0] | (r.payload[1] << 8) | (r.payload[2] << 16) |
                              (static_cast<uint32_t>(r.payload[3]) << 24);
        // The reply carries the list's flag as one byte. The printout reads 1 as black, 2 as white
        // and anything else as not listed.
        const uint8_t flag = t.List().Lookup(card);
        reply.Status(0);
        reply.Append(&flag, 1);
        t.Print("card 0x%08X: %s", card, flag == 1 ? "black" : flag == 2 ? "white" : "not listed");
    });
    terminal.Register(0x32, [](Terminal& t, const Request& r, Reply& reply) {
        // Clear takes no payload. A request with any payload is refused and the list is kept.
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        t.List().Clear();
        reply.Status(0);
        t.Print("card list cleared");
    });
    terminal.Register(0x33, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        const auto n = static_cast<uint32_t>(t.List().Count());
        // The count goes back as four little-endian bytes, so 300 entries are sent as 2C 01 00 00.
        const uint8_t count[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        reply.Status(0);
        reply.Append(count, sizeof count);
        t.Print("card list holds %u entries", n);
    });
}

} // namespace velk::termsim
