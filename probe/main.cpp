// Probe: a test console that drives a serial device through the library.
#include "demoargs.h"
#include "demorunner.h"
#include "uMain.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    try {
        QStringList arguments = QApplication::arguments();
        arguments.removeFirst();
        const probe::DemoPlan plan = probe::ParseDemoArgs(arguments);
        if (!plan.error.isEmpty()) {
            std::fprintf(stderr, "probe: %s\n", qPrintable(plan.error));
            return 2;
        }

        FormOptions options;
        // Lets a test or a demo use a library other than the one beside the program.
        options.libraryPath = qEnvironmentVariable("VELK100_LIBRARY").toStdString();
        auto* frmMain = new TfrmMain(std::move(options));
        if (!frmMain->IsCreated()) {
            delete frmMain;
            return 1;
        }
        frmMain->setAttribute(Qt::WA_DeleteOnClose);
        frmMain->show();
        if (!plan.steps.empty() || plan.quitAfterMs >= 0) {
            auto* runner = new DemoRunner(*frmMain, plan, frmMain);
            runner->Start();
        }
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Probe"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Probe"), QString());
    }
    return 1;
}
