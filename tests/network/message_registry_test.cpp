// The registry of server-mode message blocks and each thread's last read.
#include "server/message_registry.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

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

// An allocator over a fixed arena of equal slots that gives the slot freed
// last first, as a heap's per-size free lists do.
class SlotHeap {
  public:
    static constexpr size_t kSlot = 48;
    explicit SlotHeap(size_t slots) : arena_(slots * kSlot) {
        for (size_t i = slots; i-- > 0;)
            free_.push_back(arena_.data() + i * kSlot);
    }
    uint8_t* Allocate(size_t size) {
        if (size > kSlot || free_.empty()) return nullptr;
        uint8_t* b = free_.back();
        free_.pop_back();
        return b;
    }
    void Release(uint8_t* b) { free_.push_back(b); }
    size_t FreeSlots() const { return free_.size(); }

  private:
    std::vector<uint8_t> arena_;
    std::vector<uint8_t*> free_;
};

// Under load many hosts have freed their blocks while the connections still
// live (sending, closing): the next message then meets those freed blocks
// first, however many there are. It is registered all the same, on memory
// that no stale entry names, and every block tried goes back to the heap.
TEST(MessageRegistry, ANewBlockIsRegisteredWhateverNumberOfFreedBlocksComesFirst) {
    for (const size_t stale :
         {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{64}, size_t{500}}) {
        SlotHeap heap(stale + 2);
        const auto allocate = [&](size_t n) { return heap.Allocate(n); };
        const auto release = [&](uint8_t* b) { heap.Release(b); };
        // stale blocks registered for live connections, then freed by their host.
        std::vector<std::pair<uint8_t*, ConnectionId>> freed;
        for (size_t i = 0; i < stale; ++i) {
            const ConnectionId id = NewConnectionId();
            uint8_t* b = RegisterNewBlock(38, id, allocate, release);
            ASSERT_NE(b, nullptr);
            freed.emplace_back(b, id);
        }
        for (auto it = freed.rbegin(); it != freed.rend(); ++it)
            heap.Release(it->first);

        const ConnectionId id = NewConnectionId();
        uint8_t* block = RegisterNewBlock(38, id, allocate, release);
        ASSERT_NE(block, nullptr) << stale << " freed blocks first";
        EXPECT_EQ(BlockConnection(block), id);
        EXPECT_EQ(RegisteredBlocks(), 1u) << "every stale entry is gone";
        for (const auto& [b, old] : freed)
            EXPECT_TRUE(b == block || BlockConnection(b) == 0u);
        EXPECT_EQ(heap.FreeSlots(), stale + 1) << "the blocks tried are given back";
        // The live connections end later: their entries are gone already.
        for (const auto& [b, old] : freed)
            UnregisterBlock(b, old);
        UnregisterBlock(block, id);
        EXPECT_EQ(RegisteredBlocks(), 0u);
    }
}

TEST(MessageRegistry, NoBlockWhenTheHeapGivesNone) {
    SlotHeap heap(0);
    EXPECT_EQ(RegisterNewBlock(
                  38, NewConnectionId(), [&](size_t n) { return heap.Allocate(n); },
                  [&](uint8_t* b) { heap.Release(b); }),
              nullptr);
    EXPECT_EQ(RegisteredBlocks(), 0u);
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
