/*
 * Keeps a process-wide map, guarded by one mutex, from each registered block's start address to
 * its size and connection, so a pointer to any byte of a block leads back to its connection.
 * Registering removes every entry the new bytes overlap, since an overlap means the old block was
 * freed. RegisterNewBlock keeps allocating until a block lands clear of all entries. Each thread
 * separately keeps, in a thread-local value, the connection of the frame it last read, which
 * TakeLastRead consumes.
 */
#include "server/message_registry.h"

#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace velk::net {

namespace {

struct Entry {
    size_t size;
    ConnectionId id;
};

// Blocks by their first byte's address.
struct Registry {
    std::mutex mu;
    std::map<uintptr_t, Entry> blocks;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // lives as long as the process
    return *registry;
}

// Relaxed ordering is enough, because fetch_add alone makes each number distinct; numbering starts
// at 1 because 0 means none.
std::atomic<ConnectionId> g_nextId{1};
thread_local ConnectionId t_lastRead = 0;

// The entry holding address p, or end.
std::map<uintptr_t, Entry>::iterator Holding(std::map<uintptr_t, Entry>& blocks, uintptr_t p) {
    // Only the last entry that starts at or before p can hold p, and the unsigned test p - start <
    // size checks that p lies inside it. An entry at 1000 of size 50 holds 1049 but not 1050.
    auto it = blocks.upper_bound(p);
    if (it == blocks.begin()) return blocks.end();
    --it;
    return p - it->first < it->second.size ? it : blocks.end();
}

} // namespace

ConnectionId NewConnectionId() {
    return g_nextId.fetch_add(1, std::memory_order_relaxed);
}

bool RegisterBlock(const uint8_t* block, size_t size, ConnectionId id) {
    if (block == nullptr || size == 0 || id == 0) return false;
    const auto start = reinterpret_cast<uintptr_t>(block);
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    // Every entry overlapping [start, start + size) belongs to freed memory.
    bool overlapped = false;
    // Only the entry just before start can reach into the range from below. Entries from
    // lower_bound onward are erased for as long as they start before start + size.
    auto it = r.blocks.lower_bound(start);
    if (it != r.blocks.begin()) {
        const auto before = std::prev(it);
        if (start - before->first < before->second.size) {
            r.blocks.erase(before);
            overlapped = true;
        }
    }
    while (it != r.blocks.end() && it->first - start < size) {
        it = r.blocks.erase(it);
        overlapped = true;
    }
    if (overlapped) return false;
    r.blocks.emplace(start, Entry{size, id});
    return true;
}

uint8_t* RegisterNewBlock(size_t size, ConnectionId id,
                          const std::function<uint8_t*(size_t)>& allocate,
                          const std::function<void(uint8_t*)>& release) {
    std::vector<uint8_t*> refused;
    uint8_t* block = nullptr;
    size_t tries = 1; // the bound is counted once a block is refused
    for (size_t i = 0; i < tries && block == nullptr; ++i) {
        uint8_t* b = allocate(size);
        if (b == nullptr) break;
        if (RegisterBlock(b, size, id)) {
            block = b;
        } else {
            // The bound is set at the first refusal: with 3 entries registered at that point, up
            // to 3 + 2 + 8 = 13 allocations are tried in all.
            if (refused.empty()) tries = RegisteredBlocks() + 2 + kSpareBlockTries;
            // Refused blocks stay allocated until the loop ends, so the allocator cannot hand the
            // same memory back on the next try.
            refused.push_back(b);
        }
    }
    for (uint8_t* b : refused)
        release(b);
    return block;
}

void UnregisterBlock(const uint8_t* block, ConnectionId id) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    const auto it = r.blocks.find(reinterpret_cast<uintptr_t>(block));
    // The id check leaves in place a newer registration at the same address by another connection.
    if (it != r.blocks.end() && it->second.id == id) r.blocks.erase(it);
}

ConnectionId BlockConnection(const void* p) {
    if (p == nullptr) return 0;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    const auto it = Holding(r.blocks, reinterpret_cast<uintptr_t>(p));
    return it == r.blocks.end() ? 0 : it->second.id;
}

size_t RegisteredBlocks() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    return r.blocks.size();
}

void NoteRead(const void* frame) {
    // Always overwrites the note, so reading a frame outside any registered block clears an
    // earlier note; NoteBuild only ever sets it.
    t_lastRead = BlockConnection(frame);
}

void NoteBuild(const void* frame) {
    if (const ConnectionId id = BlockConnection(frame)) t_lastRead = id;
}

ConnectionId LastRead() {
    return t_lastRead;
}

ConnectionId TakeLastRead() {
    const ConnectionId id = t_lastRead;
    t_lastRead = 0;
    return id;
}

} // namespace velk::net
