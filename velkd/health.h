// A terminal's reachability as polls see it: online at once on any sign of
// life, offline after three missed polls in a row, and then polled with a
// back-off that doubles up to 30 s. Pure.
#pragma once

namespace velkd {

enum class Reach { Unknown, Online, Offline };

class Health {
  public:
    static constexpr int kMissesToOffline = 3;
    static constexpr int kMaxBackoffMs = 30000;

    // A poll that reached it: true when this makes it online (it was not).
    bool Reached();
    // A poll that missed: true when this makes it offline.
    bool Missed();
    Reach State() const { return state_; }
    // Missed polls in a row.
    int Misses() const { return misses_; }
    // The wait before the next poll.
    int NextPollMs(int pollIntervalMs) const;

  private:
    Reach state_ = Reach::Unknown;
    int misses_ = 0;
};

} // namespace velkd
