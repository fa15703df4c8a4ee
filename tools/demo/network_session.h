// The demo's network part: the same simulated terminal answering over TCP on
// a loopback port, driven by a network-mode session.
#pragma once

#include "simulator.h"
#include "velk100.h"

#include <functional>

// Opens a network session bound to host, runs the connection, configuration,
// clock, identity, card list and record commands and a few refusals, and
// closes it again. flushLog prints what the terminal reported. Returns the
// number of steps that did not give the result expected of them.
int RunNetworkSession(velk::termsim::Simulator& sim, VelkWnd host,
                      const std::function<void()>& flushLog);
