// Command-line steps that drive the console by themselves, for demonstrations
// and screenshots: connect to a port, pick a device, send texts.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace probe {

struct DemoStep {
    enum class Kind {
        Port,     // type the port into the COM field and connect
        Device,   // choose the device selector item with this text (0x00, 0x01, 0x10, 0x20)
        Hex,      // "on": send hex data; "off": send text
        Send,     // type the text into the send field and send it
        Wait,     // pause for this many milliseconds
        RecvText, // show the receive display in text form
    };
    Kind kind;
    QString value;
};

struct DemoPlan {
    std::vector<DemoStep> steps;
    int stepDelayMs = 1200; // pause before each step
    int quitAfterMs = -1;   // close the window this long after the last step; -1 never
    QString error;          // set when the arguments could not be read
};

// Reads --port PATH, --device ID, --hex, --text, --recv-text, --send TEXT, --wait MS,
// --step-delay MS and --quit-after MS, in order. Other arguments are errors.
DemoPlan ParseDemoArgs(const QStringList& arguments);

} // namespace probe
