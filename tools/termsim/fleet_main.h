// termsim --fleet / --tcp-ports: many terminals in one process.
#pragma once

namespace velk::termsim {

bool WantsFleetMode(int argc, char** argv);
int FleetMain(int argc, char** argv);

} // namespace velk::termsim
