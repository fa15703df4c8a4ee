// Probe: a test console that drives a serial device through the library.
#include "demoargs.h"
#include "demorunner.h"
#include "uMain.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Printed on standard output for --help, and on standard error after a parse error.
const char kUsage[] =
    "usage: probe [--port PATH] [--device ID] [--hex|--text] [--recv-text] [--send TEXT]\n"
    "             [--wait MS] [--step-delay MS] [--quit-after MS] [Qt options]\n"
    "The Velk100 test console. Without options it opens its window and waits for you.\n"
    "Options are steps the console runs by itself, in order, one per --step-delay (1200 ms):\n"
    "  --port PATH       type PATH into the COM field and connect\n"
    "  --device ID       choose the device selector item (0x00, 0x01, 0x10, 0x20)\n"
    "  --hex, --text     send hex data or text\n"
    "  --recv-text       show the receive display as text\n"
    "  --send TEXT       type TEXT into the send field and send it\n"
    "  --wait MS         pause\n"
    "  --step-delay MS   pause before each step\n"
    "  --quit-after MS   close the window this long after the last step\n"
    "With steps, message boxes go to standard error instead of waiting for a click, and the\n"
    "exit status is 1 when any was shown. The library is libVelk100.so beside the program,\n"
    "else the system's (VELK100_LIBRARY names another).\n";

// Scripted runs have no one to close a box: its text goes to standard error.
int g_scriptedErrors = 0;
// Counts each box so that main can turn a run that showed any box into exit status 1.
void PrintBox(const MessageBoxRequest& box) {
    ++g_scriptedErrors;
    std::fprintf(stderr, "probe: %s: %s\n", qPrintable(box.caption), qPrintable(box.text));
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the window system is asked for anything: --help works without a display.
    for (int i = 1; i < argc; ++i) {
        // The option counts in any position: "probe --port X -h" still only prints the usage and
        // exits with 0.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    bool scripted = false;
    try {
        QStringList arguments = QApplication::arguments();
        // Drops the program name so that ParseDemoArgs sees only options.
        arguments.removeFirst();
        const probe::DemoPlan plan = probe::ParseDemoArgs(arguments);
        if (!plan.error.isEmpty()) {
            std::fprintf(stderr, "probe: %s\n%s", qPrintable(plan.error), kUsage);
            // Status 2 marks unreadable arguments, distinct from the status 1 of a failed start or
            // of a scripted run that showed a box.
            return 2;
        }
        // A plan with only --quit-after also counts as scripted, so its window closes by itself
        // and its boxes go to standard error.
        scripted = !plan.steps.empty() || plan.quitAfterMs >= 0;

        FormOptions options;
        // Lets a test or a demo use a library other than the one beside the program.
        options.libraryPath = qEnvironmentVariable("VELK100_LIBRARY").toStdString();
        if (scripted) options.messageBox = &PrintBox;
        auto* frmMain = new TfrmMain(std::move(options));
        // A window whose library or session did not open has already released them in its
        // constructor. It is deleted here and the program exits with 1.
        if (!frmMain->IsCreated()) {
            delete frmMain;
            return 1;
        }
        // Closing the window deletes it, and with it the runner, which is its child.
        frmMain->setAttribute(Qt::WA_DeleteOnClose);
        frmMain->show();
        if (scripted) {
            // The runner gets its own copy of the plan and keeps it while it plays.
            auto* runner = new DemoRunner(*frmMain, plan, frmMain);
            runner->Start();
        }
        const int status = QApplication::exec();
        // Example: a clean exit after two printed boxes returns 1, and a nonzero exec status is
        // passed through unchanged.
        return status != 0 ? status : (g_scriptedErrors > 0 ? 1 : 0);
    } catch (const std::exception& e) {
        // scripted is declared outside the try block so that the handlers still know whether a
        // message box may wait for a click.
        if (scripted) {
            std::fprintf(stderr, "probe: %s\n", e.what());
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("Probe"),
                                  QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        if (scripted) {
            std::fputs("probe: unexpected failure\n", stderr);
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("Probe"), QString());
        }
    }
    // Reached only after an exception has been reported.
    return 1;
}
