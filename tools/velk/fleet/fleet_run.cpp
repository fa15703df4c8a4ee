/*
 * Drives a job over every terminal of a fleet on a pool of worker threads, one line group at a
 * time. RunFleetJob groups the terminals by line and starts up to options.jobs threads. Each
 * thread pulls group indexes from a shared atomic counter and calls Run::DriveGroup. DriveGroup
 * opens a session, connects or opens the port once, runs the job for each terminal of the group in
 * order, and then closes the session. Every outcome passes through Tell, which formats it outside
 * the lock and then, under mu_, updates the counts and writes it whole.
 */
#include "fleet/fleet_run.h"

#include "terminal/terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace velk::cli {

namespace {

std::string LastErrorText() {
    const char* text = VelkLastErrorText();
    // An empty message from the library counts the same as none.
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

class Run {
  public:
    Run(const std::vector<FleetTerminal>& terminals, const FleetJob& job,
        const FleetRunOptions& options)
        : terminals_(terminals), job_(job), options_(options) {}

    // One group on a session of this thread's own: the device opened once,
    // or the TCP terminal connected.
    void DriveGroup(const std::vector<size_t>& group) {
        const FleetTerminal& first = terminals_[group.front()];
        // The session kind follows the group's first terminal; LineOf starts with "tcp" or
        // "serial", so all terminals of a group share that kind.
        VelkSession* s =
            VelkSessionOpen(first.tcp ? VELK_SESSION_TCP : VELK_SESSION_SERIAL, nullptr, nullptr);
        if (s != nullptr && options_.waitMs > 0)
            VelkSessionSetWaitTime(s, static_cast<uint32_t>(options_.waitMs));
        const auto failAll = [&](int code, const std::string& reason) {
            for (size_t i : group)
                Tell(terminals_[i], FleetFailure(code, reason));
        };
        // A session that cannot be opened fails every terminal of the group with kExitNoResources,
        // which Tell counts in outOfResources_.
        if (s == nullptr)
            return failAll(kExitNoResources,
                           "cannot open a session: out of memory (run it again with fewer --jobs)");
        bool open = false;
        std::string why;
        if (first.tcp) {
            std::string address = first.resolved;
            // An address resolved while parsing is reused; a host parsed without a resolver, or
            // one that did not resolve then, is resolved here.
            if (address.empty() && !ResolveIpv4(first.host, address, why)) {
                why = "cannot connect: " + why;
            } else if (VelkSessionConnectTcpTerminal(s, address.c_str(), first.port) == 1) {
                open = true;
            } else {
                why = "cannot connect: " + LastErrorText();
            }
        } else {
            const std::string settings = std::to_string(options_.baud) + ",n,8,0";
            if (VelkSessionStartComm(s, first.where.c_str(), settings.c_str()) == 1)
                open = true;
            else
                why = "cannot open the port: " + LastErrorText();
        }
        // A failed connect or port open closes the session and fails the whole group with
        // kExitNoLine, without ever calling the job.
        if (!open) {
            VelkSessionClose(s);
            return failAll(kExitNoLine, why);
        }
        // Terminals of one group run one after another on the same session, in file order.
        for (size_t i : group)
            Tell(terminals_[i], job_(s, terminals_[i]));
        if (first.tcp)
            VelkSessionDisConnectTcpTerminal(s);
        else
            VelkSessionStopComm(s);
        VelkSessionClose(s);
    }

    void Finish() const {
        if (options_.progress)
            std::fprintf(stderr, "\r\033[K%zu/%zu done, %zu failed\n", done_, terminals_.size(),
                         failed_);
    }
    FleetTally Tally() const { return {failed_, outOfResources_}; }

  private:
    void Tell(const FleetTerminal& t, const FleetOutcome& o) {
        std::string text;
        if (options_.json) {
            // The outcome's json already starts with a comma, so it follows the reason field
            // directly.
            text = "{\"terminal\":" + JsonString(t.Name()) +
                   ",\"result\":" + std::to_string(o.code) + ",\"reason\":" + JsonString(o.reason) +
                   o.json + "}\n";
        } else if (o.code != 0) {
            text = Printable(t.Name()) + ": failed (result " + std::to_string(o.code) +
                   "): " + Printable(o.reason) + "\n";
        } else if (o.block) {
            text = Printable(t.Name()) + ": ok\n";
            for (const std::string& l : o.lines)
                text += "  " + Printable(l) + "\n";
        } else {
            text = Printable(t.Name()) + ": ok";
            for (size_t i = 0; i < o.lines.size(); ++i)
                text += (i == 0 ? ": " : "; ") + Printable(o.lines[i]);
            text += "\n";
        }
        // Only counting and writing are serialised; the text was built before the lock was taken.
        std::lock_guard lock(mu_);
        ++done_;
        if (o.code != 0) ++failed_;
        if (o.code == kExitNoResources) ++outOfResources_;
        // With progress on, the progress text on standard error is erased before the result and
        // redrawn after it, so it stays the last thing shown.
        if (options_.progress) std::fputs("\r\033[K", stderr);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (options_.progress) {
            std::fprintf(stderr, "%zu/%zu done, %zu failed", done_, terminals_.size(), failed_);
            std::fflush(stderr);
        }
    }

    const std::vector<FleetTerminal>& terminals_;
    const FleetJob& job_;
    const FleetRunOptions& options_;
    std::mutex mu_; // the output and the counts
    size_t done_ = 0;
    size_t failed_ = 0;
    size_t outOfResources_ = 0;
};

} // namespace

FleetOutcome FleetFailure(int code, std::string reason) {
    FleetOutcome o;
    o.code = code;
    o.reason = std::move(reason);
    return o;
}

FleetOutcome FleetOutcomeOf(int code, const Report& report) {
    // A failure keeps only the report's last error; its lines and fields are dropped.
    if (code != 0) return FleetFailure(code, report.LastError());
    FleetOutcome o;
    o.lines = report.Lines();
    for (const auto& [key, value] : report.Fields())
        o.json += "," + JsonString(key) + ":" + value;
    return o;
}

FleetTally RunFleetJob(const std::vector<FleetTerminal>& terminals, const FleetJob& job,
                       const FleetRunOptions& options) {
    const auto groups = GroupByLine(terminals);
    Run run(terminals, job, options);
    std::atomic<size_t> next{0};
    // No more threads than groups, and jobs 0 still gives one; with 3 groups and jobs 16, 3
    // threads start, and with no groups none does.
    const size_t workers = std::min(groups.size(), std::max<size_t>(options.jobs, 1));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            // next++ is atomic, so each group index goes to exactly one thread; a thread ends once
            // it draws an index past the end.
            for (size_t g = next++; g < groups.size(); g = next++)
                run.DriveGroup(groups[g]);
        });
    for (auto& t : threads)
        t.join();
    // Finish and Tally run after every join, so the counts they read are final and need no lock.
    run.Finish();
    return run.Tally();
}

} // namespace velk::cli
