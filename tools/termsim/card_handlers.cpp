// The terminal's card commands: it checks the request's shape, works on the
// card on its reader and answers with the data or a status byte.
#include "frames/commands.h"
#include "terminal.h"

#include <cstring>

namespace velk::termsim {

namespace {

constexpr size_t kKeyedHead = 8; // block or sector, key selector, 6 key bytes

// key6 and rest point into the request's payload, so they are only valid as long as the request
// is.
struct Keyed {
    int target = 0;
    KeyType key = KeyType::A;
    const uint8_t* key6 = nullptr;
    const uint8_t* rest = nullptr;
};

// Parses the keyed head of a request that must carry `extra` bytes after it.
CardStatus ParseKeyed(const Request& req, size_t extra, Keyed& out) {
    // The size must match exactly, so WriteBlockData, with 16 extra bytes, needs 24. The key
    // selector must be 0 for key A or 1 for key B. On failure, out keeps its defaults: target 0
    // and key A.
    if (req.size != kKeyedHead + extra) return CardStatus::BadRequest;
    if (req.payload[1] > 1) return CardStatus::BadRequest;
    // The target is one byte, 0 to 255; whether it names an existing block or sector is left to
    // MifareCard.
    out.target = req.payload[0];
    out.key = req.payload[1] == 0 ? KeyType::A : KeyType::B;
    out.key6 = req.payload + 2;
    out.rest = req.payload + kKeyedHead;
    return CardStatus::Ok;
}

const char* KeyName(KeyType k) {
    return k == KeyType::A ? "A" : "B";
}

// Reads four bytes little-endian as a signed amount: 10 27 00 00 gives 10000.
int32_t Amount(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// Shared frame of every card command: request shape, card presence, then the
// card operation, which answers with a status byte unless it filled data.
template <class Op>
void CardCommand(Terminal& t, const Request& req, Reply& reply, size_t extra, const char* name,
                 Op op) {
    // Statuses are checked in order: request shape, then card presence, then the operation. A
    // malformed request is therefore reported as BadRequest even with no card.
    Keyed k;
    CardStatus s = ParseKeyed(req, extra, k);
    if (s == CardStatus::Ok && !t.CardPresent()) s = CardStatus::NoCard;
    if (s == CardStatus::Ok) s = op(t.Card(), k, reply);
    // An operation that appended data and returned Ok answers with that data alone; any other
    // outcome, including Ok with nothing appended, answers with the status byte.
    if (s != CardStatus::Ok || reply.Size() == 0) reply.Status(s);
    // Logged on failure too, when target and key show ParseKeyed's defaults if the shape was bad.
    t.Print("%s %d key %s: %s", name, k.target, KeyName(k.key), CardStatusText(s));
}

void ReadCardSN(Terminal& t, const Request& req, Reply& reply) {
    // Takes no keyed head, so any payload makes the request bad. A good request answers with the
    // serial number bytes instead of a status.
    CardStatus s = req.size == 0 ? CardStatus::Ok : CardStatus::BadRequest;
    if (s == CardStatus::Ok && !t.CardPresent()) s = CardStatus::NoCard;
    if (s == CardStatus::Ok) {
        const auto sn = t.Card().SerialNumber();
        reply.Append(sn.data(), sn.size());
    } else {
        reply.Status(s);
    }
    t.Print("ReadCardSN: %s", CardStatusText(s));
}

} // namespace

// Extra byte counts per command: none for the block and sector reads, 4 for the amount of AddCash,
// DecCash and InitBurse, 16 for a block or trailer write, and 48 for a sector write.
void RegisterCardCommands(Terminal& terminal) {
    using namespace proto;
    terminal.Register(kCmdReadCardSN, ReadCardSN);
    terminal.Register(kCmdReadBlockData, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 0, "ReadBlockData", [](MifareCard& c, const Keyed& k, Reply& r) {
            uint8_t block[MifareCard::kBlockSize];
            const CardStatus s = c.ReadBlock(k.target, k.key, k.key6, block);
            if (s == CardStatus::Ok) r.Append(block, sizeof block);
            return s;
        });
    });
    terminal.Register(kCmdWriteBlockData, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 16, "WriteBlockData", [](MifareCard& c, const Keyed& k, Reply&) {
            return c.WriteBlock(k.target, k.key, k.key6, k.rest);
        });
    });
    terminal.Register(kCmdAddCash, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 4, "AddCash", [](MifareCard& c, const Keyed& k, Reply&) {
            return c.Increment(k.target, k.key, k.key6, Amount(k.rest));
        });
    });
    terminal.Register(kCmdDecCash, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 4, "DecCash", [](MifareCard& c, const Keyed& k, Reply&) {
            return c.Decrement(k.target, k.key, k.key6, Amount(k.rest));
        });
    });
    terminal.Register(kCmdInitBurse, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 4, "InitBurse", [](MifareCard& c, const Keyed& k, Reply&) {
            return c.InitValue(k.target, k.key, k.key6, Amount(k.rest));
        });
    });
    terminal.Register(kCmdReadSectorData, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 0, "ReadSectorData",
                    [](MifareCard& c, const Keyed& k, Reply& r) {
                        // ReadSector fills three blocks, 48 bytes, the same size a sector write
                        // takes.
                        uint8_t data[3 * MifareCard::kBlockSize];
                        const CardStatus s = c.ReadSector(k.target, k.key, k.key6, data);
                        if (s == CardStatus::Ok) r.Append(data, sizeof data);
                        return s;
                    });
    });
    terminal.Register(kCmdWriteSectorData, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 48, "WriteSectorData",
                    [](MifareCard& c, const Keyed& k, Reply&) {
                        return c.WriteSector(k.target, k.key, k.key6, k.rest);
                    });
    });
    terminal.Register(kCmdWriteSectorKey, [](Terminal& t, const Request& req, Reply& reply) {
        CardCommand(t, req, reply, 16, "WriteSectorKey", [](MifareCard& c, const Keyed& k, Reply&) {
            return c.WriteTrailer(k.target, k.key, k.key6, k.rest);
        });
    });
}

} // namespace velk::termsim
