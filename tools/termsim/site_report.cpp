/*
 * JudgeAnswer checks an answer in order and reports the first step that fails in detail: that
 * anything came, that it is a sound frame, that it has the right address and command, that it
 * carries a known payload, and that this payload is the expected one. SiteTally counts outcomes
 * and keeps the answer times of answered calls, sorting them only when a percentile is asked.
 * SummaryJson writes the counts and the 50th and 99th percentile times as one line.
 */
#include "site_report.h"

#include "frames/commands.h"
#include "frames/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk::termsim {

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        s += b;
    }
    return s;
}

} // namespace

CallOutcome JudgeAnswer(const std::vector<uint8_t>& answer, uint16_t address, bool expectAllow,
                        const AnswerPayloads& payloads, std::string* detail) {
    auto wrong = [&](const std::string& what) {
        if (detail != nullptr) *detail = what;
        return CallOutcome::Wrong;
    };
    if (answer.empty()) return CallOutcome::NoAnswer;
    // The dump shows at most the first 48 bytes, which keeps a fault line short.
    if (!proto::FrameChecksumOk(answer.data(), answer.size()))
        return wrong("not one sound frame: " +
                     Hex(answer.data(), std::min<size_t>(answer.size(), 48)));
    const uint16_t to = proto::ReadLe16(answer.data() + proto::kAddressOffset);
    if (to != address || answer[proto::kCommandOffset] != proto::kCmdRealTimeRecord)
        return wrong("a frame for terminal " + std::to_string(to) + ", command " +
                     std::to_string(answer[proto::kCommandOffset]));
    // The data runs from the payload offset up to, but not including, the frame's last two bytes.
    const std::vector<uint8_t> data(answer.begin() + proto::kPayloadOffset, answer.end() - 2);
    // allow is tested first, so if both payloads are equal, every such answer counts as allow.
    const bool allows = data == payloads.allow;
    if (!allows && data != payloads.deny)
        return wrong("answer data " +
                     (data.empty() ? std::string("(none)") : Hex(data.data(), data.size())) +
                     " is neither the allow nor the deny answer");
    if (allows != expectAllow)
        return wrong(allows ? "allowed, deny expected" : "denied, allow expected");
    return allows ? CallOutcome::Allowed : CallOutcome::Denied;
}

void SiteTally::Add(CallOutcome outcome, double answerMs) {
    ++calls_;
    ++counts_[static_cast<size_t>(outcome)];
    // Unanswered calls keep no time, so percentiles cover answered calls only.
    if (outcome != CallOutcome::NoAnswer) {
        times_.push_back(answerMs);
        sorted_ = false;
    }
}

double SiteTally::PercentileMs(double p) const {
    if (times_.empty()) return -1;
    if (!sorted_) {
        std::sort(times_.begin(), times_.end());
        sorted_ = true;
    }
    // Nearest rank: with 10 times, p 0.5 gives rank 5 (index 4) and p 0.99 gives ceil(9.9) = 10
    // (index 9, the slowest); p of 0 or less takes the fastest, and the rank is capped at the
    // count.
    const double rank = std::ceil(p * static_cast<double>(times_.size()));
    const size_t i = rank < 1 ? 0 : std::min(times_.size(), static_cast<size_t>(rank)) - 1;
    return times_[i];
}

std::string SiteTally::SummaryJson(const std::string& host, uint16_t port) const {
    auto time = [this](double p) {
        const double ms = PercentileMs(p);
        // A negative result, meaning no call was answered, is written as JSON null.
        if (ms < 0) return std::string("null");
        char b[32];
        std::snprintf(b, sizeof b, "%.3f", ms);
        return std::string(b);
    };
    return "{\"summary\":\"calls\",\"host\":\"" + host + ":" + std::to_string(port) +
           "\",\"calls\":" + std::to_string(calls_) +
           ",\"allowed\":" + std::to_string(Count(CallOutcome::Allowed)) +
           ",\"denied\":" + std::to_string(Count(CallOutcome::Denied)) +
           ",\"wrong\":" + std::to_string(Count(CallOutcome::Wrong)) +
           ",\"no_answer\":" + std::to_string(Count(CallOutcome::NoAnswer)) +
           ",\"p50_ms\":" + time(0.50) + ",\"p99_ms\":" + time(0.99) + "}";
}

} // namespace velk::termsim
