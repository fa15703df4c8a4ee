// velkdemo, server mode: terminals call the host.
#pragma once

// Opens its own network-mode session (none may be open), lets the simulator
// call in and prints what both sides saw. Returns the number of surprises.
int ServerModeDemo();
