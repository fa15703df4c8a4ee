/*
 * Serves a minimal door-decision host on loopback. A reader thread accepts connections, collects
 * each caller's 37-byte frame, decides allow or deny from the card map, and queues the call. A
 * writer thread stores every queued call as rows of one SQLite transaction, then hands the group
 * back through the done list and an eventfd. The reader then sends each answer and closes that
 * connection. queued and done are shared under mu, while partial and the sockets are touched only
 * by the reader until Stop has joined it.
 */
#include "anchor.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velkdbench {

namespace {

// Two lead bytes, two address bytes, two length bytes, one command byte, the 28-byte record and
// two checksum bytes: 2+2+2+1+28+2 = 37.
constexpr size_t kFrameBytes = 37; // lead, address, length, command, record, checksum
constexpr size_t kRecordBytes = 28;

// Upper-case hex, high nibble first, two digits a byte: {0x1A, 0x05} gives "1A05".
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// One decided call on its way from the reader to the writer and back: the connection to answer,
// the card and whole record as hex for the event row, and the decision to send.
struct Call {
    int fd;
    std::string card, data;
    bool allow;
};

} // namespace

// The threads capture this by reference. That works because it lives behind the Anchor's
// unique_ptr and Stop joins both threads.
struct Anchor::State {
    std::unordered_map<uint32_t, bool> cards;
    std::string path;
    sqlite3* db = nullptr;
    int listenFd = -1, ep = -1, doneFd = -1, stopFd = -1;
    uint16_t port = 0;
    std::thread reader, writer;
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    // queued carries calls from the reader to the writer, and done carries them back; both are
    // touched only under mu.
    std::vector<Call> queued, done;
    // An entry lives from accept until the answer is sent or the peer closes. Answer reads the
    // reply's address and command bytes from it.
    std::map<int, std::vector<uint8_t>> partial; // fd -> bytes so far

    void Read();
    void Write();
    void Answer(const Call& c);
};

Anchor::Anchor(std::unordered_map<uint32_t, bool> cards, std::string store)
    : s_(std::make_unique<State>()) {
    s_->cards = std::move(cards);
    s_->path = std::move(store);
}

Anchor::~Anchor() {
    Stop();
}

uint16_t Anchor::Port() const {
    return s_->port;
}

bool Anchor::Start(std::string& why) {
    State& s = *s_;
    // WAL with synchronous FULL makes each COMMIT durable before the writer reports its group
    // done. A failure to open the file or create the table ends Start with SQLite's message.
    if (sqlite3_open(s.path.c_str(), &s.db) != SQLITE_OK ||
        sqlite3_exec(s.db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                     "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "kind TEXT, terminal TEXT, card TEXT, decision TEXT, data TEXT)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = s.path + ": " + sqlite3_errmsg(s.db);
        return false;
    }
    s.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The zeroed sin_port asks the kernel for a free loopback port; getsockname then reads the
    // chosen one back for Port.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(s.listenFd, 1024) != 0 ||
        getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        why = "anchor: cannot listen";
        return false;
    }
    s.port = ntohs(a.sin_port);
    s.ep = epoll_create1(EPOLL_CLOEXEC);
    s.doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Level-triggered EPOLLIN on the listener and both eventfds; the reader tells them apart by
    // data.fd.
    for (int fd : {s.listenFd, s.doneFd, s.stopFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(s.ep, EPOLL_CTL_ADD, fd, &ev);
    }
    // Both threads start only after every descriptor exists, because Read and Write use them at
    // once.
    s.writer = std::thread([&s] { s.Write(); });
    s.reader = std::thread([&s] { s.Read(); });
    return true;
}

