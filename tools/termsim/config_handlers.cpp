// The terminal's configuration commands: each stores its block in the
// terminal's settings and answers 0; the readers answer the status byte and
// their data. Keys and passwords are stored but never printed.
#include "mifare_card.h"
#include "terminal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace velk::termsim {

namespace {

// Each entry describes a command that copies its payload verbatim into one fixed-size field of
// TerminalSettings, which is located by offset and size.
struct Setting {
    uint8_t command;
    const char* what;
    size_t offset; // of the field in TerminalSettings
    size_t size;   // the payload it takes
    bool secret;
};

// Fills the offset and size members in order, so each entry's expected payload size is exactly the
// size of its field.
#define VELK_FIELD(name) offsetof(TerminalSettings, name), sizeof(TerminalSettings::name)

// Commands whose size or target varies (0x1E, 0x52) and the commands that read are registered
// separately below.
constexpr Setting kSettings[] = {
    {0x1F, "parameter block", VELK_FIELD(param), false},
    {0x20, "application type", VELK_FIELD(appType), false},
    {0x21, "flags", VELK_FIELD(flag), false},
    {0x22, "communication type", VELK_FIELD(commType), false},
    {0x23, "line address", VELK_FIELD(lineAddress), false},
    {0x24, "record mode", VELK_FIELD(recordMode), false},
    {0x25, "response time", VELK_FIELD(responseTime), false},
    {0x26, "card interval", VELK_FIELD(cardInterval), false},
    {0x27, "lock", VELK_FIELD(lock), false},
    {0x28, "card over-time", VELK_FIELD(cardOverTime), false},
    {0x29, "access mode", VELK_FIELD(accessMode), false},
    {0x2A, "list version", VELK_FIELD(listVersion), false},
    {0x2C, "authorisation groups", VELK_FIELD(authGroup), false},
    {0x37, "terminal keys", VELK_FIELD(keys), true},
    {0x38, "clock", VELK_FIELD(clock), false},
    {0x3C, "IP, mask and gateway", VELK_FIELD(ip), false},
    {0x3D, "MAC address", VELK_FIELD(mac), false},
    {0x3E, "terminal port", VELK_FIELD(terminalPort), false},
    {0x3F, "server IP", VELK_FIELD(serverIp), false},
    {0x40, "server port", VELK_FIELD(serverPort), false},
    {0x41, "PIN id and password", VELK_FIELD(pinIdAndPd), true},
    {0x42, "quotas", VELK_FIELD(quota), false},
    {0x43, "wireless address", VELK_FIELD(wirelessAddress), false},
    {0x44, "card sectors", VELK_FIELD(cardSectors), false},
    {0x45, "font", VELK_FIELD(font), false},
    {0x47, "serial number", VELK_FIELD(serialNumber), false},
    {0x49, "card time segments", VELK_FIELD(timeSegments), false},
    {0x50, "beeper times", VELK_FIELD(beepTimes), false},
    {0x51, "access validity", VELK_FIELD(accessValidTime), false},
};

#undef VELK_FIELD

// Writes through this pointer go straight into the settings object's bytes at offset.
uint8_t* Field(TerminalSettings& s, size_t offset) {
    return reinterpret_cast<uint8_t*>(&s) + offset;
}

// Secret fields print only "(set)" and blocks over 12 bytes print their length. Anything else
// prints as space-separated hex, for example "01 0A FF".
std::string Shown(const uint8_t* p, size_t n, bool secret) {
    if (secret) return "(set)";
    if (n > 12) return std::to_string(n) + " bytes";
    std::string out;
    // Four bytes hold " %02X" (three characters) plus its terminating zero.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

void Store(Terminal& t, const Request& r, Reply& reply, uint8_t* field, size_t size,
           const char* what, bool secret) {
    // A payload of the wrong size is refused with BadRequest, and the field keeps its old value.
    if (r.size != size) {
        reply.Status(CardStatus::BadRequest);
        t.Print("%s: %zu bytes where %zu belong, refused", what, r.size, size);
        return;
    }
    std::memcpy(field, r.payload, size);
    // Success answers status 0 and no data.
    reply.Status(0);
    t.Print("%s set: %s", what, Shown(field, size, secret).c_str());
}

void Identity(Terminal& t, Reply& reply) {
    // The 64-byte answer holds the serial number at the start and the model text from byte 8,
    // including its terminating zero. The remaining bytes stay zero.
    uint8_t id[64] = {};
    const TerminalSettings& s = t.Settings();
    std::memcpy(id, s.serialNumber.data(), s.serialNumber.size());
    const char model[] = "Velk100 simulated terminal";
    std::memcpy(id + 8, model, sizeof model);
    reply.Status(0);
    reply.Append(id, sizeof id);
}

} // namespace

void RegisterConfigCommands(Terminal& terminal) {
    for (const Setting& s : kSettings) {
        // The entry is captured by value, so each handler keeps its own offset, size and label.
        // t.Settings() is looked up at call time, so the handler writes to the terminal that
        // received the request.
        terminal.Register(s.command, [s](Terminal& t, const Request& r, Reply& reply) {
            Store(t, r, reply, Field(t.Settings(), s.offset), s.size, s.what, s.secret);
        });
    }
    // Factory settings: 21 bytes, also taken with one zero byte behind them.
    terminal.Register(0x1E, [](Terminal& t, const Request& r, Reply& reply) {
        auto& f = t.Settings().factory;
        // A 22-byte payload whose last byte is not zero goes to the else branch, where it is
        // refused as the wrong size.
        if (r.size == f.size() + 1 && r.payload[f.size()] == 0) {
            // The copy keeps the same payload pointer with a shorter size, so the trailing zero
            // byte is simply not read.
            Request trimmed = r;
            trimmed.size = f.size();
            Store(t, trimmed, reply, f.data(), f.size(), "factory settings", false);
        } else {
            Store(t, r, reply, f.data(), f.size(), "factory settings", false);
        }
    });
    // 0x52 carries the super password (8 bytes) or the display title (16 bytes).
    terminal.Register(0x52, [](Terminal& t, const Request& r, Reply& reply) {
        TerminalSettings& s = t.Settings();
        // Only exactly superPassword.size() bytes select the password. Any other size goes to the
        // title, where Store refuses it unless it matches the title's size.
        if (r.size == s.superPassword.size()) {
            Store(t, r, reply, s.superPassword.data(), r.size, "super password", true);
        } else {
            Store(t, r, reply, s.lcdTitle.data(), s.lcdTitle.size(), "display title", false);
        }
    });
    terminal.Register(0x2B, [](Terminal& t, const Request& r, Reply& reply) {
        // The read and reset commands take no payload. Any payload is refused with BadRequest and
        // no data.
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        reply.Status(0);
        reply.Append(t.Settings().param.data(), t.Settings().param.size());
        t.Print("parameter block read");
    });
    terminal.Register(0x2E, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        // Settings return to the terminal's factory settings, and the records and card list are
        // emptied as well.
        t.Settings() = t.FactorySettings();
        t.Records().Clear();
        t.List().Clear();
        reply.Status(0);
        t.Print("initialised: factory settings, no records, empty card list");
    });
    terminal.Register(0x39, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        // The count is cut to 16 bits, so 70000 records are reported as 4464.
        const auto records = static_cast<uint16_t>(t.Records().Size());
        // The answer is "VELK", then the address and the record count, each low byte first. For
        // example, address 0x0102 with 3 records gives 56 45 4C 4B 02 01 03 00.
        const uint8_t answer[8] = {'V',
                                   'E',
                                   'L',
                                   'K',
                                   static_cast<uint8_t>(t.Address()),
                                   static_cast<uint8_t>(t.Address() >> 8),
                                   static_cast<uint8_t>(records),
                                   static_cast<uint8_t>(records >> 8)};
        reply.Status(0);
        reply.Append(answer, sizeof answer);
        t.Print("communication test answered");
    });
    terminal.Register(0x46, [](Terminal& t, const Request& r, Reply& reply) {
        if (r.size != 0) return reply.Status(CardStatus::BadRequest);
        // No payload is expected. The answer is the 64-byte identity block built by Identity.
        Identity(t, reply);
        t.Print("serial number read");
    });
}

} // namespace velk::termsim
