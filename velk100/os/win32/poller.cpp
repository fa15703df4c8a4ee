// The socket poller on Windows: one array of sockets kept between waits and
// changed in place, each wait one SocketPoll over it (WSAPoll in slices that
// look at the wake event between them).
#include "os/poller.h"

#include <unordered_map>
#include <vector>

namespace velk::os {

struct Poller::Impl {
    std::vector<PollItem> items; // want 0: left out of the waits
    std::vector<uint64_t> keys;
    std::unordered_map<Socket, size_t> at; // each socket's place in items
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {}

Poller::~Poller() = default;

bool Poller::valid() const {
    return true;
}

bool Poller::Watch(Socket s, uint8_t want, uint64_t key) {
    Impl& p = *impl_;
    if (s == kInvalidSocket) return false;
    want &= kPollRead | kPollWrite;
    const auto it = p.at.find(s);
    if (it != p.at.end()) {
        p.items[it->second].want = want;
        p.keys[it->second] = key;
        return true;
    }
    p.at.emplace(s, p.items.size());
    p.items.push_back({s, want, 0});
    p.keys.push_back(key);
    return true;
}

void Poller::Forget(Socket s) {
    Impl& p = *impl_;
    const auto it = p.at.find(s);
    if (it == p.at.end()) return;
    const size_t i = it->second;
    p.at.erase(it);
    // The last one takes the freed place.
    if (i + 1 != p.items.size()) {
        p.items[i] = p.items.back();
        p.keys[i] = p.keys.back();
        p.at[p.items[i].s] = i;
    }
    p.items.pop_back();
    p.keys.pop_back();
}

size_t Poller::Size() const {
    return impl_->items.size();
}

NetResult Poller::Wait(Ready* out, size_t max, size_t& got, int timeoutMs, const Event* wake) {
    Impl& p = *impl_;
    got = 0;
    if (max == 0) return NetResult::Failed;
    const NetResult r = SocketPoll(p.items.data(), p.items.size(), timeoutMs, wake);
    if (r != NetResult::Ok) return r;
    for (size_t i = 0; i < p.items.size() && got < max; ++i)
        if (p.items[i].ready != 0) out[got++] = {p.keys[i], p.items[i].ready};
    return NetResult::Ok;
}

} // namespace velk::os
