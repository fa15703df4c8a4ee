// The anchor for decisions at the door: the least a host must do for a call,
// on threads of its own beside the bench. One thread accepts and reads each
// caller's frame, checks it, looks the card up in a hash map, and hands the
// call's event to a writer thread; the writer commits what came together in
// one transaction (SQLite, WAL, synchronous FULL: the store's durability);
// then the answer frame goes out and the connection closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace velkdbench {

class Anchor {
  public:
    // cards: card -> admitted; store: the SQLite file it writes.
    Anchor(std::unordered_map<uint32_t, bool> cards, std::string store);
    ~Anchor();
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;

    // Listens on a free loopback port; false with why.
    bool Start(std::string& why);
    uint16_t Port() const;
    void Stop();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace velkdbench
