// The terminal's light and beeper: each command switches one and answers 0.
#include "frames/commands.h"
#include "terminal.h"

namespace velk::termsim {

namespace {

// Shared body of the four commands: led picks the light (true) or the beeper (false) and on picks
// the new state. A request with any payload byte gets BadRequest and changes nothing. Otherwise
// the state is set, status 0 goes back, and a line such as "beeper off" is printed.
void Switch(Terminal& t, const Request& req, Reply& reply, bool led, bool on) {
    if (req.size != 0) {
        reply.Status(CardStatus::BadRequest);
        return;
    }
    if (led) {
        t.SetLed(on);
    } else {
        t.SetBeep(on);
    }
    reply.Status(0);
    t.Print("%s %s", led ? "light" : "beeper", on ? "on" : "off");
}

} // namespace

// Each lambda only fixes the two flags passed to Switch, so another switch would need its own
// Register call with its own command constant.
void RegisterLedCommands(Terminal& terminal) {
    using namespace proto;
    terminal.Register(kCmdOpenLed, [](Terminal& t, const Request& r, Reply& reply) {
        Switch(t, r, reply, true, true);
    });
    terminal.Register(kCmdCloseLed, [](Terminal& t, const Request& r, Reply& reply) {
        Switch(t, r, reply, true, false);
    });
    terminal.Register(kCmdOpenBeep, [](Terminal& t, const Request& r, Reply& reply) {
        Switch(t, r, reply, false, true);
    });
    terminal.Register(kCmdCloseBeep, [](Terminal& t, const Request& r, Reply& reply) {
        Switch(t, r, reply, false, false);
    });
}

} // namespace velk::termsim
