// velkbench, server mode: connections served per second and answers lost,
// and how long a stop takes while a connection waits for its answer.
#pragma once

// Runs the server-mode figures on its own network-mode session (none may be
// open). Returns the number of failures (answers lost included).
int ServerModeBench();
