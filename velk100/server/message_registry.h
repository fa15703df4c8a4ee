// Which server-mode connection a WM_HOST_DATA block belongs to, and which
// message each thread last read.
//
// Server mode registers every block it posts to the host together with its
// connection, and removes the entry when that connection ends. The host
// frame helpers tell the registry when a thread reads a frame (NoteRead:
// GetData, GetRealTimeRecord) or builds a reply on one (NoteBuild:
// PackResponseByte); SendRealTimeResponse then answers the connection of the
// block its thread read last. A thread's note holds the connection, never the
// pointer, so a block freed and allocated again for another message can never
// lead an answer to the wrong connection.
//
// Connections are numbered from 1 in the order the process accepts them; a
// number is never used twice. Process-wide and thread-safe; no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velk::net {

using ConnectionId = uint64_t; // 0: none

ConnectionId NewConnectionId();

// Registers the size bytes at block as the message of connection id. False,
// registering nothing, when the bytes overlap a registered block: that block
// has been freed by its host and its memory given out again. The entry of
// such a block is removed, so its stale pointer names no message any more;
// the caller allocates another block.
bool RegisterBlock(const uint8_t* block, size_t size, ConnectionId id);
// A new block of size bytes from allocate, registered for connection id, or
// nullptr when allocate gives none. A block that overlaps a registered one
// (memory its host freed while that connection lives) is kept aside, so the
// next one comes from elsewhere, and given back to release at the end. Each
// such try removes at least one stale entry, so the tries end: at most one
// per entry registered when it begins, and kSpareBlockTries more for entries
// other threads register meanwhile.
inline constexpr size_t kSpareBlockTries = 8;
uint8_t* RegisterNewBlock(size_t size, ConnectionId id,
                          const std::function<uint8_t*(size_t)>& allocate,
                          const std::function<void(uint8_t*)>& release);
// Removes block's entry if it is still connection id's.
void UnregisterBlock(const uint8_t* block, ConnectionId id);
// The connection of the registered block that holds p (its first byte or any
// other); 0 when none does.
ConnectionId BlockConnection(const void* p);
// How many blocks are registered (for tests: it goes back to 0).
size_t RegisteredBlocks();

// A frame the calling thread reads: within a registered block, that block's
// connection becomes the thread's last read; anywhere else, the thread has
// read no server-mode message.
void NoteRead(const void* frame);
// A reply the calling thread builds on a frame in place: within a registered
// block it counts as reading that block; anywhere else it changes nothing.
void NoteBuild(const void* frame);
// The connection of the calling thread's last read (0: none), and taking it:
// the read then answers nothing more.
ConnectionId LastRead();
ConnectionId TakeLastRead();

} // namespace velk::net
