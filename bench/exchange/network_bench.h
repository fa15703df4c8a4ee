// velkbench, network part: a configuration command's round trip over TCP
// through the library against the same bytes on a plain loopback socket, heap
// allocations per network command, and a connection's whole life (connect,
// command, disconnect) against a plain socket's. Returns the number of failed
// commands.
#pragma once

int RunNetworkBench();
