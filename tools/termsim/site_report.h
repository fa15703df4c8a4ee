// What a site's calls to its host came to: each answer judged against the
// decision expected for the card, the counts and answer times of all calls,
// and the one summary line that tells them. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::termsim {

enum class CallOutcome {
    Allowed,  // the allow answer, as expected
    Denied,   // the deny answer, as expected
    Wrong,    // the other decision, or anything but one sound answer frame for the call
    NoAnswer, // nothing came back
};

struct AnswerPayloads {
    std::vector<uint8_t> allow; // the data of the host's answer frame that admits
    std::vector<uint8_t> deny;  // ... and the one that refuses
};

// Judges what a terminal at address received for its real-time record: one
// whole frame with a right checksum, for its address and command 0x03, whose
// data is the expected decision's payload. detail (when given) says what
// came instead when the outcome is Wrong.
CallOutcome JudgeAnswer(const std::vector<uint8_t>& answer, uint16_t address, bool expectAllow,
                        const AnswerPayloads& payloads, std::string* detail = nullptr);

class SiteTally {
  public:
    // answerMs counts for calls with an answer (Allowed, Denied, Wrong).
    void Add(CallOutcome outcome, double answerMs);
    size_t Calls() const { return calls_; }
    size_t Count(CallOutcome outcome) const { return counts_[static_cast<size_t>(outcome)]; }
    // The answer time that p (0-1] of the answered calls did not exceed
    // (nearest rank); negative when no call was answered.
    double PercentileMs(double p) const;
    // Every call got its expected answer.
    bool AllRight() const { return Count(CallOutcome::Wrong) + Count(CallOutcome::NoAnswer) == 0; }
    // One JSON object on one line:
    // {"summary":"calls","host":"H:P","calls":N,"allowed":N,"denied":N,"wrong":N,
    //  "no_answer":N,"p50_ms":X,"p99_ms":X} (the times null when none was answered).
    std::string SummaryJson(const std::string& host, uint16_t port) const;

  private:
    size_t calls_ = 0;
    size_t counts_[4] = {};
    mutable std::vector<double> times_;
    mutable bool sorted_ = true;
};

} // namespace velk::termsim
