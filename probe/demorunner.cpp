/*
 * Plays a DemoPlan on the main window through single-shot timers, so each step runs from the event
 * loop. Start schedules the first Next, and each Next runs one step through Run and schedules the
 * following one. After the last step the window is closed if a quit delay was given. The timers
 * use the runner as context, so they lapse if the runner is destroyed.
 */
#include "demorunner.h"

#include "uMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

DemoRunner::DemoRunner(TfrmMain& form, probe::DemoPlan plan, QObject* parent)
    : QObject(parent), form_(form), plan_(std::move(plan)) {}

void DemoRunner::Start() {
    QTimer::singleShot(plan_.stepDelayMs, this, &DemoRunner::Next);
}

void DemoRunner::Next() {
    if (next_ >= plan_.steps.size()) {
        if (plan_.quitAfterMs >= 0) QTimer::singleShot(plan_.quitAfterMs, &form_, &TfrmMain::close);
        return;
    }
    const probe::DemoStep& step = plan_.steps[next_++];
    Run(step);
    // A Wait step replaces the step delay with its own milliseconds: after "--wait 3000" the next
    // step comes 3000 ms later instead of 1200.
    const int delay =
        step.kind == probe::DemoStep::Kind::Wait ? step.value.toInt() : plan_.stepDelayMs;
    QTimer::singleShot(delay, this, &DemoRunner::Next);
}

void DemoRunner::Run(const probe::DemoStep& step) {
    switch (step.kind) {
    case probe::DemoStep::Kind::Port:
        // click() emits clicked synchronously, so the connect handler has already run with the
        // typed port when Run returns.
        form_.edtCom->setEditText(step.value);
        form_.btnConnect->click();
        break;
    case probe::DemoStep::Kind::Device: {
        // MatchFixedString compares without letter case, so "0X10" finds "0x10". Text that matches
        // no item leaves the selection as it is.
        const int index = form_.edtDeviceID->findText(step.value, Qt::MatchFixedString);
        if (index >= 0) form_.edtDeviceID->setCurrentIndex(index);
        break;
    }
    case probe::DemoStep::Kind::Hex:
        form_.checkSendHex->setChecked(step.value == QLatin1String("on"));
        break;
    case probe::DemoStep::Kind::Send:
        form_.edtSendData->setEditText(step.value);
        form_.btnSend->click();
        break;
    case probe::DemoStep::Kind::RecvText:
        form_.checkDisplayHex2->setChecked(false);
        break;
    case probe::DemoStep::Kind::Wait:
        break;
    }
}
