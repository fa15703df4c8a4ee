// Plays the steps of a demo plan on the console's window, one after another
// from the event loop, the way a user would click through them.
#pragma once

#include "demoargs.h"

#include <QObject>

class TfrmMain;

class DemoRunner : public QObject {
    Q_OBJECT
  public:
    DemoRunner(TfrmMain& form, probe::DemoPlan plan, QObject* parent = nullptr);
    void Start();

  private:
    void Next();
    void Run(const probe::DemoStep& step);

    TfrmMain& form_;
    probe::DemoPlan plan_;
    size_t next_ = 0;
};
