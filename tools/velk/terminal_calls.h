// A terminal command on whichever session carries it: the default session of
// the flat exports (a single-terminal command on a serial line) or a handle
// session of its own (a single-terminal command over TCP, each worker of velk
// fleet). Code that drives a terminal is written once for
// both, naming each command once:
//   calls(VELK_BOTH(SetLock), addr, &word)
// runs SetLock(addr, &word), or VelkSessionSetLock(session, addr, &word).
#pragma once

#include "velk100.h"

#include <cstdint>
#include <type_traits>

// A command's flat export and its handle-session form, always as a pair.
#define VELK_BOTH(name) name, VelkSession##name

namespace velk::cli {

class TerminalCalls {
  public:
    // The default session (the flat exports).
    TerminalCalls() = default;
    // A handle session, from VelkSessionOpen, used on its own thread.
    explicit TerminalCalls(VelkSession* session) : session_(session) {}

    // Both forms take the same arguments (the session's first): the pair is
    // checked at compile time.
    template <class... A>
    int32_t operator()(int32_t(VELK_CALL* flat)(A...),
                       int32_t(VELK_CALL* onSession)(VelkSession*, A...),
                       std::type_identity_t<A>... args) const {
        return session_ != nullptr ? onSession(session_, args...) : flat(args...);
    }

  private:
    VelkSession* session_ = nullptr;
};

} // namespace velk::cli