void Anchor::Stop() {
    State& s = *s_;
    // The reader is joined first, so nothing can be queued after the writer's last drain.
    if (s.reader.joinable()) {
        const uint64_t one = 1;
        if (write(s.stopFd, &one, sizeof one) < 0) { /* the reader ends anyway */
        }
        s.reader.join();
    }
    {
        // The writer still empties whatever is queued before it leaves its loop.
        std::lock_guard lock(s.mu);
        s.stop = true;
    }
    s.cv.notify_all();
    if (s.writer.joinable()) s.writer.join();
    for (int* fd : {&s.listenFd, &s.ep, &s.doneFd, &s.stopFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    // Connections still in partial were accepted but never answered, including any group the
    // writer finished after the reader ended. A second Stop finds the threads unjoinable, the
    // descriptors at -1 and the database null, so it does nothing more.
    for (auto& [fd, bytes] : s.partial)
        close(fd);
    s.partial.clear();
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

void Anchor::State::Answer(const Call& c) {
    // The reply: the message's lead, address and command, the payload byte,
    // the checksum (the sum of the command and payload bytes).
    const std::vector<uint8_t>& message = partial[c.fd];
    const uint8_t payload = c.allow ? 0x00 : 0x01;
    // Length 4 counts the command, the payload and the two checksum bytes, so the caller expects
    // 6+4 = 10 bytes. Payload 0 allows and 1 denies.
    uint8_t frame[10] = {0xA5, 0xA5, message[2], message[3], 4, 0, message[6], payload};
    const unsigned sum = frame[6] + frame[7];
    frame[8] = static_cast<uint8_t>(sum);
    frame[9] = static_cast<uint8_t>(sum >> 8);
    if (send(c.fd, frame, sizeof frame, MSG_NOSIGNAL) < 0) { /* the caller went away */
    }
    // Erasing before close keeps partial from holding an fd number the kernel may hand out on the
    // next accept.
    partial.erase(c.fd);
    close(c.fd);
}

void Anchor::State::Read() {
    epoll_event events[256];
    for (;;) {
        // Blocks with no timeout; only the stopFd event ends the thread.
        const int n = epoll_wait(ep, events, 256, -1);
        for (int k = 0; k < n; ++k) {
            const int fd = events[k].data.fd;
            if (fd == stopFd) return;
            if (fd == listenFd) {
                // Accepts until accept4 fails, normally with EAGAIN on the non-blocking listener,
                // so one wakeup takes the whole backlog. partial[c] creates the new connection's
                // empty buffer.
                for (int c; (c = accept4(listenFd, nullptr, nullptr,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    const int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &ev);
                    partial[c];
                }
                continue;
            }
            if (fd == doneFd) {
                uint64_t count;
                // Reading the eventfd resets its counter, so several writer signals need one read,
                // and the swap takes every group finished so far.
                if (read(doneFd, &count, sizeof count) < 0) { /* read again next time */
                }
                std::vector<Call> answered;
                {
                    std::lock_guard lock(mu);
                    answered.swap(done);
                }
                for (const Call& c : answered)
                    Answer(c);
                continue;
            }
            std::vector<uint8_t>& bytes = partial[fd];
            uint8_t buffer[256];
            const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
            // End of stream or an error: the caller is dropped with no event logged.
            if (r <= 0) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                partial.erase(fd);
                close(fd);
                continue;
            }
            bytes.insert(bytes.end(), buffer, buffer + r);
            // Bytes past the 37th are ignored. Once the frame is whole, the fd leaves epoll until
            // Answer closes it.
            if (bytes.size() < kFrameBytes) continue;
            epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            // The checksum is the 16-bit sum of bytes 6 to 34 (the command and the record), stored
            // little-endian; CallFrame computes the same.
            unsigned sum = 0;
            for (size_t i = 6; i < kFrameBytes - 2; ++i)
                sum += bytes[i];
            const bool sound = bytes[0] == 0xA5 && bytes[1] == 0xA5 &&
                               bytes[kFrameBytes - 2] == static_cast<uint8_t>(sum) &&
                               bytes[kFrameBytes - 1] == static_cast<uint8_t>(sum >> 8);
            const uint8_t* record = bytes.data() + 7;
            // The card is record bytes 4 to 7, big-endian. A frame failing the lead or checksum
            // test is still logged and answered, but as deny, as is an unknown card or one mapped
            // to false.
            const uint32_t card = static_cast<uint32_t>(record[4]) << 24 | record[5] << 16 |
                                  record[6] << 8 | record[7];
            const auto it = cards.find(card);
            Call c{fd, Hex(record + 4, 4), Hex(record, kRecordBytes),
                   sound && it != cards.end() && it->second};
            {
                std::lock_guard lock(mu);
                queued.push_back(std::move(c));
            }
            // notify_one is enough because the writer is the only waiter.
            cv.notify_one();
        }
    }
}

// Group commit: each wakeup takes the whole queue and inserts it in one BEGIN IMMEDIATE
// transaction. Only after COMMIT are the calls moved to done and doneFd signalled, so no answer
// leaves before its event is stored.
void Anchor::State::Write() {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO events(kind, terminal, card, decision, data) "
                       "VALUES('call', '', ?1, ?2, ?3)",
                       -1, &insert, nullptr);
    for (;;) {
        std::vector<Call> group;
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return stop || !queued.empty(); });
            // The loop ends only when stop is set and nothing is queued, so calls queued before
            // Stop are still written.
            if (queued.empty()) break;
            group.swap(queued);
        }
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Call& c : group) {
            // card and data bind as SQLITE_TRANSIENT, so SQLite copies them; the decision strings
            // are literals.
            sqlite3_bind_text(insert, 1, c.card.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, c.allow ? "allow" : "deny", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, c.data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        {
            std::lock_guard lock(mu);
            done.insert(done.end(), group.begin(), group.end());
        }
        const uint64_t one = 1;
        if (write(doneFd, &one, sizeof one) < 0) { /* readable already */
        }
    }
    sqlite3_finalize(insert);
}

} // namespace velkdbench
