/*
 * Runs every member terminal of a fleet on one thread. Start checks the options, maps addresses to
 * members, opens a wake pipe, the serial line and one listening socket per member (set up by
 * Listen according to its presence), and then starts Loop. Each round, Loop polls all descriptors;
 * the bytes it reads pass through a frame assembler to Respond. Respond runs the terminal under
 * mu_ and queues the reply in an Outbox with a due time. After every poll round, Flush writes
 * whatever is due, and NextTimeoutMs makes poll wake for the earliest due entry. Stop raises
 * stop_, wakes the loop, joins it and only then closes every descriptor.
 */
#include "fleet.h"

#include "frames/frame.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::termsim {

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text + ": " + std::strerror(errno);
}

// Leaves fd at -1, so closing the same slot again does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Writes all of bytes to a non-blocking descriptor; gives up on a peer that
// reads nothing for a second or is gone.
void WriteAll(int fd, const uint8_t* bytes, size_t count, bool socket) {
    // On a one-second stall or any hard error the rest of the bytes is dropped, not kept for
    // later. send with MSG_NOSIGNAL turns a vanished TCP peer into an error return instead of
    // SIGPIPE.
    size_t done = 0;
    while (done < count && fd >= 0) {
        const ssize_t n = socket ? send(fd, bytes + done, count - done, MSG_NOSIGNAL)
                                 : write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return;
        } else {
            return;
        }
    }
}

} // namespace

const char* PresenceName(Presence presence) {
    switch (presence) {
    case Presence::Online:
        return "online";
    case Presence::Offline:
        return "offline";
    case Presence::Unreachable:
        return "unreachable";
    case Presence::Silent:
        return "silent";
    case Presence::Slow:
        return "slow";
    }
    // Only reached for a value outside the enumeration.
    return "?";
}

// Index 0 gives "VK100001" and index 4095 gives "VK104096". snprintf writes eight characters plus
// a terminating zero, and only the eight characters are copied.
std::array<uint8_t, 8> FleetSerialNumber(size_t i) {
    // Six digits for every fleet Start takes, so no two of them are alike.
    static_assert(100001 + Fleet::kMaxMembers <= 999999);
    char text[32];
    std::snprintf(text, sizeof text, "VK%06zu", 100001 + i);
    std::array<uint8_t, 8> sn{};
    std::memcpy(sn.data(), text, sn.size());
    return sn;
}

// upper_bound puts an entry after every entry with the same due time, so bytes due at the same
// moment go out in the order they were scheduled. On the shared line outbox, a Slow terminal's
// late reply is passed by the replies of other terminals that are due sooner.
void Fleet::Outbox::Schedule(Clock::time_point due, std::vector<uint8_t> bytes) {
    auto it = std::upper_bound(pending.begin(), pending.end(), due,
                               [](Clock::time_point t, const Pending& p) { return t < p.due; });
    pending.insert(it, Pending{due, std::move(bytes)});
}

// Each member gets its own terminal and card. Its factory serial number comes from its position in
// the member list (members_.size() before the push). Its preloaded swipe records are stamped with
// that terminal's own clock setting.
Fleet::Fleet(FleetOptions options) : options_(std::move(options)) {
    for (const FleetMember& m : options_.members) {
        auto slot = std::make_unique<Slot>();
        slot->options = m;
        slot->terminal = std::make_unique<Terminal>(m.address, MifareCard(options_.uid));
        Terminal& t = *slot->terminal;
        TerminalSettings factory;
        factory.serialNumber = FleetSerialNumber(members_.size());
        t.SetFactorySettings(factory);
        t.SetCardPresent(options_.cardPresent);
        for (size_t i = 0; i < options_.records; ++i)
            t.Records().AddSwipe(options_.uid.data(), t.Settings().clock.data());
        members_.push_back(std::move(slot));
    }
}

Fleet::~Fleet() {
    Stop();
}

