// TCP handle sessions against a terminal played by hand over loopback:
// frames the terminal sends on its own while a command waits reach the frame
// handler, in order, none lost, and the command still gets its own reply; a
// handler that closes the connection ends the command or the poll with a
// reason.
#include "net_rig.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using velk::test::Bytes;
using velk::test::Frame;
using velk::test::RawPeer;

namespace {

constexpr int32_t kAddr = 1;

struct Seen {
    std::vector<Bytes> frames;
    bool disconnect = false; // the handler closes the connection at its first frame
};

void VELK_CALL Collect(VelkSession* session, const uint8_t* frame, size_t size, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->frames.emplace_back(frame, frame + size);
    if (seen->disconnect) VelkSessionDisConnectTcpTerminal(session);
}

// Real-time record frame number n of terminal 1: `records` 28-byte records,
// the first one's first four bytes counting.
Bytes Record(uint32_t n, size_t records = 1) {
    Bytes payload(28 * records, 0x5C);
    for (int i = 0; i < 4; ++i)
        payload[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return Frame(0x03, payload);
}

// A TCP handle session connected to a terminal played by hand.
struct TcpHandle {
    TcpHandle() {
        session = VelkSessionOpen(VELK_SESSION_TCP, &Collect, &seen);
        VelkSessionSetWaitTime(session, 3000);
        connected =
            VelkSessionConnectTcpTerminal(session, "127.0.0.1", peer.Port()) == 1 && peer.Accept();
    }
    ~TcpHandle() { VelkSessionClose(session); }
    RawPeer peer;
    Seen seen;
    VelkSession* session = nullptr;
    bool connected = false;
};

const Bytes kRequest = Frame(0x2E, {}); // InitTerminal(1)
const Bytes kReply = Frame(0x2E, {0x00});

TEST(TcpHandle, TheTerminalsOwnFramesDuringACommandReachTheHandlerAndTheReplyStillCounts) {
    enum class Writes { Apart, Together, SevenBytePieces };
    const struct {
        const char* name;
        size_t ahead;   // record frames before each reply
        size_t records; // records per frame
        Writes writes;
    } cases[] = {
        {"one record frame, written apart", 1, 1, Writes::Apart},
        {"five record frames, written apart", 5, 1, Writes::Apart},
        {"five record frames and the reply in one write", 5, 1, Writes::Together},
        {"five record frames cut in pieces", 5, 1, Writes::SevenBytePieces},
        {"a record frame longer than the reply buffer", 1, 120, Writes::Apart},
        {"two long record frames and the reply in one write", 2, 120, Writes::Together},
    };
    constexpr int kCommands = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpHandle h;
        ASSERT_TRUE(h.connected);
        std::vector<Bytes> sent;
        std::thread terminal([&] {
            uint32_t n = 0;
            for (int i = 0; i < kCommands; ++i) {
                if (h.peer.Read(kRequest.size()) != kRequest) return;
                Bytes all;
                for (size_t k = 0; k < c.ahead; ++k) {
                    sent.push_back(Record(n++, c.records));
                    if (c.writes == Writes::Apart) {
                        h.peer.Send(sent.back());
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    all.insert(all.end(), sent.back().begin(), sent.back().end());
                }
                if (c.writes == Writes::Apart) {
                    h.peer.Send(kReply);
                    continue;
                }
                all.insert(all.end(), kReply.begin(), kReply.end());
                if (c.writes == Writes::Together) {
                    h.peer.Send(all);
                    continue;
                }
                for (size_t at = 0; at < all.size(); at += 7) {
                    h.peer.Send(
                        Bytes(all.begin() + static_cast<long>(at),
                              all.begin() + static_cast<long>(std::min(at + 7, all.size()))));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        for (int i = 0; i < kCommands; ++i)
            EXPECT_EQ(VelkSessionInitTerminal(h.session, kAddr), VELK_OK) << "command " << i;
        terminal.join();
        EXPECT_EQ(h.seen.frames, sent);              // every one, whole, in order
        EXPECT_EQ(VelkSessionPoll(h.session, 0), 0); // none left behind
    }
}

// The handler closes the connection at the first frame: during a command the
// command gives 1, during a poll the poll gives -1, each saying the host
// closed it; no frame of the closed connection follows.
TEST(TcpHandle, AHandlerThatClosesTheConnectionEndsTheCallWithAReason) {
    for (const bool inCommand : {true, false}) {
        SCOPED_TRACE(inCommand ? "during a command" : "during a poll");
        TcpHandle h;
        ASSERT_TRUE(h.connected);
        h.seen.disconnect = true;
        Bytes burst = Record(0);
        const Bytes second = Record(1);
        burst.insert(burst.end(), second.begin(), second.end());
        if (inCommand) {
            burst.insert(burst.end(), kReply.begin(), kReply.end());
            std::thread terminal([&] {
                if (h.peer.Read(kRequest.size()) == kRequest) h.peer.Send(burst);
            });
            EXPECT_EQ(VelkSessionInitTerminal(h.session, kAddr), VELK_NOT_WRITTEN);
            terminal.join();
        } else {
            h.peer.Send(burst);
            EXPECT_EQ(VelkSessionPoll(h.session, 3000), -1);
        }
        const std::string reason = VelkLastErrorText();
        EXPECT_NE(reason.find("closed by the host"), std::string::npos) << reason;
        EXPECT_EQ(h.seen.frames.size(), 1u);
        EXPECT_EQ(VelkSessionInitTerminal(h.session, kAddr), VELK_NO_REPLY); // no connection now
    }
}

} // namespace
