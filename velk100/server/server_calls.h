// What each server-mode export does on the session it has been given (its
// check of the session has passed): start and stop, the two forms of the
// answer, the peer of a message and the counts. Each failure leaves its
// reason in the calling thread's last-error text.
#pragma once

#include <cstdint>

namespace velk {

class CDatagram;

// Listens on port & 0xFFFF (0: a free one) and starts the accept thread,
// serving at most the session's ServerMaxConnections setting at once.
// Running already, nothing changes. 1 once listening (after a 3 s pause
// unless the session has no fixed pauses), else 0: in a serial-mode session
// (with the message box "Open Socket Fails"), without a socket (the same
// box), when the port cannot be listened on, or when the thread cannot start
// (after a 2 s pause).
int32_t ServerStart(CDatagram& session, int32_t port);
// Ends server mode if it runs, then pauses 2 s unless the session has no
// fixed pauses.
void ServerStop(CDatagram& session);

// Answers the message the calling thread read last (GetData,
// GetRealTimeRecord, PackResponseByte on its block) with length bytes
// (0-3000; 0 ends the connection without an answer); the read then answers
// nothing more. length when stored, else 0.
int32_t ServerAnswerLastRead(CDatagram& session, const uint8_t* data, int32_t length);
// Answers the message whose WM_HOST_DATA block holds block (its first byte
// or any other), as ServerAnswerLastRead does; when it is the calling
// thread's last read, that read answers nothing more.
int32_t ServerAnswerBlock(CDatagram& session, const uint8_t* block, const uint8_t* data,
                          int32_t length);

// Writes the peer of block's message as "a.b.c.d:port" into text (size
// bytes; with 0 nothing is written, otherwise the text is cut to size - 1
// characters and ended by a zero byte, and is "" for a block that is no
// message) and returns the whole text's length; 0 when size is negative,
// text is NULL with a size above 0, or block is no server-mode message whose
// connection lives.
int32_t ServerMessagePeer(CDatagram& session, const uint8_t* block, char* text, int32_t size);
// Count `which` (CServerMode::Count) since server mode last started, capped at
// INT32_MAX; 0 when server mode never started; -1 for no such count.
int32_t ServerCount(CDatagram& session, int32_t which);

} // namespace velk
