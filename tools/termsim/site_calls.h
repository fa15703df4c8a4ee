// A site's terminals calling their host in server mode: each terminal makes
// its calls one after another (connect, send a real-time record frame with
// the next card of the list, wait for the answer, hang up, pause), at most
// atOnce terminals are in a call at any moment, and every answer is judged
// against the decision the list expects for the card. The calls run on
// atOnce threads of their own, blocking in their sockets.
#pragma once

#include "site_cards.h"
#include "site_report.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk::termsim {

struct SiteCallOptions {
    std::string host = "127.0.0.1"; // dotted IPv4
    uint16_t port = 0;
    AnswerPayloads payloads;
    std::vector<SiteCard> cards; // call k of all takes card k modulo their number
    size_t callsPerTerminal = 1;
    size_t atOnce = 0;      // at most this many calls at once; 0: every terminal
    int pauseMs = 0;        // between the end of a terminal's call and its next
    int timeoutMs = 10000;  // bounds each call's connect and its wait for the answer
    size_t faultLines = 20; // lines kept about wrong or missing answers, at most
};

// The clock (7 BCD bytes) of the terminal at index i when it makes a call.
using SiteClock = std::function<std::array<uint8_t, 7>(size_t i)>;

class SiteCalls {
  public:
    // addresses: the calling terminals' addresses; clockOf(i) for addresses[i].
    SiteCalls(SiteCallOptions options, std::vector<uint16_t> addresses, SiteClock clockOf);
    ~SiteCalls();
    SiteCalls(const SiteCalls&) = delete;
    SiteCalls& operator=(const SiteCalls&) = delete;

    void Start();
    // Every call has been made (or Stop cut them short).
    bool Done() const { return finished_.load() == workers_.size(); }
    // No further calls; the calls under way end (at the latest at their timeout).
    void Stop();
    // Waits for the calls to end.
    void Wait();

    // Once Wait has returned:
    const SiteTally& Tally() const { return tally_; }
    // One line for each of the first faultLines calls answered wrongly or not at all.
    const std::vector<std::string>& Faults() const { return faults_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Caller {
        uint16_t address = 0;
        size_t made = 0;
        bool busy = false;
        Clock::time_point due{};
    };

    void Work();
    void CallOnce(size_t terminal, size_t callIndex);

    const SiteCallOptions options_;
    const SiteClock clockOf_;
    std::vector<Caller> callers_; // under mu_
    std::mutex mu_;
    std::condition_variable changed_;
    bool stop_ = false;               // under mu_
    SiteTally tally_;                 // under mu_
    std::vector<std::string> faults_; // under mu_
    std::vector<std::thread> workers_;
    std::atomic<size_t> finished_{0};
};

} // namespace velk::termsim