bool Fleet::Check(std::string* error) const {
    auto fail = [error](const std::string& text) {
        if (error != nullptr) *error = text;
        return false;
    };
    // Check runs in Start, not in the constructor, so a bad fleet can still be built but never
    // started.
    if (members_.empty()) return fail("a fleet needs at least one terminal");
    if (members_.size() > kMaxMembers)
        return fail("at most " + std::to_string(kMaxMembers) + " terminals");
    // With basePort 65000 and 600 members, the last port would be 65599, so this fails; basePort 0
    // is skipped because the kernel picks the ports.
    if (options_.tcp && options_.basePort != 0 && options_.basePort + members_.size() - 1 > 0xFFFF)
        return fail("ports " + std::to_string(options_.basePort) + " and up: " +
                    std::to_string(members_.size()) + " terminals go beyond port 65535");
    // One flag per possible 16-bit address finds a repeated address in a single pass.
    std::vector<bool> seen(0x10000);
    for (const auto& slot : members_) {
        const uint16_t a = slot->options.address;
        if (seen[a]) return fail("two terminals at address " + std::to_string(a));
        seen[a] = true;
    }
    return true;
}

// On failure the descriptors opened so far stay in the slot; Start closes them through CloseAll.
bool Fleet::Listen(Slot& slot, uint16_t port, std::string* error) {
    slot.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in local = Loopback(port);
    socklen_t len = sizeof local;
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // An offline terminal's port is bound without SO_REUSEADDR, so nobody else
    // may listen on it either.
    const bool reuse = slot.options.presence != Presence::Offline;
    if (slot.listenFd < 0 ||
        (reuse && setsockopt(slot.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        bind(slot.listenFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(slot.listenFd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        SetError(error, "bind " + where);
        return false;
    }
    // The port is read back before the presence cases, so an Offline terminal also reports its
    // port.
    slot.port = ntohs(local.sin_port);
    switch (slot.options.presence) {
    case Presence::Offline:
        return true; // bound, so the port stays this terminal's, and never listening
    case Presence::Unreachable: {
        // An accept queue of one, filled by a connection of our own and never
        // accepted: the kernel drops every further SYN.
        if (listen(slot.listenFd, 0) != 0) {
            SetError(error, "listen on " + where);
            return false;
        }
        // The plug connection stays open in plugFd for as long as the fleet runs, so the queue
        // stays full.
        slot.plugFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (slot.plugFd < 0 ||
            (connect(slot.plugFd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 &&
             errno != EINPROGRESS)) {
            SetError(error, "connect to " + where);
            return false;
        }
        pollfd p{slot.plugFd, POLLOUT, 0};
        int soError = 0;
        socklen_t soLen = sizeof soError;
        // Waits up to five seconds for the self-connect to complete. SO_ERROR, or ETIMEDOUT on a
        // timeout, is put into errno so SetError reports the real cause.
        if (poll(&p, 1, 5000) != 1 ||
            getsockopt(slot.plugFd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0 || soError != 0) {
            errno = soError != 0 ? soError : ETIMEDOUT;
            SetError(error, "filling the accept queue of " + where);
            return false;
        }
        return true;
    }
    default:
        // A backlog of 16 pending connections for terminals that accept; Accept takes them one at
        // a time.
        if (listen(slot.listenFd, 16) != 0) {
            SetError(error, "listen on " + where);
            return false;
        }
        return true;
    }
}

bool Fleet::Start(std::string* error) {
    // A second Start while running keeps the running fleet and reports success.
    if (Running()) return true;
    if (!Check(error)) return false;
    // Addresses not in the fleet stay -1, which makes ReadLine ignore their frames.
    byAddress_.assign(0x10000, -1);
    for (size_t i = 0; i < members_.size(); ++i)
        byAddress_[members_[i]->options.address] = static_cast<int>(i);
    // Non-blocking on both ends: Wake never blocks on a full pipe, and the loop can drain it until
    // read fails.
    if (pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        SetError(error, "pipe");
        return false;
    }
    const bool opened = options_.device.empty()
                            ? OpenPtyLine(line_, error)
                            : OpenDeviceLine(options_.device, options_.baud, line_, error);
    if (!opened) {
        CloseAll();
        return false;
    }
    if (options_.tcp) {
        for (size_t i = 0; i < members_.size(); ++i) {
            // Member i gets basePort + i; Check has already ensured the sum stays within 65535.
            const uint16_t port =
                options_.basePort == 0 ? 0 : static_cast<uint16_t>(options_.basePort + i);
            if (!Listen(*members_[i], port, error)) {
                CloseAll();
                return false;
            }
        }
    }
    // Leftover partial frames and queued bytes from an earlier run would otherwise leak into this
    // one.
    lineAssembler_.Reset();
    lineOut_.pending.clear();
    // stop_ must be cleared before the thread starts, or a restarted loop would exit at once.
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void Fleet::Stop() {
    // A fleet that never started, or one already stopped, has no joinable thread, which makes a
    // second Stop harmless.
    if (!thread_.joinable()) return;
    stop_ = true;
    // Without the wake byte, a poll with no timeout (-1) would never return to see stop_.
    Wake();
    thread_.join();
    // Descriptors are closed only after the join, so the loop thread never touches a closed or
    // reused descriptor.
    CloseAll();
}

void Fleet::CloseAll() {
    for (auto& slot : members_) {
        CloseFd(slot->clientFd);
        CloseFd(slot->plugFd);
        CloseFd(slot->listenFd);
        // Port reads 0 again once stopped.
        slot->port = 0;
        slot->assembler.Reset();
        slot->out.pending.clear();
    }
    CloseSerialLine(line_);
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
}

void Fleet::Wake() {
    const uint8_t one = 1;
    // A failed write is ignored: if the pipe is full, it is already readable and the loop will
    // still wake.
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &one, 1);
}

// Only the front of each outbox is examined, because Schedule keeps each one ordered by due time.
int Fleet::NextTimeoutMs(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    if (!lineOut_.pending.empty()) next = lineOut_.pending.front().due;
    for (const auto& slot : members_)
        if (!slot->out.pending.empty()) next = std::min(next, slot->out.pending.front().due);
    // Nothing is queued: -1 lets poll block until there is input or a wake.
    if (next == Clock::time_point::max()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // Rounds up and caps the wait: a due time 3.4 ms away truncates to 3 and waits 4 ms, so poll
    // does not return just before the due time and spin. Anything already past due gives 0, and
    // the wait never exceeds 60 s.
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 60000));
}

void Fleet::Loop() {
    // What each pollfd stands for: -2 the wake pipe, -1 the line, else a
    // member's listening socket (even) or connection (odd) as 2i / 2i+1.
    std::vector<pollfd> fds;
    std::vector<long> what;
    while (!stop_) {
        // Rebuilt every round, since clients come and go between rounds.
        fds.clear();
        what.clear();
        fds.push_back({wakeFds_[0], POLLIN, 0});
        what.push_back(-2);
        if (line_.fd >= 0) {
            fds.push_back({line_.fd, POLLIN, 0});
            what.push_back(-1);
        }
        for (size_t i = 0; i < members_.size(); ++i) {
            const Slot& s = *members_[i];
            // These listening sockets are never polled: an Offline socket does not listen, and
            // accepting an Unreachable one would take the plug connection off its full queue.
            const bool accepts = s.options.presence != Presence::Offline &&
                                 s.options.presence != Presence::Unreachable;
            if (s.listenFd >= 0 && accepts) {
                fds.push_back({s.listenFd, POLLIN, 0});
                what.push_back(static_cast<long>(2 * i));
            }
            if (s.clientFd >= 0) {
                fds.push_back({s.clientFd, POLLIN, 0});
                what.push_back(static_cast<long>(2 * i + 1));
            }
        }
        const int r = poll(fds.data(), fds.size(), NextTimeoutMs(Clock::now()));
        // Any poll failure except an interrupt ends the loop; the thread stays joinable, so
        // Running still reports true until Stop.
        if (r < 0 && errno != EINTR) break;
        for (size_t k = 0; r > 0 && k < fds.size(); ++k) {
            const short ev = fds[k].revents;
            if (ev == 0) continue;
            if (what[k] == -2) {
                uint8_t drain[64];
                // Drains every wake byte so the pipe does not stay readable and make the next poll
                // return at once.
                while (read(wakeFds_[0], drain, sizeof drain) > 0) {
                }
            } else if (what[k] == -1) {
                if (ev & POLLIN) {
                    ReadLine();
                } else if (ev & (POLLHUP | POLLERR)) {
                    poll(nullptr, 0, 50); // a device that went away: do not spin
                }
            } else {
                // Decodes the tag set above: tag 7 is member 3's connection and tag 6 is its
                // listening socket.
                Slot& s = *members_[static_cast<size_t>(what[k] / 2)];
                // A member's listening entry comes before its connection entry, so an Accept in
                // the same round can replace the client before its old entry is reached.
                if (what[k] % 2 == 0) {
                    Accept(s);
                } else if (s.clientFd == fds[k].fd) { // not replaced meanwhile
                    ReadClient(s);
                }
            }
        }
        const auto now = Clock::now();
        // Flush runs after every poll round, including wake-ups from the timeout alone, which is
        // how delayed Slow replies go out.
        Flush(line_.fd, lineOut_, now);
        for (auto& slot : members_)
            if (slot->clientFd >= 0) Flush(slot->clientFd, slot->out, now);
    }
}

void Fleet::Accept(Slot& slot) {
    const int fd = accept4(slot.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Dropping the old host also discards its unsent replies and its partial frame.
    DropClient(slot); // one host at a time: the newest one
    slot.clientFd = fd;
    ++slot.connections;
}

void Fleet::DropClient(Slot& slot) {
    CloseFd(slot.clientFd);
    slot.assembler.Reset();
    slot.out.pending.clear(); // what was due to the old host is not the new one's
}

void Fleet::ReadClient(Slot& slot) {
    uint8_t chunk[4096];
    // One read per poll event; any bytes left over make the socket readable again in the next
    // round.
    const ssize_t n = recv(slot.clientFd, chunk, sizeof chunk, 0);
    if (n > 0) {
        slot.assembler.Feed(chunk, static_cast<size_t>(n), [&](const uint8_t* f, size_t size) {
            Respond(slot, f, size, true, slot.out);
        });
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        DropClient(slot); // the host closed or the connection broke
    }
}

void Fleet::ReadLine() {
    uint8_t chunk[4096];
    const ssize_t n = read(line_.fd, chunk, sizeof chunk);
    // End of file and errors are left to the loop's hang-up handling; nothing is read.
    if (n <= 0) return;
    lineAssembler_.Feed(chunk, static_cast<size_t>(n), [this](const uint8_t* f, size_t size) {
        // Each terminal on the line takes the frames for its own address.
        const int i = byAddress_[proto::ReadLe16(f + proto::kAddressOffset)];
        if (i < 0) return;
        Slot& slot = *members_[static_cast<size_t>(i)];
        const Presence p = slot.options.presence;
        // These frames are not counted in FramesReceived, since Respond is never reached.
        if (p == Presence::Offline || p == Presence::Unreachable) return; // switched off
        Respond(slot, f, size, false, lineOut_);
    });
}

void Fleet::Respond(Slot& slot, const uint8_t* frame, size_t size, bool network, Outbox& out) {
    // Counted before the Silent check, so a silent terminal still shows the requests it swallowed.
    ++slot.frames;
    if (slot.options.presence == Presence::Silent) return;
    size_t n = 0;
    std::vector<std::vector<uint8_t>> later;
    {
        // mu_ is held only while the terminal runs, because WithTerminal can lock the same
        // terminals from other threads.
        std::lock_guard lock(mu_);
        n = slot.terminal->HandleFrame(frame, size, replyBuf_.data(), replyBuf_.size(), network);
        later = slot.terminal->TakeLater();
    }
    auto due = Clock::now();
    // A negative delay counts as none.
    if (slot.options.presence == Presence::Slow)
        due += std::chrono::milliseconds(std::max(slot.options.delayMs, 0));
    if (n > 0) out.Schedule(due, std::vector<uint8_t>(replyBuf_.begin(), replyBuf_.begin() + n));
    // What the terminal sends on its own goes out behind the reply.
    for (auto& bytes : later)
        out.Schedule(due, std::move(bytes));
}

// Stops at the first entry not yet due, since the entries are ordered by due time. Entries that
// are due are removed even when fd is -1, so bytes meant for a closed line are discarded rather
// than held.
void Fleet::Flush(int fd, Outbox& out, Clock::time_point now) {
    size_t done = 0;
    while (done < out.pending.size() && out.pending[done].due <= now) {
        if (fd >= 0)
            WriteAll(fd, out.pending[done].bytes.data(), out.pending[done].bytes.size(),
                     &out != &lineOut_);
        ++done;
    }
    out.pending.erase(out.pending.begin(), out.pending.begin() + static_cast<long>(done));
}

} // namespace velk::termsim
