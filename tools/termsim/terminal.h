// One simulated terminal: its address, the card on its reader, its light and
// beeper. It takes whole request frames and gives the reply frame, looking the
// command byte up in a table of handlers, so further commands are added by
// registering handlers. Pure: no OS calls; not thread-safe (the simulator
// serialises access).
#pragma once

#include "card_list.h"
#include "finger_module.h"
#include "mifare_card.h"
#include "record_store.h"
#include "terminal_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velk::termsim {

struct Request {
    uint16_t address = 0;
    uint8_t command = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
    bool network = false; // arrived over TCP, else on the serial line
};

// The reply a handler fills: a status byte, data, or both. No bytes means the
// terminal sends nothing.
class Reply {
  public:
    static constexpr size_t kMaxPayload = 2994; // fits the library's reply buffer

    void Status(uint8_t status) { Append(&status, 1); }
    void Status(CardStatus status) { Status(static_cast<uint8_t>(status)); }
    void Append(const uint8_t* data, size_t n);
    void Silent() { silent_ = true; }

    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return size_; }
    bool IsSilent() const { return silent_; }

  private:
    std::array<uint8_t, kMaxPayload> bytes_{};
    size_t size_ = 0;
    bool silent_ = false;
};

class Terminal;
using Handler = std::function<void(Terminal&, const Request&, Reply&)>;

class Terminal {
  public:
    explicit Terminal(uint16_t address, const MifareCard& card = MifareCard());

    // Adds or replaces the handler of a command byte.
    void Register(uint8_t command, Handler handler);
    bool Handles(uint8_t command) const { return static_cast<bool>(handlers_[command]); }
    // The handler of a command byte (empty when none), e.g. to wrap it.
    const Handler& HandlerOf(uint8_t command) const { return handlers_[command]; }

    // Takes one whole frame. Writes the reply frame into out and returns its
    // size, or 0 when the terminal does not answer: a frame for another
    // address, a wrong checksum or length, an unknown command, a silent handler.
    size_t HandleFrame(const uint8_t* frame, size_t size, uint8_t* out, size_t capacity,
                       bool network = false);

    uint16_t Address() const { return address_; }
    MifareCard& Card() { return card_; }
    const MifareCard& Card() const { return card_; }
    bool CardPresent() const { return cardPresent_; }
    void SetCardPresent(bool present) { cardPresent_ = present; }
    bool LedOn() const { return ledOn_; }
    bool BeepOn() const { return beepOn_; }
    void SetLed(bool on) { ledOn_ = on; }
    void SetBeep(bool on) { beepOn_ = on; }
    FingerModule& Finger() { return finger_; }

    // Frames the terminal sends on its own once it has handled a request
    // (after its reply, if any); the simulator takes and sends them.
    void SendLater(uint8_t command, const uint8_t* payload, size_t size);
    std::vector<std::vector<uint8_t>> TakeLater();
    RecordStore& Records() { return records_; }
    TerminalSettings& Settings() { return settings_; }
    // What InitTerminal goes back to: TerminalSettings' defaults unless set
    // here (a fleet gives each terminal a serial number of its own). Setting
    // it sets the settings too.
    const TerminalSettings& FactorySettings() const { return factory_; }
    void SetFactorySettings(const TerminalSettings& settings) {
        factory_ = settings;
        settings_ = settings;
    }
    CardList& List() { return list_; }

    // Where the terminal tells what it does (one line per call, no newline).
    using Printer = void (*)(const char* line, void* context);
    void SetPrinter(Printer printer, void* context) {
        printer_ = printer;
        printerContext_ = context;
    }
    void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    uint16_t address_;
    MifareCard card_;
    bool cardPresent_ = true;
    bool ledOn_ = false;
    bool beepOn_ = false;
    FingerModule finger_;
    std::vector<std::vector<uint8_t>> later_;
    RecordStore records_;
    TerminalSettings settings_;
    TerminalSettings factory_;
    CardList list_;
    std::array<Handler, 256> handlers_{};
    Printer printer_ = nullptr;
    void* printerContext_ = nullptr;
};

// Registers the card, light and beeper commands.
void RegisterCardCommands(Terminal& terminal);
void RegisterLedCommands(Terminal& terminal);
void RegisterFingerCommands(Terminal& terminal);
// Registers the record, configuration and card list commands.
void RegisterRecordCommands(Terminal& terminal);
void RegisterConfigCommands(Terminal& terminal);
void RegisterListCommands(Terminal& terminal);

} // namespace velk::termsim
