// The registry of server-mode message blocks and each thread's last read.
#include "server/message_registry.h"

#include <gtest/gtest.h>
#include <thread>

using namespace velk::net;

namespace {

TEST(MessageRegistry, ABlockNamesItsConnectionOnlyWhileRegistered) {
    uint8_t memory[64] = {};
    const ConnectionId a = NewConnectionId();
    const ConnectionId b = NewConnectionId();
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
    ASSERT_TRUE(RegisterBlock(memory, 10, a));
    struct Case {
        const uint8_t* p;
        ConnectionId id;
    } cases[] = {{memory, a}, {memory + 9, a}, {memory + 10, 0}, {memory + 40, 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BlockConnection(c.p), c.id) << (c.p - memory);
    // Only its own connection removes it.
    UnregisterBlock(memory, b);
    EXPECT_EQ(BlockConnection(memory), a);
    UnregisterBlock(memory, a);
    EXPECT_EQ(BlockConnection(memory), 0u);
    EXPECT_EQ(RegisteredBlocks(), 0u);
}

// Memory given out again while a block is registered means its host freed
// it: the new block is refused and the stale entry goes, so the old pointer
// names nothing (neither message).
TEST(MessageRegistry, AnOverlappingBlockRemovesTheStaleEntry) {
    uint8_t memory[64] = {};
    struct Case {
        size_t at, size;
    } overlapping[] = {{0, 10}, {5, 2}, {8, 20}, {0, 64}};
    for (const Case& c : overlapping) {
        const ConnectionId old = NewConnectionId();
        ASSERT_TRUE(RegisterBlock(memory + 5, 5, old));
        EXPECT_FALSE(RegisterBlock(memory + c.at, c.size, NewConnectionId())) << c.at;
        EXPECT_EQ(BlockConnection(memory + 5), 0u) << c.at;
        EXPECT_EQ(RegisteredBlocks(), 0u);
    }
    // Neighbours do not overlap.
    const ConnectionId a = NewConnectionId();
    ASSERT_TRUE(RegisterBlock(memory + 5, 5, a));
    EXPECT_TRUE(RegisterBlock(memory, 5, NewConnectionId()));
    EXPECT_TRUE(RegisterBlock(memory + 10, 5, NewConnectionId()));
    EXPECT_EQ(BlockConnection(memory + 5), a);
    EXPECT_EQ(RegisteredBlocks(), 3u);
    UnregisterBlock(memory, BlockConnection(memory));
    UnregisterBlock(memory + 5, a);
    UnregisterBlock(memory + 10, BlockConnection(memory + 10));
}

TEST(MessageRegistry, EachThreadKeepsItsOwnLastRead) {
    uint8_t memory[32] = {};
    uint8_t other[8] = {};
    const ConnectionId a = NewConnectionId();
    ASSERT_TRUE(RegisterBlock(memory, 32, a));
    NoteRead(memory + 7);
    EXPECT_EQ(LastRead(), a);
    std::thread([&] {
        EXPECT_EQ(LastRead(), 0u);
        NoteRead(other);
        EXPECT_EQ(LastRead(), 0u);
    }).join();
    EXPECT_EQ(LastRead(), a);
    // Building a reply elsewhere changes nothing; reading elsewhere means no message.
    NoteBuild(other);
    EXPECT_EQ(LastRead(), a);
    NoteRead(other);
    EXPECT_EQ(LastRead(), 0u);
    NoteBuild(memory);
    EXPECT_EQ(TakeLastRead(), a);
    EXPECT_EQ(TakeLastRead(), 0u);
    UnregisterBlock(memory, a);
}

} // namespace
