// velkbench, network part: a configuration command's round trip over TCP
// through the library against the same bytes on a plain loopback socket, and
// heap allocations per network command. Returns the number of failed commands.
#pragma once

int RunNetworkBench();
