// What the service's parts share while it runs: the settings in force, the
// decision snapshot, and which terminal is where. Each is swapped whole under
// a lock, so a reader holds one consistent copy.
#pragma once

#include "config.h"
#include "decision.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkd {

struct KnownTerminal {
    std::string host; // tcp: HOST; serial: empty
    int address = 0;
    std::string serial;
};

class Site {
  public:
    std::shared_ptr<const Config> Settings() const {
        std::lock_guard lock(mu_);
        return config_;
    }
    void SetSettings(std::shared_ptr<const Config> c) {
        std::lock_guard lock(mu_);
        config_ = std::move(c);
    }
    std::shared_ptr<const Snapshot> Cards() const {
        std::lock_guard lock(mu_);
        return snapshot_;
    }
    void SetCards(std::shared_ptr<const Snapshot> s) {
        std::lock_guard lock(mu_);
        snapshot_ = std::move(s);
    }
    void SetKnown(std::vector<KnownTerminal> known) {
        std::lock_guard lock(mu_);
        known_ = std::move(known);
    }
    // The serial number of the terminal at address calling from ip: a TCP
    // terminal of that host first, else the only one with that address.
    std::string SerialFor(const std::string& ip, int address) const {
        std::lock_guard lock(mu_);
        std::string only;
        int withAddress = 0;
        for (const KnownTerminal& k : known_) {
            if (k.address != address || k.serial.empty()) continue;
            if (k.host == ip) return k.serial;
            ++withAddress;
            only = k.serial;
        }
        return withAddress == 1 ? only : std::string();
    }

  private:
    mutable std::mutex mu_;
    std::shared_ptr<const Config> config_;
    std::shared_ptr<const Snapshot> snapshot_ = std::make_shared<Snapshot>();
    std::vector<KnownTerminal> known_;
};

} // namespace velkd
