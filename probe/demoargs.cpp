/*
 * Turns the command line into an ordered list of demo steps plus two timing settings, and stops at
 * the first argument it cannot read. Flags without a value become steps at once. The value-taking
 * options consume the next argument, and the three millisecond options are checked by ReadMs
 * first. On error the plan keeps the steps read so far, so the caller must check error before
 * using them.
 */
#include "demoargs.h"

namespace probe {

namespace {

// Accepts only text that converts to a non-negative int: "250" gives 250, while "-5", "" or "1.5"
// leave ms untouched and give false.
bool ReadMs(const QString& text, int& ms) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0) return false;
    ms = value;
    return true;
}

} // namespace

DemoPlan ParseDemoArgs(const QStringList& arguments) {
    DemoPlan plan;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--hex") || arg == QLatin1String("--text")) {
            // --hex becomes a Hex step with "on" and --text one with "off", so whichever of the
            // two the runner reaches later wins.
            plan.steps.push_back({DemoStep::Kind::Hex, arg == QLatin1String("--hex")
                                                           ? QStringLiteral("on")
                                                           : QStringLiteral("off")});
            continue;
        }
        if (arg == QLatin1String("--recv-text")) {
            plan.steps.push_back({DemoStep::Kind::RecvText, QString()});
            continue;
        }
        const bool takesValue =
            arg == QLatin1String("--port") || arg == QLatin1String("--device") ||
            arg == QLatin1String("--send") || arg == QLatin1String("--wait") ||
            arg == QLatin1String("--step-delay") || arg == QLatin1String("--quit-after");
        if (!takesValue) {
            plan.error = QStringLiteral("unknown argument: %1").arg(arg);
            return plan;
        }
        // A value option as the last argument, such as a lone "--send", has nothing to consume.
        if (i + 1 >= arguments.size()) {
            plan.error = QStringLiteral("%1 needs a value").arg(arg);
            return plan;
        }
        // The pre-increment makes the loop skip the value: "--port /dev/pts/3 --send AT" yields
        // two steps, Port and Send.
        const QString value = arguments.at(++i);
        if (arg == QLatin1String("--port")) {
            plan.steps.push_back({DemoStep::Kind::Port, value});
        } else if (arg == QLatin1String("--device")) {
            plan.steps.push_back({DemoStep::Kind::Device, value});
        } else if (arg == QLatin1String("--send")) {
            plan.steps.push_back({DemoStep::Kind::Send, value});
        } else {
            int ms = 0;
            if (!ReadMs(value, ms)) {
                plan.error = QStringLiteral("%1 needs a number of milliseconds").arg(arg);
                return plan;
            }
            // A Wait step keeps the checked text, which the runner converts again. The two delay
            // options are not steps, so a repeated one simply overwrites the earlier value.
            if (arg == QLatin1String("--wait"))
                plan.steps.push_back({DemoStep::Kind::Wait, value});
            else if (arg == QLatin1String("--step-delay"))
                plan.stepDelayMs = ms;
            else
                plan.quitAfterMs = ms;
        }
    }
    return plan;
}

} // namespace probe
