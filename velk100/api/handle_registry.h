// The handle sessions that are open, each with the thread that opened it.
// Every export on a handle looks its pointer up here before it reads
// anything behind it, so a pointer that was closed, closed twice or never
// opened is refused without being touched. Thread-safe: one lookup under a
// shared lock per call.
#pragma once

struct VelkSession;

namespace velk::api {

enum class HandleState {
    Owned,       // open, and the calling thread opened it
    OtherThread, // open, opened by another thread that still runs
    Orphaned,    // open, opened by a thread that has ended
    NotOpen,     // never opened, or closed
};

// Adds a session just opened, owned by the calling thread. False when memory
// runs out (the session is then not open).
bool RegisterHandle(VelkSession* handle);
// What the handle is to the calling thread.
HandleState LookUpHandle(const VelkSession* handle);
// Removes the handle when the calling thread may close it: it owns it, or
// its owner has ended. Returns the state it had; the caller frees the session
// only for Owned or Orphaned.
HandleState UnregisterHandle(const VelkSession* handle);

} // namespace velk::api
