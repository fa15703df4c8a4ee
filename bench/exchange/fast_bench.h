// velkbench, fast serial commands: ReadCardSN with reply assembly and
// frame-end delivery on, against the direct round trip on the same
// pseudo-terminal; the InitCard + WriteCard + ReadCard flow with the options
// off and on.
#pragma once

// Runs on its own serial session and simulator (no session may be open).
// Returns the number of commands that failed.
int FastSerialBench();
