// The terminal's fingerprint commands: it unwraps the module command packet
// from the request, lets the module carry it out and wraps the module's
// answer packet in the reply. The template upload answers nothing at once;
// the terminal sends the module's answer and the template's data packets as
// frames of their own, each with the upload's command byte.
#include "commands/finger_commands.h"
#include "commands/finger_packet.h"
#include "finger_module.h"
#include "frames/commands.h"
#include "terminal.h"

#include <vector>

namespace velk::termsim {

namespace {

using proto::ModuleCommand;

struct Unwrapped {
    uint32_t address = 0;
    const uint8_t* params = nullptr;
    size_t size = 0;
};

// The request's packet, or false when it is not one whole command packet
// carrying the instruction of this terminal command.
bool Unwrap(const Request& req, const ModuleCommand& c, Unwrapped& out) {
    proto::ModulePacket p;
    if (proto::ParseModulePacket(req.payload, req.size, p) != req.size) return false;
    if (p.type != proto::kPacketCommand || p.bodySize < 1 || p.body[0] != c.instruction)
        return false;
    out = {p.address, p.body + 1, p.bodySize - 1};
    return true;
}

std::vector<uint8_t> Packet(uint32_t address, uint8_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(body.size() + proto::kPacketOverhead);
    proto::BuildModulePacket(out.data(), out.size(), address, type, body.data(), body.size());
    return out;
}

std::vector<uint8_t> Answer(uint32_t address, uint8_t code, const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> body{code};
    body.insert(body.end(), extra.begin(), extra.end());
    return Packet(address, proto::kPacketAnswer, body);
}

void ModuleCommandHandler(Terminal& t, const Request& req, Reply& reply, const ModuleCommand& c) {
    Unwrapped u;
    std::vector<uint8_t> extra;
    uint8_t code = kFingerBadPacket;
    if (Unwrap(req, c, u)) code = t.Finger().Execute(c.instruction, u.params, u.size, extra);
    // A search always answers with its page and score fields.
    if (c.answerBytes > proto::kPacketOverhead + 1) extra.resize(c.answerBytes - 12);
    const auto answer = Answer(u.address, code, extra);
    reply.Append(answer.data(), answer.size());
    t.Print("%s: module code 0x%02X", c.name, code);
}

void UploadHandler(Terminal& t, const Request& req, Reply& reply, const ModuleCommand& c) {
    reply.Silent();
    Unwrapped u;
    FingerModule::Template tpl{};
    uint8_t code = kFingerBadPacket;
    if (Unwrap(req, c, u) && u.size == 1) code = t.Finger().Upload(u.params[0], tpl);
    const auto answer = Answer(u.address, code, {});
    t.SendLater(c.terminalCommand, answer.data(), answer.size());
    size_t packets = 1;
    if (code == kFingerOk) {
        for (size_t at = 0; at < tpl.size(); at += FingerModule::kUploadChunk, ++packets) {
            const bool last = at + FingerModule::kUploadChunk >= tpl.size();
            const std::vector<uint8_t> chunk(
                tpl.begin() + static_cast<long>(at),
                tpl.begin() + static_cast<long>(at + FingerModule::kUploadChunk));
            const auto data =
                Packet(u.address, last ? proto::kPacketEnd : proto::kPacketData, chunk);
            t.SendLater(c.terminalCommand, data.data(), data.size());
        }
    }
    t.Print("%s: module code 0x%02X, %zu frames follow", c.name, code, packets);
}

void WriteFingerCard(Terminal& t, const Request& req, Reply& reply) {
    CardStatus s = req.size == 8 ? CardStatus::Ok : CardStatus::BadRequest;
    if (s == CardStatus::Ok && !t.CardPresent()) s = CardStatus::NoCard;
    if (s == CardStatus::Ok) std::copy(req.payload, req.payload + 8, t.Finger().Card().begin());
    reply.Status(s);
    t.Print("WriteFingerCard: %s", CardStatusText(s));
}

} // namespace

void RegisterFingerCommands(Terminal& terminal) {
    for (const ModuleCommand& c : proto::kModuleCommands) {
        if (c.answerBytes == 0) {
            terminal.Register(c.terminalCommand, [&c](Terminal& t, const Request& r, Reply& reply) {
                UploadHandler(t, r, reply, c);
            });
        } else {
            terminal.Register(c.terminalCommand, [&c](Terminal& t, const Request& r, Reply& reply) {
                ModuleCommandHandler(t, r, reply, c);
            });
        }
    }
    terminal.Register(proto::kCmdWriteFingerCard, WriteFingerCard);
}

} // namespace velk::termsim
