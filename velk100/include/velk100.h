/*
 * Velk100 - drive card terminals over a serial line or TCP.
 *
 * One session at a time: OpenVelk creates it, CloseVelk destroys it. Every
 * other export checks for the session first and forwards to it. Command
 * exports return one of the VELK_* result codes below. Bytes the library
 * receives without having asked for them are posted to the host window as
 * WM_HOST_DATA; the host frees each block with VelkLocalFree.
 *
 * Exports run on the thread that called OpenVelk (it owns the session window
 * and pumps its messages while a command waits for its reply). While a
 * command waits, the host's window procedures run inside the wait: a command
 * started from there is refused with VELK_NOT_WRITTEN, and CloseVelk and
 * OpenVelk are refused (CloseVelk does nothing, OpenVelk returns 0). Every
 * export that touches the session, called from another thread, is refused
 * before it reads, changes or sends anything: a command gives
 * VELK_NOT_WRITTEN, any other export its failure value (0, -1 or nothing),
 * and that thread's VelkLastErrorText says why. The frame helpers (GetData,
 * GetRealTimeRecord, PackResponseByte), GetDllVersion, the port lists and the
 * host window functions touch no session and serve any thread.
 *
 * The comment above each export is its reference: a summary line, then what
 * each argument means ("@param"), and its results ("@retval" for a result
 * code, "@return" otherwise). A group heading ("---- Title ----") holds what
 * its exports share: its "@param" and "@retval" lines hold for every export of
 * the group that does not describe that argument or code itself, except that
 * an export with an "@return" line returns only what that line says. A handle session's command
 * says "as Name, on session" and only what differs from the command Name: the reference gives it
 * Name's documentation, with the handle group's "@param" and "@retval" lines in place of those of
 * Name's group. scripts/docs.sh turns these comments into the HTML reference.
 */
#ifndef VELK100_H
#define VELK100_H

#include <stddef.h>
#include <stdint.h>

/* Marks an export: visible from the shared library (no other symbol is) */
#if defined(_WIN32)
/* Windows: exported by Velk100.dll's own table (plain and decorated names) */
#define VELK_API
#elif defined(__GNUC__)
#define VELK_API __attribute__((visibility("default")))
#else
#define VELK_API
#endif

/* The exports' calling convention: stdcall on Windows, nothing elsewhere. */
#if defined(_WIN32)
#define VELK_CALL __stdcall
#else
#define VELK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host windows and messages (the library's portable window layer) ----
 * Not on Windows, where the system's own windows do this. A host without a window system of its
 * own makes its window here and runs its message loop with VelkPumpMessages and VelkWaitMessage
 * (or polls VelkMessageFd). Every thread has its own message queue: a window's messages are
 * dispatched on the thread that made it, by that thread's pump.
 */

typedef uintptr_t VelkWnd; /* a window handle; 0 = no window */
/* Window procedure: called on the owning thread for every message dispatched to the window. */
typedef intptr_t (*VelkWndProc)(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                void* context);

#ifndef _WIN32
/* a host window owned by the calling thread
 * @param proc     called for every message dispatched to the window
 * @param context  passed to proc unchanged
 * @return the window; give it to OpenVelk as the host window
 */
VELK_API VelkWnd VELK_CALL VelkCreateWindow(VelkWndProc proc, void* context);
/* 1 destroyed, 0 no such window
 *
 * Destroys the window and its child windows (the session window among them: close the session
 * first); the blocks of messages still queued for them are freed.
 * @param wnd  a window of VelkCreateWindow
 * @return 1 destroyed, 0 no such window
 */
VELK_API int VELK_CALL VelkDestroyWindow(VelkWnd wnd);
/* 1 posted, 0 no such window
 *
 * From any thread; the message is dispatched on the window's own thread. A host hands a terminal
 * frame to the session this way: WM_SESSION_FRAME to the session window (VelkFindChildWindow).
 * @param wnd     the window
 * @param msg     the message number
 * @param wParam  the message's first value (for the library's messages: a byte count)
 * @param lParam  the message's second value (for the library's messages: a VelkLocalAlloc
 *                block, which then belongs to the receiver)
 * @return 1 posted, 0 no such window (a block it carried still belongs to the caller)
 */
VELK_API int VELK_CALL VelkPostMessage(VelkWnd wnd, uint32_t msg, uintptr_t wParam,
                                       intptr_t lParam);
/* dispatch every message pending for the calling thread; never blocks; returns how many
 *
 * A WM_QUIT ends the pass (it is taken off the queue, not dispatched).
 * @return the number of messages dispatched
 */
VELK_API int VELK_CALL VelkPumpMessages(void);
/* 1 when a message is pending, 0 after the timeout; -1 waits without limit
 * @param timeoutMs  milliseconds to wait at most; -1 (any negative value) without limit
 * @return 1 when a message is pending for the calling thread, 0 after the timeout
 */
VELK_API int VELK_CALL VelkWaitMessage(int32_t timeoutMs);
/* a descriptor that polls readable while the calling thread has a message pending
 *
 * For a host's own poll or event loop; the descriptor belongs to the library: do not read or
 * close it.
 * @return the calling thread's queue descriptor
 */
VELK_API int VELK_CALL VelkMessageFd(void);
/* first child of that class, or 0
 * @param parent     a window
 * @param className  the class to look for: VELK_SESSION_CLASS finds the session window under
 *                   the host window
 * @return the first child window of that class, or 0 (also for a NULL className)
 */
VELK_API VelkWnd VELK_CALL VelkFindChildWindow(VelkWnd parent, const char* className);
/* zero-filled block for message payloads; NULL when out of memory
 * @param bytes  the block's size in bytes
 * @return the block, or NULL when out of memory
 */
VELK_API void* VELK_CALL VelkLocalAlloc(size_t bytes);
/* frees a VelkLocalAlloc block; NULL is ignored
 *
 * Also frees the blocks of WM_HOST_DATA.
 * @param block  the block, or NULL
 */
VELK_API void VELK_CALL VelkLocalFree(void* block);
/* Where the library's message boxes go; without a handler their text goes to standard error.
 *
 * The library shows a box only for a serial I/O failure and a server socket that cannot be made.
 * @param handler  called with the box's text and caption, on the thread that hit the problem
 *                 (a serial worker thread, for instance): it must not block for long. NULL
 *                 sends the text to standard error again
 * @param context  passed to handler unchanged
 */
VELK_API void VELK_CALL VelkSetMessageBoxHandler(
    void (*handler)(const char* text, const char* caption, void* context), void* context);
#endif /* !_WIN32 */
/* why this thread's last transport start or server-mode call failed, or ""
 *
 * The failures it tells of: StartComm, ConnectTcpTerminal, StartServerListen, and the answers,
 * peers and counts of server mode (SendRealTimeResponse, VelkAnswerMessage, VelkMessagePeer,
 * VelkServerCount); also why a call was refused for want of a session or for coming from a
 * thread other than the session's, and why the last command on the serial line gave 3 (no
 * reply): "no reply posted: ..." when the terminal's whole reply came on the line but the host
 * did not post it back as WM_SESSION_FRAME (reply assembly off), else "no reply from terminal N
 * within W ms"; why a TCP command gave 4 with nothing received: "no reply from terminal N at
 * HOST:PORT within W ms" (or ": the terminal closed the connection"); which field of a StartComm
 * settings text was missing or not taken, though the port opened (StartComm returned 1); and
 * why a card command returned VELK_OUT_OF_RANGE for want of a usable installation key (the
 * settings file's problem, naming the file and line, never a value).
 * @return the reason, for example "/dev/ttyUSB0: device or resource busy" or
 *         "192.168.1.20:5000: connection refused"; at most 255 characters, kept until the
 *         thread's next failure (a success leaves the text as it was, except a StartComm
 *         that opened the port without taking its whole settings text, which says so)
 */
VELK_API const char* VELK_CALL VelkLastErrorText(void);

/* ---- Window messages of the library (all posted, never sent) ---- */

/* window timer; wParam = timer id */
#define WM_TIMER 0x0113
/* ends a message pump */
#define WM_QUIT 0x0012
/* first private message number */
#define WM_USER 0x0400
/* to the serial writer thread: wParam count (1..5000), lParam block (the writer frees it) */
#define WM_COMM_WRITE 1025
/* writer to session window: every queued write has gone out */
#define WM_COMM_TXIDLE 1125
/* serial engine to session window: an I/O failure ended a worker thread */
#define WM_COMM_IOERROR 1126
/* reader to session window: lParam = line error bits */
#define WM_COMM_LINEERROR 1127
/* reader to session window: lParam 8 carrier detect changed, 4 ring */
#define WM_COMM_MODEM 1128
/* reader to port window: wParam count, lParam zero-terminated block */
#define WM_COMM_RXDATA 1129
/* port window to session window: the same count and block */
#define WM_SESSION_RXDATA 1130
/* host to session window: wParam frame size, lParam VelkLocalAlloc block with one terminal frame */
#define WM_SESSION_FRAME 1131
/* library to host window: wParam count, lParam zero-terminated block; the host frees it */
#define WM_HOST_DATA 1132

/* the session window's class under a host window (find it with VelkFindChildWindow) */
#define VELK_SESSION_CLASS "ToolbarWindow32"
/* the session window's class under the hidden parent, and the port window's */
#define VELK_STATIC_CLASS "STATIC"

/* ---- Result codes of the command exports ---- */

#define VELK_OK 0               /* success */
#define VELK_NOT_WRITTEN 1      /* not written: port closed or failed, or refused (nested/thread) */
#define VELK_BAD_CHECKSUM 2     /* checksum or check byte wrong */
#define VELK_NO_REPLY 3         /* no reply within the wait time, or no connection */
#define VELK_OTHER_REPLY 4      /* the reply answers another command, or nothing was received */
#define VELK_BUFFER_SMALL 5     /* the caller's buffer is too small */
#define VELK_BAD_LENGTH 6       /* reply or frame length wrong */
#define VELK_OUT_OF_RANGE 7     /* argument out of range */
#define VELK_NOT_OPEN 8         /* no session (OpenVelk not called) */
#define VELK_REFUSED 9          /* the terminal refused the command */
#define VELK_NOT_PURSE 11       /* card block not in purse-block form */
#define VELK_RECORD_OUTCOME 128 /* RecvRecord: no record; Re_RecvRecord: records copied */

/* ---- Session, serial port and version ----
 * Times are milliseconds. The transport exports here return 1 on success and 0 on failure; on
 * Linux VelkLastErrorText tells why StartComm failed. Serial line details: docs/serial.md.
 */

/* open the session (mode 0 serial, else network); 1 on success, 0 for a host window that is gone
 *
 * A session still open is closed first, as CloseVelk closes it. The calling thread owns the new
 * session: call every export from it.
 * @param hostWnd  the window that receives WM_HOST_DATA (the session window is made as its
 *                 child); 0 for none, and received bytes are then freed unread
 * @param mode     0 serial (StartComm); any other value network (ConnectTcpTerminal,
 *                 StartServerListen)
 * @return 1 open; 0 when hostWnd is not a window, when memory runs out, or when called inside a
 *         command's wait or from another thread than the session's (the open session stays)
 */
VELK_API int32_t VELK_CALL OpenVelk(VelkWnd hostWnd, int32_t mode);
/* close the session and everything it owns (refused while a command waits)
 *
 * Closes the serial port, the TCP connection and server mode, and frees what is still queued for
 * the session. Does nothing without a session, inside a command's wait or from another thread.
 */
VELK_API void VELK_CALL CloseVelk(void);
/* reply wait time; 0 or above 10000 means 5000 at the next wait
 * @param ms  milliseconds a command waits for its reply, 1-10000: the serial exchange, the TCP
 *            connect (and every exchange of that connection), server mode's receive and answer
 *            wait. 0 or above 10000 is replaced by the default when next used: 5000 (server
 *            mode: 6000)
 * @return ms as given; 0 without a session
 */
VELK_API int32_t VELK_CALL SetWaitTime(uint32_t ms);
/* serial read interval for the next StartComm (default 100)
 * @param ms  milliseconds the line must be quiet after the last received byte before the bytes
 *            go to the host as WM_HOST_DATA (blocks of at most 5000 bytes); 0: only full
 *            5000-byte blocks go. Ignored without a serial session
 */
VELK_API void VELK_CALL SetReadIntervalTime(uint32_t ms);
/* open a serial port ("COM1" or a device path; "115200,n,8,0"); 1 open
 * @param port      the port: on Linux "COMn" (any case) opens /dev/ttyS(n-1), and a name with
 *                  a '/' is a device path ("/dev/ttyUSB0", "/dev/pts/3"). Held exclusively
 * @param settings  "baud,parity,data bits,stop code": parity n, o, e, m or s (or 0-4); stop
 *                  code 0 one stop bit, 1 one and a half (two on Linux), 2 two. Text with fewer
 *                  than three commas keeps the previous settings (at first 9600,n,8,0). A
 *                  field missing or not taken (baud 0, parity "N", data bits 3, stop code 5)
 *                  does not stop the port from opening; VelkLastErrorText then names the field:
 *                  "COM1: settings \"115200\": no parity, data bits or stop code field ..."
 * @return 1 open (after a 1 s pause; with VELK_OPTION_NO_FIXED_PAUSES as soon as both threads
 *         serve the line: WriteCommData right after it is written); 0 failed: no session, a
 *         network-mode session, not a port
 *         name, no such device, busy (held by another session or program), or a port already
 *         open in this session (StopComm first)
 */
VELK_API int32_t VELK_CALL StartComm(const char* port, const char* settings);
/* close the serial port; non-zero when an open port was closed
 *
 * Stops the reader and writer threads (up to 3 s each; each pauses 0.5 s before it ends, not
 * with VELK_OPTION_NO_FIXED_PAUSES); writes still queued are dropped. StartComm may follow at
 * once.
 * @return 1 when an open port was closed; 0 when none was open (no session, network mode), or
 *         when a thread did not end in time (the device then closes once it lets go)
 */
VELK_API int32_t VELK_CALL StopComm(void);
/* queue 1..5000 bytes for the serial line; 1 queued
 * @param data   the bytes, copied (the caller keeps its buffer)
 * @param count  1-5000 bytes
 * @return 1 queued for the writer thread (written soon after); 0 without a session, in network
 *         mode, without an open port, on a failed line, for a NULL data or a count out of range
 */
VELK_API int32_t VELK_CALL WriteCommData(const uint8_t* data, int32_t count);
/* room ListComPorts needs: it writes at most this many bytes, whole names only */
#define VELK_PORT_LIST_BYTES 1024
/* this machine's serial ports, comma-separated in natural order, zero-terminated
 * @param buffer  VELK_PORT_LIST_BYTES bytes that receive the device paths, for example
 *                "/dev/ttyS0,/dev/ttyS1,/dev/ttyUSB0"; untouched without a session
 */
VELK_API void VELK_CALL ListComPorts(char* buffer);
#ifndef _WIN32
/* the same list without a session: writes at most size bytes (terminated when size > 0),
 * returns the length the whole list needs, as snprintf does
 * @param buffer  receives the list; may be NULL when size is 0
 * @param size    bytes the buffer holds
 * @return the length of the whole list without its zero byte: when it is size or more, the
 *         list was cut (call again with a larger buffer)
 */
VELK_API size_t VELK_CALL VelkListComPorts(char* buffer, size_t size);
#endif
/* copy "Velk100.1.0.0"; returns bytes copied including the zero
 * @param buffer  at least 14 bytes; no session needed
 * @return 14; 0 for a NULL buffer
 */
VELK_API int32_t VELK_CALL GetDllVersion(char* buffer);

/* ---- Session options: off by default, also set by the settings file (VELK100_SETTINGS) ---- */

/* the session assembles replies from the received bytes itself: no host-side frame handling
 * (serial sessions) */
#define VELK_OPTION_REPLY_ASSEMBLY 1
/* the serial reader hands bytes on as soon as they end at a frame's end, not after the interval
 * (serial sessions) */
#define VELK_OPTION_FRAME_END_DELIVERY 2
/* no fixed pauses where the library knows its threads are ready or ended (every session)
 *
 * Off (the default), StartComm pauses 1 s after starting the port's reader and writer threads,
 * each of them pauses 0.5 s before it ends (so StopComm takes about 1 s), StartServerListen
 * pauses 3 s once it listens, StopServerListen 2 s once the accept thread has ended, and
 * DisConnectTcpTerminal 10 ms once the connection is closed. On,
 * StartComm returns as soon as both threads serve the line (the reader watches it, the writer
 * takes requests; at most the 1 s it pauses otherwise), the threads end at once, server
 * mode starts and stops without the pauses, and DisConnectTcpTerminal returns once closed. Nothing
 * else changes: a port stopped by StopComm can be started again at once either way, and every
 * thread has ended when StopComm or StopServerListen returns. StartComm, StartServerListen,
 * StopServerListen and DisConnectTcpTerminal read the option when they run; a thread's end pause
 * follows it at once, on an open port too. Settings file: no_fixed_pauses = on.
 */
#define VELK_OPTION_NO_FIXED_PAUSES 3
/* set an option to 0 or 1; 1 when set, 0 without a session or for another option or value
 * @param option  VELK_OPTION_REPLY_ASSEMBLY or VELK_OPTION_FRAME_END_DELIVERY (serial sessions),
 *                VELK_OPTION_NO_FIXED_PAUSES (every session)
 * @param value   0 off, 1 on
 * @return 1 set; 0 without a session, for a serial-only option in a network session, from
 *         another thread than the session's, or for another option or value
 */
VELK_API int VELK_CALL VelkSetSessionOption(int option, int value);
/* the option's value 0 or 1; -1 without a session or for another option
 * @param option  VELK_OPTION_REPLY_ASSEMBLY or VELK_OPTION_FRAME_END_DELIVERY (serial sessions),
 *                VELK_OPTION_NO_FIXED_PAUSES (every session)
 * @return 0 off, 1 on; -1 without a session, for a serial-only option in a network session, from
 *         another thread, or for another option
 */
VELK_API int VELK_CALL VelkGetSessionOption(int option);

/* ---- Host frame helpers ----
 * For hosts that handle terminal frames themselves (serial replies, server-mode messages):
 * checks and copies of a frame the host holds. They send nothing but need a session. The frame:
 * A5 A5, address (2), length (2) = data bytes + 3, command byte, data, checksum (2), every field
 * little-endian; it is length + 6 bytes long (docs/protocol.md). In server mode GetData and
 * GetRealTimeRecord also note which message the calling thread reads: a server-mode message's
 * WM_HOST_DATA block (or a pointer into it) becomes the one its SendRealTimeResponse answers;
 * any other frame means it has read no message. PackResponseByte on such a block notes it too
 * (on other bytes it changes nothing).
 * @retval 8 no session: call OpenVelk first
 */

/* check a frame and copy its data bytes: 0, 2 checksum, 6 short frame or want > data, 7 bad
 * argument
 * @param frame  the received bytes, starting with the frame's lead bytes
 * @param count  bytes at frame: at least the frame's length + 6 (bytes behind it are ignored)
 * @param dest   receives want bytes, the data from frame offset 7 on (a status reply's status
 *               byte first); may be frame itself; unused when want is 0
 * @param want   data bytes to copy, 0 up to the frame's length - 3
 * @retval 0 the frame is sound and the data copied
 * @retval 2 the checksum is wrong: a byte changed on the line; nothing copied, ask again
 * @retval 6 count is below 6 or below the frame's length + 6 (a frame not yet whole: wait for
 *           the rest), the length field is below 3, or want is above the frame's data bytes
 * @retval 7 frame NULL (with count 6 or more), want negative, or dest NULL when want is above 0
 */
VELK_API int32_t VELK_CALL GetData(const uint8_t* frame, int32_t count, uint8_t* dest,
                                   int32_t want);
/* check a frame, copy its data and count its 28-byte records: 0, 2, 6, 7 bad argument
 *
 * For a terminal's record message (command 0x03, or a server-mode message).
 * @param frame    the received bytes, as for GetData
 * @param count    bytes at frame, as for GetData
 * @param dest     receives all the frame's data bytes (its length - 3, an incomplete record
 *                 behind the whole ones included) when it holds at least one whole record:
 *                 give it count - 9 bytes; untouched otherwise
 * @param records  receives the number of whole 28-byte records
 * @retval 0 the frame is sound; *records set and the data copied
 * @retval 2 the checksum is wrong, as for GetData
 * @retval 6 a frame not yet whole or a length field below 3, as for GetData
 * @retval 7 frame NULL, records NULL, or dest NULL when the frame holds a record
 */
VELK_API int32_t VELK_CALL GetRealTimeRecord(const uint8_t* frame, int32_t count, uint8_t* dest,
                                             int32_t* records);
/* build the reply frame to a received frame in place: 0, 5 buffer too small, 7 bad argument
 * @param frame    in: the received frame (its address and command byte are kept); out: the
 *                 reply: A5 A5, the address, length n + 3, the command byte, the payload, the
 *                 checksum; the bytes behind it up to the capacity are zeroed
 * @param size     in: the capacity of frame in bytes, at least n + 10; out: the reply's size,
 *                 n + 9 bytes (send them with SendRealTimeResponse)
 * @param payload  the n bytes of the answer; may lie inside frame
 * @param n        payload bytes, 0-65532
 * @retval 0 built
 * @retval 5 the capacity *size is below n + 10: nothing changed, pass a larger buffer
 * @retval 7 frame or size NULL, n negative or above 65532, or payload NULL when n is above 0
 */
VELK_API int32_t VELK_CALL PackResponseByte(uint8_t* frame, int32_t* size, const uint8_t* payload,
                                            int32_t n);

/* ---- Card sectors, blocks and purses (serial; a null pointer argument gives 7) ----
 * The card on the terminal's reader, one exchange on the serial line per export (in a network
 * session too); the terminal does the card work. On a 1K MIFARE Classic card sector s holds
 * blocks 4s to 4s+3; the last block of each sector is its trailer (key A, access bits, key B),
 * and block 0 holds the card's serial number and is read-only. An output buffer is written only
 * when the result is 0.
 * @param addr     the terminal's address, 0-65535: its low 16 bits go into the frame, and a
 *                 terminal answers only frames with its own address
 * @param block    a card block counted over the whole card from block 0 of sector 0, not within
 *                 a sector (sector 2's first block is 8). Only the low byte is sent: 0x105 is 5
 * @param sector   a card sector, 0-15 on a 1K card; only the low byte is sent
 * @param keyType  which key of the sector key6 is: 0 = key A, 1 = key B; only the low byte is
 *                 sent (256 is key A)
 * @param key6     6 bytes: the card key, sent in buffer order (a new card's keys are six FF)
 * @retval 0 done
 * @retval 1 not written: no port open (StartComm), a network-mode session, a failed line
 *           (StopComm, then StartComm), or a call inside another command's wait or from another
 *           thread
 * @retval 2 the reply's checksum is wrong: line noise or a wrong baud rate; retry
 * @retval 3 no reply within the wait time: check the address, power, cabling and baud rate, and
 *           that replies reach the session (the host posts them as WM_SESSION_FRAME, or
 *           VELK_OPTION_REPLY_ASSEMBLY is on); raise SetWaitTime for a slow terminal. On Linux
 *           VelkLastErrorText tells which: "no reply posted: a whole reply from terminal N
 *           arrived on the line, but the host did not post it back as WM_SESSION_FRAME; call
 *           VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1) to let the library do it", or
 *           "no reply from terminal N within W ms" when no sound reply from it came
 * @retval 4 the reply answers another command: a late reply, or two hosts on one line; retry
 * @retval 6 the reply's length is wrong
 * @retval 7 a NULL pointer argument: nothing is sent
 * @retval 8 no session: call OpenVelk first
 */

/* read the card's 6-byte serial number
 * @param sn6  6 bytes that receive the serial number as the terminal reports it; bytes 0-3,
 *             little-endian, are the cardSn of the card-issuing exports
 * @retval 6 no serial number in the reply: no card on the reader; place one and retry
 */
VELK_API int32_t VELK_CALL ReadCardSN(int32_t addr, uint8_t* sn6);
/* read one 16-byte block
 * @param data16  16 bytes that receive the block
 * @retval 6 no block in the reply: the terminal could not read it (no card, a wrong key or key
 *           type, or the access bits forbid reading with this key)
 */
VELK_API int32_t VELK_CALL ReadBlockData(int32_t addr, int32_t block, int32_t keyType,
                                         const uint8_t* key6, uint8_t* data16);
/* write one 16-byte block
 * @param data16  the 16 bytes to write. A trailer block (4s+3) takes them as new keys and
 *                access bits, as WriteSectorKey does
 * @retval 9 the terminal refused: no card, a wrong key or key type, or the access bits forbid
 *           writing with this key; block 0 is never written
 */
VELK_API int32_t VELK_CALL WriteBlockData(int32_t addr, int32_t block, int32_t keyType,
                                          const uint8_t* key6, const uint8_t* data16);
/* add to a value block
 *
 * The card's arithmetic is its own: the library cannot see the balance, so a sum above
 * 2147483647 may wrap. Read the block first when that matters (velk purse does).
 * A value command that fails with 1-6 may still have changed the card (the reply was lost, not
 * the command): read the block back (ReadBlockData) and compare it with the balance it had
 * before sending the command again.
 * @param block   a value block (made one by InitBurse)
 * @param amount  0 to 2147483647, sent little-endian; the card adds it
 * @retval 7 key6 NULL or amount negative: nothing sent (a negative amount would subtract)
 * @retval 9 the terminal refused: no card, a wrong key, a block that is not a value block, or
 *           the access bits forbid increments with this key
 */
VELK_API int32_t VELK_CALL AddCash(int32_t addr, int32_t block, int32_t keyType,
                                   const uint8_t* key6, int32_t amount);
/* subtract from a value block
 *
 * As AddCash: the card may go below zero, and after a failure 1-6 read the block back before
 * sending the command again.
 * @param block   a value block (made one by InitBurse)
 * @param amount  0 to 2147483647, sent little-endian; the card subtracts it
 * @retval 7 key6 NULL or amount negative: nothing sent (a negative amount would add)
 * @retval 9 the terminal refused: no card, a wrong key, a block that is not a value block, or
 *           the access bits forbid decrements with this key
 */
VELK_API int32_t VELK_CALL DecCash(int32_t addr, int32_t block, int32_t keyType,
                                   const uint8_t* key6, int32_t amount);
/* make a block a value block holding amount
 *
 * A value block holds its value three times (once inverted) and an address byte four times;
 * velk purse show decodes it. A trailer block or block 0 cannot be one.
 * @param amount  0 to 2147483647, sent little-endian: the block's starting value
 * @retval 7 key6 NULL or amount negative: nothing sent
 * @retval 9 the terminal refused: no card, a wrong key or key type, or the access bits forbid
 *           writing with this key
 */
VELK_API int32_t VELK_CALL InitBurse(int32_t addr, int32_t block, int32_t keyType,
                                     const uint8_t* key6, int32_t amount);
/* read a sector's three data blocks
 * @param data48  48 bytes that receive the data blocks in block order (never the trailer)
 * @retval 6 no data in the reply: the terminal could not read them (no card, a wrong key or key
 *           type, or the access bits forbid reading with this key)
 */
VELK_API int32_t VELK_CALL ReadSectorData(int32_t addr, int32_t sector, int32_t keyType,
                                          const uint8_t* key6, uint8_t* data48);
/* write a sector's three data blocks
 * @param data48  the 48 bytes of the data blocks in block order (the trailer is not written)
 * @retval 9 the terminal refused: no card, a wrong key or key type, or the access bits forbid
 *           writing with this key
 */
VELK_API int32_t VELK_CALL WriteSectorData(int32_t addr, int32_t sector, int32_t keyType,
                                           const uint8_t* key6, const uint8_t* data48);
/* write a sector trailer (keys and access bits)
 *
 * Afterwards the sector answers only to the new keys, as the new access bits allow.
 * @param keyType    which of the sector's current keys key6 is
 * @param key6       the sector's current key
 * @param trailer16  new key A (6 bytes), access bits (4), new key B (6), written as given: the
 *                   library checks nothing, and wrong access bits lock the sector for good
 * @retval 9 the terminal refused: no card, a wrong key or key type, or the access bits forbid
 *           writing the trailer with this key
 */
VELK_API int32_t VELK_CALL WriteSectorKey(int32_t addr, int32_t sector, int32_t keyType,
                                          const uint8_t* key6, const uint8_t* trailer16);

/* ---- Light and beeper (serial) ----
 * One exchange on the serial line each (in a network session too), answered with a status byte.
 * @param addr  the terminal's address, 0-65535 (its low 16 bits are sent)
 * @retval 0 done
 * @retval 1 not written: no port open (StartComm), a network-mode session, a failed line, or a
 *           call inside another command's wait or from another thread
 * @retval 2 the reply's checksum is wrong: line noise or a wrong baud rate; retry
 * @retval 3 no reply within the wait time: check the address, power, cabling and baud rate
 *           (on Linux VelkLastErrorText tells why, as for the card commands)
 * @retval 4 the reply answers another command; retry
 * @retval 6 the reply's length is wrong, or it carries no status byte
 * @retval 8 no session: call OpenVelk first
 * @retval 9 the terminal refused (its status byte is not 0)
 */

/* light on */
VELK_API int32_t VELK_CALL OpenLed(int32_t addr);
/* light off */
VELK_API int32_t VELK_CALL CloseLed(int32_t addr);
/* beeper on */
VELK_API int32_t VELK_CALL OpenBeep(int32_t addr);
/* beeper off */
VELK_API int32_t VELK_CALL CloseBeep(int32_t addr);

/* ---- Card issuing (serial) ----
 * A card of the system uses five sectors S1-S5 (SetCardSector, default 1-5). Each sector of an
 * issued card has its own keys A and B, derived from the session's root key, the card serial
 * number (bytes 0-3 of ReadCardSN, little-endian) and the sector number. Each export is a
 * sequence of card commands that stops at the first failing step and returns its result; the
 * steps before it stay done (see the README on half-issued cards). A null pointer, a record
 * that cannot be stored as it stands (record number above 999999, a date-time field too wide
 * for its bits) or a malformed installation setting (below) gives 7 and sends nothing.
 *
 * Installation settings: the environment variable VELK100_SETTINGS names a text file read by
 * OpenVelk; without the variable or the file the built-in defaults hold. One "name = value" per
 * line, '#' comments, values in hex, two digits per byte:
 * - ca, cb: 1 byte each, the constants of the key derivation
 * - root_key: 16 bytes, the root key a session starts with (SetCardRootKey replaces it)
 * - param_card_key: 6 bytes, keys A and B of sector 0 of every parameter card
 *
 * A malformed value is never replaced by a default: the exports that need it return 7 and send
 * nothing, and the problem is reported once by message box (file, line, setting; never a value).
 *
 * Layouts and steps: docs/cards.md.
 * @param addr    the terminal's address, 0-65535 (its low 16 bits are sent)
 * @param cardSn  the card's serial number: bytes 0-3 of ReadCardSN's sn6, little-endian
 *                (sn6[0] | sn6[1] << 8 | sn6[2] << 16 | sn6[3] << 24)
 * @retval 0 every step done
 * @retval 1 a step not written: no port open (StartComm), a network-mode session, a failed
 *           line, or a call inside another command's wait or from another thread
 * @retval 2 a reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time: check the address, power, cabling and baud rate
 *           (on Linux VelkLastErrorText tells why, as for the card commands)
 * @retval 4 a reply answers another command: retry
 * @retval 6 a reply's length is wrong; for a read, the terminal could not read the sector (no
 *           card, or keys other than this card's)
 * @retval 7 a NULL pointer, a record that cannot be stored, or a malformed installation
 *           setting: nothing sent
 * @retval 8 no session: call OpenVelk first
 * @retval 9 the terminal refused a step: no card, or the card's keys are not the ones the step
 *           presents (see the export); the steps before it stay done
 */

/* replace the transport keys of S1-S5 by derived keys (access bits 08 77 8F 69)
 *
 * Writes each trailer presenting the transport key A (SetCardRootKey); afterwards data is read
 * with key A or B and written with key B, the trailer written with key B.
 * @retval 9 refused: the card is not blank (S1 does not answer to the transport key A), or a
 *           later sector; the README tells how to recover a half-issued card
 */
VELK_API int32_t VELK_CALL InitCard(int32_t addr, uint32_t cardSn);
/* restore the transport keys of S1-S5 (access bits FF 07 80 69)
 *
 * Writes each trailer presenting the derived key B.
 * @retval 9 refused: the card was not issued by InitCard with this serial number and root key
 */
VELK_API int32_t VELK_CALL UnInitCard(int32_t addr, uint32_t cardSn);
/* write the 116-byte card record into S1, S2, S4 and S5
 *
 * Checks the whole record first, so a record refused with 7 leaves the card untouched. The
 * purses are written as data (not in the card's value-block form); their words A and B as 0.
 * @param record  116 bytes, multi-byte fields little-endian: 0-39 data of S1 (bytes 28-39 three
 *                32-bit fields), 40-43 the record number (0-999999, stored as six BCD digits),
 *                44-79 data of S2 (68-79 three 32-bit fields), 80-97 the charge purse (S4),
 *                98-115 the water purse (S5). A purse: value (unsigned 32-bit), words A and B
 *                (2 bytes each), a 32-bit field, then year (0-63), month (0-15), day (0-31),
 *                hour (0-31), minute (0-63), second (0-63), one byte each
 * @retval 7 record NULL, a record number above 999999, a date-time field above its bound, or a
 *           malformed installation setting: nothing sent
 */
VELK_API int32_t VELK_CALL WriteCard(int32_t addr, uint32_t cardSn, const uint8_t* record);
/* the same entry as WriteCard
 * @param record  the 116-byte card record, as for WriteCard
 * @retval 7 as for WriteCard: nothing sent
 */
VELK_API int32_t VELK_CALL UpdateCard(int32_t addr, uint32_t cardSn, const uint8_t* record);
/* zero the data blocks of S1-S5
 *
 * Presents the derived key B; the card stays issued.
 */
VELK_API int32_t VELK_CALL ClearCard(int32_t addr, uint32_t cardSn);
/* read the card record with checks: 2 check byte wrong, 11 purse block not in form
 *
 * Reads S1, S2, S4 and S5 presenting the derived key A.
 * @param record116  116 bytes that receive the card record (layout: WriteCard), the purses'
 *                   words A and B included. Zeroed first: after a failure they hold the sectors
 *                   read so far and zeros behind them
 * @retval 2 a block of S1 or S2, or block 2 of a purse sector, lacks its check byte: the card
 *           was not written by WriteCard, or is damaged; write it again
 * @retval 11 block 0 or 1 of S4 or S5 is not in purse form: write the purse again (WriteCard,
 *            WriteChargeBurse, WriteWaterBurse)
 */
VELK_API int32_t VELK_CALL ReadCard(int32_t addr, uint32_t cardSn, uint8_t* record116);
/* the five sectors S1-S5 the card uses; sends nothing
 * @param sectors5  5 sector numbers, S1 to S5 in order (1-15 on a 1K card: sector 0 holds block
 *                  0 and the parameter card's record); kept until the session closes
 * @return 0 set; 7 for a NULL sectors5; 8 without a session
 */
VELK_API int32_t VELK_CALL SetCardSector(const uint8_t* sectors5);
/* transport keys (A 0-5, B 8-13) and root key (A half 0-7, B half 8-15); sends nothing
 *
 * Secrets of the installation: the library keeps them in the session only, until it closes.
 * @param transportKeys16  16 bytes: the transport key A in bytes 0-5 and key B in 8-13, the keys
 *                         of a blank card (six FF each by default); bytes 6-7 and 14-15 unused
 * @param rootKey16        16 bytes: the root key's halves for keys A (0-7) and B (8-15); it
 *                         replaces the settings file's root_key
 * @return 0 set; 7 for a NULL pointer (nothing changed); 8 without a session
 */
VELK_API int32_t VELK_CALL SetCardRootKey(const uint8_t* transportKeys16, const uint8_t* rootKey16);

/* ---- Fingerprint attendance (serial; WriteFingerCard by mode) ----
 * The module commands wrap one command of the terminal's fingerprint module in a terminal frame
 * and wait on the serial line (in a network session too) for the module's answer. Enrol a
 * finger: GetAttendImage, GetAttendGenchar(1), GetAttendImage, GetAttendGenchar(2), GetRegmodel,
 * GetStorechar(1, page). Identify one: GetAttendImage, GetAttendGenchar(1), GetSearch.
 *
 * A module command returns the module's confirmation code when the module answered: 0 success,
 * otherwise the module's own code (0x80 and above come back negative; termsim's module gives
 * 0x02 no finger on the sensor, 0x09 not found, 0x0A the two buffers are of different fingers,
 * 0x0B page beyond the library). A module code cannot be told from a library result of the same
 * value (1-9); the codes below are the library's when the exchange fails.
 * @param addr      the terminal's address, 0-65535: its low 16 bits go into the frame, and all
 *                  32 bits into the module packet's address
 * @param bufferId  the module's character buffer, 1 or 2; only the low byte is sent
 * @retval 0 the module succeeded
 * @retval 1 not written: no port open (StartComm), a network-mode session, a failed line, or a
 *           call inside another command's wait or from another thread
 * @retval 2 the reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time: check the address, cabling and baud rate (on Linux
 *           VelkLastErrorText tells why, as for the card commands)
 * @retval 4 the reply answers another command: retry
 * @retval 6 the module's answer is shorter than the command's (12 bytes, 16 for GetSearch)
 * @retval 8 no session: call OpenVelk first
 */
/* capture a finger image */
VELK_API int32_t VELK_CALL GetAttendImage(int32_t addr);
/* generate characteristics into a buffer
 *
 * From the image GetAttendImage captured.
 */
VELK_API int32_t VELK_CALL GetAttendGenchar(int32_t addr, int32_t bufferId);
/* merge buffers into a template
 *
 * Merges character buffers 1 and 2 into one template; GetStorechar stores it.
 */
VELK_API int32_t VELK_CALL GetRegmodel(int32_t addr);
/* store a template at a page
 * @param page  the library page to store the template at, 16 bits (sent high byte first)
 */
VELK_API int32_t VELK_CALL GetStorechar(int32_t addr, int32_t bufferId, int32_t page);
/* search pages startPage.. of the library; *pageFound = the page number found
 * @param startPage  the first page to search, 16 bits (sent high byte first)
 * @param pageCount  how many pages to search, 16 bits
 * @param pageFound  receives the page the module found whenever the module answered; it means a
 *                   page only when the result is 0 (the match score is not returned)
 * @retval 7 pageFound NULL: nothing sent
 */
VELK_API int32_t VELK_CALL GetSearch(int32_t addr, int32_t bufferId, int32_t startPage,
                                     int32_t pageCount, uint16_t* pageFound);
/* ask for a buffer's template (0 sent, 1 not written); it follows as 0x19 frames (WM_HOST_DATA)
 *
 * Waits for nothing: the template comes later as terminal frames of command 0x19, which reach the
 * host window as WM_HOST_DATA; the host puts the template together from them.
 * @return 0 written; 1 not written (no port open, network mode, a failed line, or a call inside
 *         a wait or from another thread); 8 without a session
 */
VELK_API int32_t VELK_CALL GetAttendUpChar(int32_t addr, int32_t bufferId);
/* empty the template library */
VELK_API int32_t VELK_CALL ClearImage(int32_t addr);
/* verify the module password
 *
 * Sends the password check without a password: the terminal supplies its own.
 */
VELK_API int32_t VELK_CALL GetVfypwd(int32_t addr);
/* write a fingerprint card: 8 bytes, status reply
 *
 * A terminal command, not a module one: over the serial line in mode 0 and the TCP connection
 * otherwise.
 * @param data8  the 8 bytes for the card (two 32-bit words, in memory order; their meaning is
 *               the terminal's)
 * @return a result code: 0 written; 9 refused by the terminal; 7 for a NULL data8 (nothing
 *         sent); 1, 2, 3, 4, 6 and 8 as for the record commands (RecvRecord)
 */
VELK_API int32_t VELK_CALL WriteFingerCard(int32_t addr, const uint8_t* data8);

/* ---- Parameter and purse cards (serial; 7 as for card issuing) ----
 * Sequences of card commands on the serial line, as the card-issuing ones: each stops at the
 * first failing step and returns its result; the steps before it stay done (see the README on
 * half-issued cards). A parameter card holds a 28-byte record in sector 0 under the
 * parameter-card key of the installation settings (param_card_key); a purse is one sector of an
 * issued card: the charge purse S4, the water purse S5 (SetCardSector).
 * @param addr         the terminal's address, 0-65535 (its low 16 bits are sent; the purse
 *                     exports also store them in the purse sector)
 * @param purseRecord  22 bytes, multi-byte fields little-endian: 0-3 the card's serial number
 *                     (cardSn), 4-7 the purse value (unsigned 32-bit), 8-9 word A, 10-11 word
 *                     B, 12-15 a 32-bit field, then year (0-63), month (0-15), day (0-31), hour
 *                     (0-31), minute (0-63), second (0-63), one byte each
 * @retval 0 every step done
 * @retval 1 a step not written: no port open (StartComm), a network-mode session, a failed
 *           line, or a call inside another command's wait or from another thread
 * @retval 2 a reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time: check the address, power, cabling and baud rate
 *           (on Linux VelkLastErrorText tells why, as for the card commands)
 * @retval 4 a reply answers another command: retry
 * @retval 6 a reply's length is wrong
 * @retval 7 a NULL pointer, a date-time field above its bound, or a malformed installation
 *           setting: nothing sent
 * @retval 8 no session: call OpenVelk first
 * @retval 9 the terminal refused a step: no card, or the card's keys are not the ones the step
 *           presents (see the export)
 */

/* write a 28-byte parameter record into sector 0 under the parameter-card key
 *
 * Writes the trailer of sector 0 presenting the transport key A, then blocks 1 and 2 presenting
 * the parameter-card key as key B.
 * @param paramRecord  28 bytes, the terminal's: bytes 0-14 go to block 1, 15-27 to block 2, each
 *                     block closed by a check byte
 * @retval 9 refused: sector 0 does not answer to the transport key A (already a parameter card:
 *           ClearWaterParamCard first), or a later step (sector 0 then already has the
 *           parameter-card key)
 */
VELK_API int32_t VELK_CALL WriteParamCard(int32_t addr, const uint8_t* paramRecord);
/* empty a parameter card and give sector 0 the transport keys back
 *
 * Zeroes blocks 1 and 2, then writes the trailer (transport keys, FF 07 80 69), each presenting
 * the parameter-card key as key B.
 * @retval 9 refused: sector 0 does not answer to this installation's parameter-card key
 */
VELK_API int32_t VELK_CALL ClearWaterParamCard(int32_t addr);
/* write the water purse sector S5 from a 22-byte purse record
 *
 * One sector write presenting the derived key B of the record's serial number.
 * @retval 9 refused: the card was not issued (InitCard) for this serial number and root key
 */
VELK_API int32_t VELK_CALL WriteWaterBurse(int32_t addr, const uint8_t* purseRecord);
/* write the charge purse sector S4 from a 22-byte purse record
 *
 * One sector write presenting the derived key B of the record's serial number.
 * @retval 9 refused: the card was not issued (InitCard) for this serial number and root key
 */
VELK_API int32_t VELK_CALL WriteChargeBurse(int32_t addr, const uint8_t* purseRecord);

/* ---- TCP client (network-mode session; in serial mode these fail) ----
 * One connection to one terminal; the record, configuration and list commands then run over it
 * (docs/network.md).
 *
 * Replies stay in step with requests. The reply to a request is the first terminal frame (A5 A5,
 * address, length, command, payload, checksum) that arrives after it from the request's terminal
 * address: bytes before the lead bytes A5 A5 are skipped, and so are whole frames from any other
 * address (terminals behind one serial-to-network converter share the connection); the address
 * rule applies when the bytes sent are one whole terminal frame. An exchange that ends without
 * its whole reply (nothing within the wait time, a reply cut short or longer than 3000 bytes, a
 * reply to another command, a request not sent whole) leaves the connection out of step, since
 * the late reply may still come: the next exchange first closes it and connects anew to the same
 * address and port, within the wait time, so no reply to an earlier request can pass for a later
 * one's. If that connect fails the command gives 1 (VelkLastErrorText tells why) and the next
 * command tries again.
 *
 * A frame the terminal sends on its own (0x03 real-time record, 0x19, 0x34-0x36) that arrives
 * after the request and before the reply: this default session takes it for the reply, being
 * the first frame from the terminal's address, so the command gives 4 and the connection is out
 * of step; the frame is not handed to the host. A handle session (VelkSessionOpen) hands it to
 * its frame handler instead and goes on waiting for the command's own reply.
 */

/* connect to a terminal at dotted-decimal IPv4 text, within the wait time; 1 connected
 *
 * A connection still held is closed first. The wait time (SetWaitTime) bounds the connect, and
 * the wait time in force now bounds every exchange on this connection.
 * @param ip    the terminal's address as dotted-decimal IPv4 text, "192.168.1.20" (no names)
 * @param port  the terminal's TCP port; its low 16 bits are used
 * @return 1 connected; 0 failed: no session, a serial-mode session, not an IPv4 address,
 *         refused, timed out (on Linux VelkLastErrorText tells which)
 */
VELK_API int32_t VELK_CALL ConnectTcpTerminal(const char* ip, int32_t port);
/* close the client connection (CloseVelk closes it too); commands then give 3
 *
 * Pauses a fixed 10 ms after closing, unless VELK_OPTION_NO_FIXED_PAUSES is on.
 */
VELK_API void VELK_CALL DisConnectTcpTerminal(void);
/* send bytes and receive one reply into the session; 1 replied, else 0
 *
 * The exchange for the host's own frames: the reply is kept by the session, as a command's
 * reply is, and not handed to the host.
 * @param data    the bytes to send (a terminal frame; when they are one whole frame, only a
 *                reply from its address is taken)
 * @param length  bytes at data, 0 or more
 * @return 1 when a reply came; 0 without a session or connection, for a NULL data or a negative
 *         length, when not all was sent (or the connection could not be made anew), or when no
 *         frame came within the wait time
 */
VELK_API int32_t VELK_CALL SendDataToTcpTerminal(const uint8_t* data, int32_t length);

/* ---- TCP server mode: terminals call the host (network-mode session) ----
 * The accept thread serves the terminals side by side: it receives each one's message (up to
 * 1000 bytes), posts it to the host window as WM_HOST_DATA, waits for the host's answer within
 * the wait time (6000 ms when unset), sends it and closes the connection. Every connection has its
 * own deadlines, so a terminal that is silent, closes at once, stalls mid-frame, floods or never
 * reads delays no other. A connection that sends nothing is never posted. At most
 * server_max_connections (installation setting, default 256) are served at once; a terminal that
 * calls beyond them is closed at once. Read the message with GetRealTimeRecord or GetData, build
 * the answer with PackResponseByte (docs/server.md).
 *
 * Which message an answer answers: SendRealTimeResponse answers the message whose WM_HOST_DATA
 * block the calling thread last read with GetRealTimeRecord or GetData (or built a reply in with
 * PackResponseByte), once; reading any other bytes with those two means it has read no message.
 * VelkAnswerMessage names the message by its block instead. Keep the block until you have
 * answered: once freed, its memory can carry another message. An answer for a message whose
 * terminal no longer waits is never sent to anyone.
 */

/* listen on port (low 16 bits) and serve callers side by side; 1 running (after a 3 s pause)
 *
 * Listening has begun when it returns; VELK_OPTION_NO_FIXED_PAUSES skips the pause.
 * @param unused  ignored: pass 0
 * @param port    the TCP port to listen on, on every local address; its low 16 bits are used,
 *                0 takes any free port
 * @return 1 running (also when server mode already ran: its port is then kept); 0 failed: no
 *         session, a serial-mode session (message box "Open Socket Fails"), no socket, the port
 *         in use or not allowed (on Linux VelkLastErrorText tells which)
 */
VELK_API int32_t VELK_CALL StartServerListen(int32_t unused, int32_t port);
/* end server mode (the accept thread has ended on return), then pause 2 s
 *
 * An answer given right before still goes out; every connection is closed. The port can be
 * bound again at once.
 * VELK_OPTION_NO_FIXED_PAUSES skips the pause.
 */
VELK_API void VELK_CALL StopServerListen(void);
/* answer of up to 3000 bytes to the message this thread last read; length, 0 when refused
 *
 * Call it from the window procedure that received the WM_HOST_DATA, after reading the block with
 * GetRealTimeRecord or GetData. One answer per read: a second call without a new read gives 0.
 * @param data    the answer (a reply frame: PackResponseByte)
 * @param length  0-3000 bytes; 0 ends the terminal's connection without an answer
 * @return length when handed over for sending; 0 without a session, for a NULL data, a negative
 *         length or more than 3000 bytes (the read still stands), when this thread has read no
 *         server-mode message since its last answer, or when that message's terminal no longer
 *         waits: the wait time passed, it went away, it was answered, or server mode stopped
 *         (nothing is sent to anyone; on Linux VelkLastErrorText tells which)
 */
VELK_API int32_t VELK_CALL SendRealTimeResponse(const uint8_t* data, int32_t length);
/* answer the message of a WM_HOST_DATA block; length, 0 when refused
 *
 * For a host that answers later, or elsewhere than where it read the message: the block names
 * the message. Call it before freeing the block. From the session's thread only.
 * @param block   the WM_HOST_DATA block (lParam) of the message, or a pointer into it
 * @param data    the answer (a reply frame: PackResponseByte)
 * @param length  0-3000 bytes; 0 ends the terminal's connection without an answer
 * @return length when handed over for sending; 0 without a session, from another thread, for a
 *         NULL data, a negative length or more than 3000 bytes, for a block that is no message
 *         whose connection lives (freed, never one, or its connection ended), or when that
 *         message's terminal no longer waits or was answered (on Linux VelkLastErrorText tells
 *         which)
 */
VELK_API int32_t VELK_CALL VelkAnswerMessage(const uint8_t* block, const uint8_t* data,
                                             int32_t length);
/* the terminal's address "a.b.c.d:port" of a WM_HOST_DATA block, for logs; its length, 0 if none
 *
 * Known while the message's connection lives (until it is closed after the answer, or after the
 * wait time). From the session's thread only.
 * @param block  the WM_HOST_DATA block (lParam) of the message, or a pointer into it
 * @param text   receives the text, cut to size - 1 characters and always ended by a zero byte
 *               (an empty text for a block that is no message; untouched without a session or
 *               from another thread); may be NULL when size is 0
 * @param size   bytes at text, 0 or more; 22 always holds the whole text
 * @return the length of the whole text (9-21), as snprintf counts it; 0 without a session, from
 *         another thread, for a negative size or a NULL text with size above 0, or for a block
 *         that is no message whose connection lives
 */
VELK_API int32_t VELK_CALL VelkMessagePeer(const uint8_t* block, char* text, int32_t size);

/* what VelkServerCount counts, since server mode last started
 *
 * Every connection taken into service ends in exactly one of the counts from VELK_SERVER_EMPTY
 * on (VELK_SERVER_HANDED is a step on the way, not an end), so once none is open (after
 * StopServerListen, say):
 *   ACCEPTED = EMPTY + BROKEN + UNPOSTED + ANSWERED + TIMED_OUT + DECLINED + GONE + UNTAKEN
 *            + STOPPED
 * and a terminal's message is never dropped without one of them telling why. REFUSED counts the
 * callers closed at once, never taken into service. Each handed message ends as ANSWERED,
 * TIMED_OUT, DECLINED, GONE, UNTAKEN or STOPPED.
 */
#define VELK_SERVER_ACCEPTED 0 /* connections taken into service */
#define VELK_SERVER_HANDED 1   /* messages posted to the host as WM_HOST_DATA */
#define VELK_SERVER_ANSWERED 2 /* answers sent whole */
#define VELK_SERVER_REFUSED 3  /* connections closed at once: server_max_connections were served */
/* connections that closed, or sent nothing within the wait time, without a byte (never posted) */
#define VELK_SERVER_EMPTY 4
#define VELK_SERVER_TIMED_OUT 5 /* messages the host did not answer within the wait time */
/* connections that failed (reset by the terminal, or a system error) before their message was
 * posted; the bytes received are dropped */
#define VELK_SERVER_BROKEN 6
/* messages that could not be posted: no memory for their block, or the host window took no
 * post (it is gone); the connection is closed without an answer */
#define VELK_SERVER_UNPOSTED 7
#define VELK_SERVER_DECLINED 8 /* messages the host ended without an answer (length 0) */
/* posted messages whose connection failed (reset, gone) before the answer left whole */
#define VELK_SERVER_GONE 9
#define VELK_SERVER_UNTAKEN 10 /* answers the terminal did not take within 10 s */
/* connections StopServerListen or CloseVelk ended before they were answered or ended */
#define VELK_SERVER_STOPPED 11

/* one of server mode's counts (VELK_SERVER_*); -1 when refused
 *
 * Kept after StopServerListen until the next start. From the session's thread only.
 * @param which  VELK_SERVER_ACCEPTED to VELK_SERVER_STOPPED
 * @return the count, 0 or more (at most 2147483647); 0 when server mode never ran in this
 *         session; -1 without a session, from another thread, or for another which
 */
VELK_API int32_t VELK_CALL VelkServerCount(int32_t which);

/* ---- Records (serial in mode 0, TCP otherwise; a null pointer gives 7) ----
 * The records a terminal keeps, 28 bytes each (their layout is the terminal's; the library copies
 * them whole). One exchange each, over the serial line in mode 0 and the TCP connection
 * otherwise. Fetch safely: RecvRecord, store the records, then DeleteRecord(addr, count).
 *
 * A record as the system's terminals fill it:
 *
 *     byte:  0  1  2  3 | 4  5  6  7 | 8  9 | 10 | 11 | 12 | 13 | 14 | 15   | 16 ........ 27
 *           [ sequence  ][ card      ][ year ][mon][day][ h ][ m ][ s ][kind ][ terminal's own ]
 *            low byte     ReadCardSN   BCD, two bytes then one each     1 =
 *            first        bytes 0-3    (a terminal without a clock       card
 *                                      leaves zeros)                     swiped
 *
 * Record 7 of card 1A 2B 3C 4D, swiped 2025-03-09 14:05:30:
 *            07 00 00 00  1A 2B 3C 4D  20 25  03   09   14   05   30   01     00 ... 00
 * @param addr  the terminal's address, 0-65535 (its low 16 bits are sent)
 * @retval 1 not written: no port open, a failed line, a call inside another command's wait or
 *           from another thread; over TCP the request could not be sent whole, or the connection
 *           could not be made anew after a lost reply (VelkLastErrorText tells why; the next
 *           command tries again)
 * @retval 2 the reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time (serial: on Linux VelkLastErrorText tells why, as for
 *           the card commands); over TCP, no connection (ConnectTcpTerminal)
 * @retval 4 the reply answers another command; over TCP also nothing received within the wait
 *           time, or the terminal closed the connection: retry (VelkLastErrorText tells which:
 *           "no reply from terminal N at HOST:PORT within W ms")
 * @retval 6 the reply's length is wrong
 * @retval 8 no session: call OpenVelk first
 */

/* fetch up to 20 stored 28-byte records: 0, 128 none, 5 buffer too small, 7 count above 20
 * @param count   in: records wanted, at most 20 (a negative count is sent as its low 16 bits);
 *                out: the whole records delivered, 0 unless the result is 0
 * @param buffer  receives the records (an incomplete record's bytes behind them too): 560
 *                bytes hold 20
 * @param size    bytes the buffer holds
 * @retval 0 records copied: store them, then delete them with DeleteRecord(addr, *count)
 * @retval 5 size is below the data the terminal sent: nothing copied, pass a larger buffer
 * @retval 7 count or buffer NULL, or a count above 20: nothing sent, *count unchanged
 * @retval 128 the terminal holds no record (*count is 0): not a failure
 */
VELK_API int32_t VELK_CALL RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size);
/* delete fetched records: 0 deleted, 9 refused, 7 for a count above 20
 *
 * Serial: the request is written and no reply awaited, then a 100 ms pause lets the terminal drop
 * the records. TCP: one exchange, judged as a status reply, and no pause.
 * @param count  the records to drop, at most 20: the count RecvRecord delivered (a negative
 *               count is sent as its low 16 bits)
 * @retval 0 serial: the request was written; TCP: the terminal confirmed (status byte 0)
 * @retval 1 the request could not be written (no port open, a failed line; over TCP not sent
 *           whole, or the connection could not be made anew): nothing deleted
 * @retval 2 TCP: the reply's checksum is wrong
 * @retval 3 TCP: no connection
 * @retval 4 TCP: no reply within the wait time, or a reply to another command: whether the
 *           records went is unknown, the next RecvRecord tells
 * @retval 6 TCP: the reply's length is wrong, or it carries no status byte
 * @retval 7 count above 20: nothing sent
 * @retval 8 no session
 * @retval 9 TCP: the terminal refused (its status byte is not 0): the records are kept
 */
VELK_API int32_t VELK_CALL DeleteRecord(int32_t addr, int32_t count);
/* fetch records again: 128 copied, 0 none, 5 buffer too small
 * @param value   32 bits, sent little-endian; which records it asks for again is settled between
 *                the host and the terminal
 * @param buffer  receives the reply's data; no count is given back
 * @param size    bytes the buffer holds
 * @retval 0 the terminal sent no data: nothing copied
 * @retval 5 size is below the data the terminal sent: nothing copied, pass a larger buffer
 * @retval 7 buffer NULL: nothing sent
 * @retval 128 data copied (the success of this export)
 */
VELK_API int32_t VELK_CALL Re_RecvRecord(int32_t addr, int32_t value, uint8_t* buffer,
                                         int32_t size);
/* clear every record
 * @retval 0 the store is empty
 * @retval 6 the reply's length is wrong, or it carries no status byte
 * @retval 9 the terminal refused (its status byte is not 0)
 */
VELK_API int32_t VELK_CALL ClearRecord(int32_t addr);

/* ---- Terminal configuration (serial in mode 0, TCP otherwise; a null pointer gives 7) ----
 * One exchange each, over the serial line in mode 0 and the TCP connection otherwise, answered
 * with a status byte (and, for the three readers, data behind it). The library gives blocks and
 * values no meaning beyond their width: a block is sent byte for byte as the caller holds it, a
 * value little-endian, and what they mean is the terminal's. An output block is written only
 * when the result is 0.
 * @param addr  the terminal's address, 0-65535 (its low 16 bits are sent)
 * @retval 0 done
 * @retval 1 not written: no port open, a failed line, a call inside another command's wait or
 *           from another thread; over TCP the request could not be sent whole, or the connection
 *           could not be made anew after a lost reply (VelkLastErrorText tells why; the next
 *           command tries again)
 * @retval 2 the reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time (serial: on Linux VelkLastErrorText tells why, as for
 *           the card commands); over TCP, no connection (ConnectTcpTerminal)
 * @retval 4 the reply answers another command; over TCP also nothing received within the wait
 *           time, or the terminal closed the connection: retry (VelkLastErrorText tells which:
 *           "no reply from terminal N at HOST:PORT within W ms")
 * @retval 6 the reply's length is wrong, or it carries no status byte
 * @retval 7 (exports with a pointer argument) a NULL pointer: nothing sent
 * @retval 8 no session: call OpenVelk first
 * @retval 9 the terminal refused (its status byte is not 0): a value it does not take
 */

/* factory settings (sent as 22 bytes: the 21 and a zero)
 * @param block21  21 bytes of factory settings
 */
VELK_API int32_t VELK_CALL TerminalOutFactorySet(int32_t addr, const uint8_t* block21);
/* terminal parameters
 * @param param23  the 23-byte terminal parameter block, as GetTerminalParam reads it: read it,
 *                 change it, write it back
 */
VELK_API int32_t VELK_CALL ConfigTerminalParam(int32_t addr, const uint8_t* param23);
/* application type (1 byte)
 * @param type  the application type; its low 8 bits are sent
 */
VELK_API int32_t VELK_CALL SetTerminalAppType(int32_t addr, int32_t type);
/* terminal flags (2 bytes)
 * @param flag  the flags; the low 16 bits are sent
 */
VELK_API int32_t VELK_CALL SetTerminalFlag(int32_t addr, int32_t flag);
/* communication type
 * @param block3  3 bytes
 */
VELK_API int32_t VELK_CALL SetTerminalCommType(int32_t addr, const uint8_t* block3);
/* terminal address (2 bytes)
 * @param newAddr  the terminal's new address, 0-65535 (low 16 bits); address the terminal by it
 *                 once it uses it (a terminal may keep its old one until restarted)
 */
VELK_API int32_t VELK_CALL SetAddress(int32_t addr, int32_t newAddr);
/* record mode
 * @param mode  a 16-bit value, its two bytes sent in memory order
 */
VELK_API int32_t VELK_CALL SetRecordMode(int32_t addr, const uint16_t* mode);
/* response time
 * @param time  a 16-bit value in the terminal's unit, its two bytes sent in memory order
 */
VELK_API int32_t VELK_CALL SetResponseTime(int32_t addr, const uint16_t* time);
/* card interval
 * @param interval  a 16-bit value in the terminal's unit, its two bytes sent in memory order
 */
VELK_API int32_t VELK_CALL SetCardInterval(int32_t addr, const uint16_t* interval);
/* lock time
 * @param lock  a 16-bit value in the terminal's unit, its two bytes sent in memory order
 */
VELK_API int32_t VELK_CALL SetLock(int32_t addr, const uint16_t* lock);
/* card over-time
 * @param time  a 16-bit value in the terminal's unit, its two bytes sent in memory order
 */
VELK_API int32_t VELK_CALL SetCardOverTime(int32_t addr, const uint16_t* time);
/* access mode (1 byte)
 * @param mode  the access mode; its low 8 bits are sent
 */
VELK_API int32_t VELK_CALL SetAccessMode(int32_t addr, int32_t mode);
/* list version (4 bytes)
 * @param version  the black or white list's version, 32 bits sent little-endian
 */
VELK_API int32_t VELK_CALL SetBlackOrWhiteVersion(int32_t addr, int32_t version);
/* read terminal parameters
 * @param param23  23 bytes that receive the terminal parameter block
 * @retval 6 the reply's length is wrong, or fewer than 23 bytes follow its status byte
 */
VELK_API int32_t VELK_CALL GetTerminalParam(int32_t addr, uint8_t* param23);
/* authorisation groups
 * @param block255  255 bytes
 */
VELK_API int32_t VELK_CALL AuthGroup(int32_t addr, const uint8_t* block255);
/* the same entry as AuthGroup
 * @param block255  255 bytes, as for AuthGroup
 */
VELK_API int32_t VELK_CALL AuthGrade(int32_t addr, const uint8_t* block255);
/* initialise the terminal
 *
 * What it resets is the terminal's (termsim goes back to its factory settings).
 */
VELK_API int32_t VELK_CALL InitTerminal(int32_t addr);
/* terminal keys
 *
 * Secrets: the library keeps neither key.
 * @param key8a  the first 8-byte key, sent first
 * @param key8b  the second 8-byte key
 */
VELK_API int32_t VELK_CALL SetTerminalKey(int32_t addr, const uint8_t* key8a, const uint8_t* key8b);
/* terminal clock
 * @param time7  7 bytes; termsim, velk (clock sync) and velkdemo take BCD century, year, month,
 *               day, hour, minute, second: 20 25 03 14 09 30 00 is 2025-03-14 09:30:00
 */
VELK_API int32_t VELK_CALL SetTerminalTime(int32_t addr, const uint8_t* time7);
/* communication test
 * @param out8  8 bytes that receive the 8 bytes behind the status byte (of a shorter reply its
 *              checksum bytes, then zeros)
 */
VELK_API int32_t VELK_CALL ComminateTest(int32_t addr, uint8_t* out8);
/* IP, mask and gateway
 * @param block12  12 bytes: the terminal's IP address, network mask and gateway, 4 bytes each
 *                 (termsim takes them in address order: 192.168.1.20 is C0 A8 01 14)
 */
VELK_API int32_t VELK_CALL SetTerminalIp(int32_t addr, const uint8_t* block12);
/* MAC address
 * @param mac6  the 6 bytes of the MAC address
 */
VELK_API int32_t VELK_CALL SetTerminalMac(int32_t addr, const uint8_t* mac6);
/* terminal TCP port
 * @param port  the terminal's TCP port; the low 16 bits are sent
 */
VELK_API int32_t VELK_CALL SetTerminalPort(int32_t addr, int32_t port);
/* server IP
 * @param ip4  the 4 bytes of the IPv4 address of the host the terminal calls (server mode)
 */
VELK_API int32_t VELK_CALL SetServerIp(int32_t addr, const uint8_t* ip4);
/* server TCP port
 * @param port  the TCP port the terminal calls (StartServerListen's); the low 16 bits are sent
 */
VELK_API int32_t VELK_CALL SetServerPort(int32_t addr, int32_t port);
/* PIN id and password
 *
 * Secrets: the library keeps neither.
 * @param pinId     16 bits (low 16 bits sent, first)
 * @param password  16 bits (low 16 bits sent, second)
 */
VELK_API int32_t VELK_CALL SetPinIdAndPd(int32_t addr, int32_t pinId, int32_t password);
/* quotas
 * @param first   16 bits (low 16 bits sent, first)
 * @param second  16 bits (low 16 bits sent, second)
 */
VELK_API int32_t VELK_CALL SetTerminalQuota(int32_t addr, int32_t first, int32_t second);
/* wireless address
 * @param wirelessAddr  the terminal's wireless address; the low 16 bits are sent
 */
VELK_API int32_t VELK_CALL SetWuXianAddress(int32_t addr, int32_t wirelessAddr);
/* card sectors used by the terminal
 * @param sectors5  5 sector numbers: S1-S5 of the system's cards, as SetCardSector gives them to
 *                  the session
 */
VELK_API int32_t VELK_CALL SetTerminalCardSector(int32_t addr, const uint8_t* sectors5);
/* download a font block
 * @param font258  258 bytes
 */
VELK_API int32_t VELK_CALL DownLoadFont(int32_t addr, const uint8_t* font258);
/* read the terminal serial number
 *
 * The 64 bytes as the system's terminals fill them:
 *
 *     byte:  0 ............. 7 | 8 ........................................ 63
 *           [ serial number    ][ model name: ASCII text, zero bytes behind it ]
 *            as SetTerminalSN
 *            wrote it
 *
 * Serial number 01 02 03 04 05 06 07 08, model "Velk100 simulated terminal":
 *            01 02 03 04 05 06 07 08  56 65 6C 6B 31 30 30 20 ... 6C 00 00 ... 00
 * @param sn64  64 bytes that receive the 64 bytes behind the status byte (of a shorter reply its
 *              checksum bytes, then zeros)
 */
VELK_API int32_t VELK_CALL GetTerminalSN(int32_t addr, uint8_t* sn64);
/* set the terminal serial number
 * @param sn8  8 bytes
 */
VELK_API int32_t VELK_CALL SetTerminalSN(int32_t addr, const uint8_t* sn8);
/* card time segments
 * @param block33  33 bytes
 */
VELK_API int32_t VELK_CALL SetCardTimeSegment(int32_t addr, const uint8_t* block33);
/* beeper times
 * @param block60  60 bytes
 */
VELK_API int32_t VELK_CALL SetBeepTime(int32_t addr, const uint8_t* block60);
/* access validity
 * @param block5  5 bytes
 */
VELK_API int32_t VELK_CALL SetAccessValidTime(int32_t addr, const uint8_t* block5);
/* super password
 *
 * Sent with command byte 0x52, as SetLCDTitle (8 bytes here, 16 there). A secret: the library
 * keeps it nowhere.
 * @param password8  8 bytes
 */
VELK_API int32_t VELK_CALL SetSuperPassword(int32_t addr, const uint8_t* password8);
/* display title
 *
 * Sent with command byte 0x52, as SetSuperPassword.
 * @param title16  16 bytes of text, sent as they are (no terminating zero needed; pad a short
 *                 title with zeros or spaces)
 */
VELK_API int32_t VELK_CALL SetLCDTitle(int32_t addr, const uint8_t* title16);

/* ---- Black and white lists (serial in mode 0, TCP otherwise; a null pointer gives 7) ----
 * The terminal's card list (a black or a white list), kept by the terminal; one exchange each
 * over the serial line in mode 0 and the TCP connection otherwise, answered with a status byte.
 * The list's version is set with SetBlackOrWhiteVersion. A download block: bytes 0-3 the
 * number of entries n (32-bit little-endian), bytes 4-7 a 32-bit field passed through, then
 * the n entries; the library sends its first 8 + n * (entry size) bytes unread. A longer list
 * goes in several downloads.
 * @param addr  the terminal's address, 0-65535 (its low 16 bits are sent)
 * @retval 0 done
 * @retval 1 not written: no port open, a failed line, a call inside another command's wait or
 *           from another thread; over TCP the request could not be sent whole, or the connection
 *           could not be made anew after a lost reply (VelkLastErrorText tells why; the next
 *           command tries again)
 * @retval 2 the reply's checksum is wrong: retry
 * @retval 3 no reply within the wait time (serial: on Linux VelkLastErrorText tells why, as for
 *           the card commands); over TCP, no connection (ConnectTcpTerminal)
 * @retval 4 the reply answers another command; over TCP also nothing received within the wait
 *           time, or the terminal closed the connection: retry (VelkLastErrorText tells which:
 *           "no reply from terminal N at HOST:PORT within W ms")
 * @retval 6 the reply's length is wrong, or it carries no status byte
 * @retval 7 (exports with a pointer argument) a NULL pointer: nothing sent
 * @retval 8 no session: call OpenVelk first
 * @retval 9 the terminal refused (its status byte is not 0): for a download, the list is full
 *           or the block malformed
 */

/* download IC card entries (5 bytes each, at most 196; 7 beyond or for a negative count)
 * @param list  a download block of 5-byte entries (termsim and velkdemo take the card number,
 *              4 bytes little-endian, then a flag: 1 black, 2 white)
 * @retval 7 list NULL, or its count negative or above 196: nothing sent
 */
VELK_API int32_t VELK_CALL DownLoadIcBlackOrWhite(int32_t addr, const uint8_t* list);
/* ask about one card
 * @param cardNo  the card number, sent little-endian
 * @param out     1 byte that receives the terminal's answer (termsim: 0 not listed, 1 black,
 *                2 white); written only when the result is 0
 * @retval 6 the reply's length is wrong, or it carries no answer byte behind its status byte
 */
VELK_API int32_t VELK_CALL CardIsBlackOrWhite(int32_t addr, uint32_t cardNo, uint8_t* out);
/* download ID card entries (14 bytes each, at most 70; 7 beyond or for a negative count)
 * @param list  a download block of 14-byte entries (termsim takes the card number first, 4 bytes
 *              little-endian, and the flag last)
 * @retval 7 list NULL, or its count negative or above 70: nothing sent
 */
VELK_API int32_t VELK_CALL DownLoadIDBlackOrWhite(int32_t addr, const uint8_t* list);
/* empty the list */
VELK_API int32_t VELK_CALL ClearBlackOrWhite(int32_t addr);
/* size of the list
 * @param count  receives the number of entries (the 4 bytes behind the status byte, read
 *               little-endian); written only when the result is 0
 * @retval 6 the reply's length is wrong, or it carries fewer than 4 bytes behind its status byte
 */
VELK_API int32_t VELK_CALL GetBlackOrWhiteCount(int32_t addr, uint32_t* count);

/* ---- DES ciphers on the host's own data (1 done, 0 refused or no session) ----
 * Single DES in ECB mode, in place, on the host's own data; they send nothing but need a
 * session. Each call builds its key schedule from key8 and keeps the key in no form afterwards.
 * @param key8  the 8-byte DES key (the low bit of each byte, its parity bit, is ignored)
 */

/* DES-ECB encipher whole blocks in place
 * @param buffer  blocks * 8 bytes
 * @param blocks  8-byte blocks, 1 to 268435455
 * @return 1 done; 0 without a session, for a NULL key8 or buffer or blocks out of range (buffer
 *         untouched)
 */
VELK_API int32_t VELK_CALL Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
/* DES-ECB decipher whole blocks in place
 * @param buffer  blocks * 8 bytes
 * @param blocks  8-byte blocks, 1 to 268435455
 * @return 1 done; 0 without a session, for a NULL key8 or buffer or blocks out of range (buffer
 *         untouched)
 */
VELK_API int32_t VELK_CALL Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
/* pad and encipher
 *
 * The padding is 1 to 8 bytes, each the complement of the last data byte, up to the next
 * multiple of 8 above length (8 data bytes become 16).
 * @param buffer  in: length data bytes; out: the enciphered, padded bytes. It must hold
 *                (length / 8 + 1) * 8 bytes
 * @param length  data bytes, 1 or more
 * @return 1 done; 0 without a session, for a NULL key8 or buffer, a length below 1 or too large
 *         (buffer untouched)
 */
VELK_API int32_t VELK_CALL yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length);
/* decipher and strip the padding
 *
 * The padding check is no proof of the key: deciphered with a wrong key, the last block is
 * random, and its last bytes pass as padding about once in 255 tries (the check catches a
 * wrong key about 254 times in 255); the result is then garbage with a plausible length.
 * When a wrong key must always be caught, carry an authenticated check of your own inside the
 * plaintext (a MAC, or at least a known checksum) and verify it after deciphering.
 * @param buffer  blocks * 8 bytes of yEncrypt's output, deciphered in place
 * @param blocks  8-byte blocks, 1 to 268435455
 * @param length  receives the data length without the padding; NULL: no padding check
 * @return 1 done; 0 without a session, for a NULL key8 or buffer or blocks out of range (buffer
 *         untouched), or when the padding is unsound: a wrong key (caught about 254 times in
 *         255, see above) or not yEncrypt's output (the buffer is deciphered all the same,
 *         *length untouched)
 */
VELK_API int32_t VELK_CALL yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks,
                                    int32_t* length);

/* ---- Sessions as handles: many terminals from one process ----
 *
 * A VelkSession is one session of its own: its own line or connection, wait time, last reply,
 * card sector list, card keys and cipher. A process may hold any number of them next to the
 * default session of the flat exports above, which they never touch. Each belongs to the
 * thread that opened it; sessions on different threads run at the same time and share no
 * state. A handle session is quick by default: the library assembles replies itself, nothing
 * pauses for a fixed time, and a serial command writes its request and reads the line on the
 * calling thread (no window, worker thread or queue) until the reply frame is whole or the
 * wait time ends.
 *
 * Frames the terminal sends on its own (and any other frame that is no command's reply: a late
 * reply, a frame from another terminal on the line) reach the host through the session's frame
 * handler, a callback that the library calls on the session's thread: inside a command of the
 * session, for frames read while it waits, and inside VelkSessionPoll, for frames that came
 * between commands. Between calls the bytes wait in the system's buffers, so none is lost;
 * VelkSessionFd gives the descriptor to poll to know when to call VelkSessionPoll. Bytes that
 * form no sound frame are dropped. A frame the terminal sends on its own (0x03, 0x19,
 * 0x34-0x36) is never a command's reply, on either transport: while a command waits, each one
 * goes to the handler in the order it came and the command goes on waiting for its own reply
 * (the default session's TCP client takes such a frame for the reply instead; see the TCP
 * client group). The handler may not call a command, VelkSessionPoll or VelkSessionClose on its
 * own session (they are refused with 1, -1 and no effect); it may use other sessions. It may
 * stop the line (VelkSessionStopComm) or close or make anew the connection: the session then
 * stops reading the old line at once (no frame of it follows), and the command that was waiting
 * gives 1, or VelkSessionPoll -1, with a reason saying the host did it, for example "the
 * connection was closed by the host (DisConnectTcpTerminal from the frame handler) during the
 * command" or "the line was stopped by the host (StopComm from the frame handler) while
 * polling".
 *
 * A session pointer is valid from VelkSessionOpen until VelkSessionClose. The library keeps the
 * set of open sessions and looks every pointer up before it reads anything behind it: every
 * export below gives 8 (VELK_NOT_OPEN; 0 or -1 where noted) for NULL and for a pointer that is
 * not an open session (closed, closed twice, never given by VelkSessionOpen; the reason "not an
 * open session handle ..."), and refuses a call from another thread than the opener's with 1
 * (VELK_NOT_WRITTEN; 0 or -1 where noted), the reason in that thread's VelkLastErrorText,
 * without sending anything or changing the session. A closed pointer that a later
 * VelkSessionOpen happens to give again is that new session.
 * @param session  a session VelkSessionOpen gave and VelkSessionClose has not closed
 */
typedef struct VelkSession VelkSession; /* a session of its own, made by VelkSessionOpen */
#define VELK_SESSION_SERIAL 0           /* a serial line: VelkSessionStartComm */
#define VELK_SESSION_TCP 1              /* a TCP client connection: VelkSessionConnectTcpTerminal */
/* receives a frame that is no command's reply
 * @param session  the session that read it
 * @param frame    the whole frame (A5 A5, address, length, command, payload, checksum), valid
 *                 during the call only
 * @param size     its size in bytes, 9 to 65541
 * @param context  the context given to VelkSessionOpen
 */
typedef void(VELK_CALL* VelkFrameHandler)(VelkSession* session, const uint8_t* frame, size_t size,
                                          void* context);
/* open a session of its own, owned by the calling thread
 *
 * Reads the installation settings (VELK100_SETTINGS) as OpenVelk does: the card keys and the
 * card sector list; the session options of that file do not apply (a handle session is quick).
 * The wait time starts at 0 (5000 ms when used): VelkSessionSetWaitTime changes it.
 * @param mode     VELK_SESSION_SERIAL (0) or VELK_SESSION_TCP (any other value)
 * @param onFrame  receives every frame that is no command's reply; NULL: they are dropped
 * @param context  handed to onFrame
 * @return the session; NULL when memory runs out
 */
VELK_API VelkSession* VELK_CALL VelkSessionOpen(int32_t mode, VelkFrameHandler onFrame,
                                                void* context);
/* close the session: its port or connection and everything it holds; NULL is ignored
 *
 * Refused (the session stays open) from another thread than the opener's while that thread
 * runs, or from inside the session's frame handler. Once the opener's thread has ended, any
 * thread may close the session. A pointer that is not an open session (closed already, or never
 * opened) is left untouched. Each refusal leaves its reason in VelkLastErrorText. The pointer is
 * invalid once closed.
 */
VELK_API void VELK_CALL VelkSessionClose(VelkSession* session);
/* the reply wait, as SetWaitTime
 * @param ms  1-10000; 0 or above 10000 means 5000 when next used
 * @return ms as given; 0 for NULL or from another thread
 */
VELK_API int32_t VELK_CALL VelkSessionSetWaitTime(VelkSession* session, uint32_t ms);
/* open the serial port of a serial session, as StartComm (no worker threads, no pause)
 * @param port      "COMn" or a device path
 * @param settings  "baud,parity,data bits,stop bits", for instance "115200,n,8,0"
 * @return 1 open; 0 for NULL, another thread, a TCP session, a port already open, or a port that
 *         cannot be opened (reason in VelkLastErrorText)
 */
VELK_API int32_t VELK_CALL VelkSessionStartComm(VelkSession* session, const char* port,
                                                const char* settings);
/* close the serial port
 * @return 1 closed; 0 for NULL, another thread, or no port open
 */
VELK_API int32_t VELK_CALL VelkSessionStopComm(VelkSession* session);
/* write bytes on the serial line as they are, on the calling thread, within the wait time
 * @param data   the bytes to write
 * @param count  1-5000
 * @return 1 written whole; 0 for NULL, another thread, no port, a NULL data, a count out of
 *         range, or a line that failed or did not take them in time
 */
VELK_API int32_t VELK_CALL VelkSessionWriteCommData(VelkSession* session, const uint8_t* data,
                                                    int32_t count);
/* connect a TCP session to a terminal, as ConnectTcpTerminal
 * @param ip    dotted IPv4 address
 * @param port  TCP port, low 16 bits
 * @return 1 connected; 0 for NULL, another thread, a serial session or a failed connect (reason
 *         in VelkLastErrorText)
 */
VELK_API int32_t VELK_CALL VelkSessionConnectTcpTerminal(VelkSession* session, const char* ip,
                                                         int32_t port);
/* close the TCP connection, without a pause; NULL or another thread: nothing happens */
VELK_API void VELK_CALL VelkSessionDisConnectTcpTerminal(VelkSession* session);
/* send bytes as they are and take one reply, as SendDataToTcpTerminal
 * @param data    the bytes to send; may be NULL when length is 0
 * @param length  0 or more bytes of data
 * @return 1 a reply came; 0 otherwise (NULL, another thread, no connection, no reply)
 */
VELK_API int32_t VELK_CALL VelkSessionSendDataToTcpTerminal(VelkSession* session,
                                                            const uint8_t* data, int32_t length);
/* the descriptor to poll for reading: readable when the line or connection holds bytes
 *
 * Poll it for reading only; the library owns it and may close it at VelkSessionStopComm,
 * VelkSessionDisConnectTcpTerminal or VelkSessionClose. A TCP session also makes its connection
 * anew (a new descriptor) at the next command after a reply was lost or the terminal closed the
 * connection, and at VelkSessionConnectTcpTerminal: take the descriptor anew after each command
 * and connect before polling it.
 *
 * Windows: a TCP session gives its socket (a SOCKET; its value fits an int): wait on it with
 * select or WSAPoll, never WSAEventSelect or WSAAsyncSelect (they change the socket's mode under
 * the library). A COM port has no such descriptor, so a serial session gives -1: there the
 * session's thread waits with VelkSessionPoll and a timeout, which returns as soon as bytes come.
 * @return the descriptor; -1 for NULL, another thread, or no line or connection (and for a
 *         serial session on Windows)
 */
VELK_API int VELK_CALL VelkSessionFd(VelkSession* session);
/* read what came between commands and hand its frames to the frame handler
 * @param timeoutMs  how long to wait for the first bytes, 0-2147483647; below 0 counts as 0
 * @return the number of frames handed on (0 or more); -1 for NULL, another thread, a call from
 *         the frame handler, no line or connection, or one that failed or was closed by the
 *         terminal (reason in VelkLastErrorText; a TCP session connects anew at its next command),
 *         or that the frame handler stopped, closed or made anew (the reason says so)
 */
VELK_API int32_t VELK_CALL VelkSessionPoll(VelkSession* session, int32_t timeoutMs);
/* copy the reply the session's last command took, as it came: for what the command does not
 * hand out (the status byte of a refused card command, the score of a fingerprint search)
 *
 * On the serial line it is the reply frame (A5 A5, address, length, command, payload,
 * checksum); over TCP the bytes the command read as its reply. Every command that sends a
 * request (VelkSessionSendDataToTcpTerminal too) drops the reply before it, so after one that
 * took none (no reply in time, a line or connection that failed) there is none; a command
 * refused before it sends anything (a NULL pointer, a value out of range) leaves the earlier
 * reply. A command of several exchanges keeps its last exchange's reply.
 * @param reply  receives the reply; may be NULL when size is 0 (to learn the size alone)
 * @param size   the bytes reply holds, 0-2147483647
 * @return the reply's size, 1-3000 bytes, copied whole when size holds it (nothing copied
 *         otherwise); 0 when there is no reply; -1 for NULL, another thread, a call from the
 *         frame handler, a NULL reply with a size above 0, or a size below 0 (nothing copied)
 */
VELK_API int32_t VELK_CALL VelkSessionLastReply(VelkSession* session, uint8_t* reply, int32_t size);

/* ---- Terminal commands on a session ----
 * VelkSessionName(session, ...) is the terminal command Name above, run on the given session: the
 * same arguments, ranges, request frame and results, so each is documented once, at Name (the
 * reference repeats it here). A command that takes the transport of the session's mode
 * (configuration, records, lists) runs over the TCP connection in a TCP session. What differs on
 * a handle session:
 * @param session  a session VelkSessionOpen gave and VelkSessionClose has not closed
 * @retval 1 not written: no port open, a failed line, the wrong transport for a serial-only
 *           command; over TCP the request could not be sent whole, or the connection could not
 *           be made anew after a lost reply; a call from another thread than the session's, or
 *           from inside its frame handler; or the frame handler stopped the line or closed the
 *           connection (or made it anew) while the command waited (VelkLastErrorText tells which)
 * @retval 3 no reply within the wait time: check the address, power, cabling and baud rate, or
 *           raise VelkSessionSetWaitTime for a slow terminal (on the serial line VelkLastErrorText
 *           says from which terminal none came); for a command over TCP, also no connection
 *           (VelkSessionConnectTcpTerminal)
 * @retval 8 a NULL session, or one that is not open (closed, or never opened)
 */
/* as ReadCardSN, on session */
VELK_API int32_t VELK_CALL VelkSessionReadCardSN(VelkSession* session, int32_t addr, uint8_t* sn6);
/* as ReadBlockData, on session */
VELK_API int32_t VELK_CALL VelkSessionReadBlockData(VelkSession* session, int32_t addr,
                                                    int32_t block, int32_t keyType,
                                                    const uint8_t* key6, uint8_t* data16);
/* as WriteBlockData, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteBlockData(VelkSession* session, int32_t addr,
                                                     int32_t block, int32_t keyType,
                                                     const uint8_t* key6, const uint8_t* data16);
/* as AddCash, on session */
VELK_API int32_t VELK_CALL VelkSessionAddCash(VelkSession* session, int32_t addr, int32_t block,
                                              int32_t keyType, const uint8_t* key6, int32_t amount);
/* as DecCash, on session */
VELK_API int32_t VELK_CALL VelkSessionDecCash(VelkSession* session, int32_t addr, int32_t block,
                                              int32_t keyType, const uint8_t* key6, int32_t amount);
/* as InitBurse, on session */
VELK_API int32_t VELK_CALL VelkSessionInitBurse(VelkSession* session, int32_t addr, int32_t block,
                                                int32_t keyType, const uint8_t* key6,
                                                int32_t amount);
/* as ReadSectorData, on session */
VELK_API int32_t VELK_CALL VelkSessionReadSectorData(VelkSession* session, int32_t addr,
                                                     int32_t sector, int32_t keyType,
                                                     const uint8_t* key6, uint8_t* data48);
/* as WriteSectorData, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteSectorData(VelkSession* session, int32_t addr,
                                                      int32_t sector, int32_t keyType,
                                                      const uint8_t* key6, const uint8_t* data48);
/* as WriteSectorKey, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteSectorKey(VelkSession* session, int32_t addr,
                                                     int32_t sector, int32_t keyType,
                                                     const uint8_t* key6, const uint8_t* trailer16);
/* as OpenLed, on session */
VELK_API int32_t VELK_CALL VelkSessionOpenLed(VelkSession* session, int32_t addr);
/* as CloseLed, on session */
VELK_API int32_t VELK_CALL VelkSessionCloseLed(VelkSession* session, int32_t addr);
/* as OpenBeep, on session */
VELK_API int32_t VELK_CALL VelkSessionOpenBeep(VelkSession* session, int32_t addr);
/* as CloseBeep, on session */
VELK_API int32_t VELK_CALL VelkSessionCloseBeep(VelkSession* session, int32_t addr);
/* as InitCard, on session */
VELK_API int32_t VELK_CALL VelkSessionInitCard(VelkSession* session, int32_t addr, uint32_t cardSn);
/* as UnInitCard, on session */
VELK_API int32_t VELK_CALL VelkSessionUnInitCard(VelkSession* session, int32_t addr,
                                                 uint32_t cardSn);
/* as WriteCard, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteCard(VelkSession* session, int32_t addr, uint32_t cardSn,
                                                const uint8_t* record);
/* as UpdateCard, on session */
VELK_API int32_t VELK_CALL VelkSessionUpdateCard(VelkSession* session, int32_t addr,
                                                 uint32_t cardSn, const uint8_t* record);
/* as ClearCard, on session */
VELK_API int32_t VELK_CALL VelkSessionClearCard(VelkSession* session, int32_t addr,
                                                uint32_t cardSn);
/* as ReadCard, on session */
VELK_API int32_t VELK_CALL VelkSessionReadCard(VelkSession* session, int32_t addr, uint32_t cardSn,
                                               uint8_t* record116);
/* as SetCardSector, on session
 * @return 0 set; 7 for a NULL sectors5; 8 for a session that is not open; 1 from another thread
 */
VELK_API int32_t VELK_CALL VelkSessionSetCardSector(VelkSession* session, const uint8_t* sectors5);
/* as SetCardRootKey, on session
 * @return 0 set; 7 for a NULL pointer (nothing changed); 8 for a session that is not open; 1
 *         from another thread
 */
VELK_API int32_t VELK_CALL VelkSessionSetCardRootKey(VelkSession* session,
                                                     const uint8_t* transportKeys16,
                                                     const uint8_t* rootKey16);
/* as GetAttendImage, on session */
VELK_API int32_t VELK_CALL VelkSessionGetAttendImage(VelkSession* session, int32_t addr);
/* as GetAttendGenchar, on session */
VELK_API int32_t VELK_CALL VelkSessionGetAttendGenchar(VelkSession* session, int32_t addr,
                                                       int32_t bufferId);
/* as GetRegmodel, on session */
VELK_API int32_t VELK_CALL VelkSessionGetRegmodel(VelkSession* session, int32_t addr);
/* as GetStorechar, on session */
VELK_API int32_t VELK_CALL VelkSessionGetStorechar(VelkSession* session, int32_t addr,
                                                   int32_t bufferId, int32_t page);
/* as GetSearch, on session */
VELK_API int32_t VELK_CALL VelkSessionGetSearch(VelkSession* session, int32_t addr,
                                                int32_t bufferId, int32_t startPage,
                                                int32_t pageCount, uint16_t* pageFound);
/* as GetAttendUpChar, on session
 *
 * On a handle session the template's 0x19 frames reach the session's frame handler (during a
 * later command, or VelkSessionPoll), not a window.
 * @return 0 written; 1 not written (no port open, a TCP session, a failed line, or a call from
 *         another thread or the frame handler); 8 for a session that is not open
 */
VELK_API int32_t VELK_CALL VelkSessionGetAttendUpChar(VelkSession* session, int32_t addr,
                                                      int32_t bufferId);
/* as ClearImage, on session */
VELK_API int32_t VELK_CALL VelkSessionClearImage(VelkSession* session, int32_t addr);
/* as GetVfypwd, on session */
VELK_API int32_t VELK_CALL VelkSessionGetVfypwd(VelkSession* session, int32_t addr);
/* as WriteFingerCard, on session
 * @return a result code: 0 written; 9 refused by the terminal; 7 for a NULL data8 (nothing
 *         sent); 1, 2, 3, 4, 6 and 8 as for VelkSessionRecvRecord
 */
VELK_API int32_t VELK_CALL VelkSessionWriteFingerCard(VelkSession* session, int32_t addr,
                                                      const uint8_t* data8);
/* as WriteParamCard, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteParamCard(VelkSession* session, int32_t addr,
                                                     const uint8_t* paramRecord);
/* as ClearWaterParamCard, on session */
VELK_API int32_t VELK_CALL VelkSessionClearWaterParamCard(VelkSession* session, int32_t addr);
/* as WriteWaterBurse, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteWaterBurse(VelkSession* session, int32_t addr,
                                                      const uint8_t* purseRecord);
/* as WriteChargeBurse, on session */
VELK_API int32_t VELK_CALL VelkSessionWriteChargeBurse(VelkSession* session, int32_t addr,
                                                       const uint8_t* purseRecord);
/* as RecvRecord, on session */
VELK_API int32_t VELK_CALL VelkSessionRecvRecord(VelkSession* session, int32_t addr, int32_t* count,
                                                 uint8_t* buffer, int32_t size);
/* as DeleteRecord, on session
 * @retval 1 the request could not be written (no port open, a failed line; over TCP not sent
 *           whole, or the connection could not be made anew), or a call from another thread or
 *           the frame handler: nothing deleted
 * @retval 8 a NULL session, or one that is not open
 */
VELK_API int32_t VELK_CALL VelkSessionDeleteRecord(VelkSession* session, int32_t addr,
                                                   int32_t count);
/* as Re_RecvRecord, on session */
VELK_API int32_t VELK_CALL VelkSessionRe_RecvRecord(VelkSession* session, int32_t addr,
                                                    int32_t value, uint8_t* buffer, int32_t size);
/* as ClearRecord, on session */
VELK_API int32_t VELK_CALL VelkSessionClearRecord(VelkSession* session, int32_t addr);
/* as TerminalOutFactorySet, on session */
VELK_API int32_t VELK_CALL VelkSessionTerminalOutFactorySet(VelkSession* session, int32_t addr,
                                                            const uint8_t* block21);
/* as ConfigTerminalParam, on session */
VELK_API int32_t VELK_CALL VelkSessionConfigTerminalParam(VelkSession* session, int32_t addr,
                                                          const uint8_t* param23);
/* as SetTerminalAppType, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalAppType(VelkSession* session, int32_t addr,
                                                         int32_t type);
/* as SetTerminalFlag, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalFlag(VelkSession* session, int32_t addr,
                                                      int32_t flag);
/* as SetTerminalCommType, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalCommType(VelkSession* session, int32_t addr,
                                                          const uint8_t* block3);
/* as SetAddress, on session */
VELK_API int32_t VELK_CALL VelkSessionSetAddress(VelkSession* session, int32_t addr,
                                                 int32_t newAddr);
/* as SetRecordMode, on session */
VELK_API int32_t VELK_CALL VelkSessionSetRecordMode(VelkSession* session, int32_t addr,
                                                    const uint16_t* mode);
/* as SetResponseTime, on session */
VELK_API int32_t VELK_CALL VelkSessionSetResponseTime(VelkSession* session, int32_t addr,
                                                      const uint16_t* time);
/* as SetCardInterval, on session */
VELK_API int32_t VELK_CALL VelkSessionSetCardInterval(VelkSession* session, int32_t addr,
                                                      const uint16_t* interval);
/* as SetLock, on session */
VELK_API int32_t VELK_CALL VelkSessionSetLock(VelkSession* session, int32_t addr,
                                              const uint16_t* lock);
/* as SetCardOverTime, on session */
VELK_API int32_t VELK_CALL VelkSessionSetCardOverTime(VelkSession* session, int32_t addr,
                                                      const uint16_t* time);
/* as SetAccessMode, on session */
VELK_API int32_t VELK_CALL VelkSessionSetAccessMode(VelkSession* session, int32_t addr,
                                                    int32_t mode);
/* as SetBlackOrWhiteVersion, on session */
VELK_API int32_t VELK_CALL VelkSessionSetBlackOrWhiteVersion(VelkSession* session, int32_t addr,
                                                             int32_t version);
/* as GetTerminalParam, on session */
VELK_API int32_t VELK_CALL VelkSessionGetTerminalParam(VelkSession* session, int32_t addr,
                                                       uint8_t* param23);
/* as AuthGroup, on session */
VELK_API int32_t VELK_CALL VelkSessionAuthGroup(VelkSession* session, int32_t addr,
                                                const uint8_t* block255);
/* as AuthGrade, on session */
VELK_API int32_t VELK_CALL VelkSessionAuthGrade(VelkSession* session, int32_t addr,
                                                const uint8_t* block255);
/* as InitTerminal, on session */
VELK_API int32_t VELK_CALL VelkSessionInitTerminal(VelkSession* session, int32_t addr);
/* as SetTerminalKey, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalKey(VelkSession* session, int32_t addr,
                                                     const uint8_t* key8a, const uint8_t* key8b);
/* as SetTerminalTime, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalTime(VelkSession* session, int32_t addr,
                                                      const uint8_t* time7);
/* as ComminateTest, on session */
VELK_API int32_t VELK_CALL VelkSessionComminateTest(VelkSession* session, int32_t addr,
                                                    uint8_t* out8);
/* as SetTerminalIp, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalIp(VelkSession* session, int32_t addr,
                                                    const uint8_t* block12);
/* as SetTerminalMac, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalMac(VelkSession* session, int32_t addr,
                                                     const uint8_t* mac6);
/* as SetTerminalPort, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalPort(VelkSession* session, int32_t addr,
                                                      int32_t port);
/* as SetServerIp, on session */
VELK_API int32_t VELK_CALL VelkSessionSetServerIp(VelkSession* session, int32_t addr,
                                                  const uint8_t* ip4);
/* as SetServerPort, on session */
VELK_API int32_t VELK_CALL VelkSessionSetServerPort(VelkSession* session, int32_t addr,
                                                    int32_t port);
/* as SetPinIdAndPd, on session */
VELK_API int32_t VELK_CALL VelkSessionSetPinIdAndPd(VelkSession* session, int32_t addr,
                                                    int32_t pinId, int32_t password);
/* as SetTerminalQuota, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalQuota(VelkSession* session, int32_t addr,
                                                       int32_t first, int32_t second);
/* as SetWuXianAddress, on session */
VELK_API int32_t VELK_CALL VelkSessionSetWuXianAddress(VelkSession* session, int32_t addr,
                                                       int32_t wirelessAddr);
/* as SetTerminalCardSector, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalCardSector(VelkSession* session, int32_t addr,
                                                            const uint8_t* sectors5);
/* as DownLoadFont, on session */
VELK_API int32_t VELK_CALL VelkSessionDownLoadFont(VelkSession* session, int32_t addr,
                                                   const uint8_t* font258);
/* as GetTerminalSN, on session */
VELK_API int32_t VELK_CALL VelkSessionGetTerminalSN(VelkSession* session, int32_t addr,
                                                    uint8_t* sn64);
/* as SetTerminalSN, on session */
VELK_API int32_t VELK_CALL VelkSessionSetTerminalSN(VelkSession* session, int32_t addr,
                                                    const uint8_t* sn8);
/* as SetCardTimeSegment, on session */
VELK_API int32_t VELK_CALL VelkSessionSetCardTimeSegment(VelkSession* session, int32_t addr,
                                                         const uint8_t* block33);
/* as SetBeepTime, on session */
VELK_API int32_t VELK_CALL VelkSessionSetBeepTime(VelkSession* session, int32_t addr,
                                                  const uint8_t* block60);
/* as SetAccessValidTime, on session */
VELK_API int32_t VELK_CALL VelkSessionSetAccessValidTime(VelkSession* session, int32_t addr,
                                                         const uint8_t* block5);
/* as SetSuperPassword, on session */
VELK_API int32_t VELK_CALL VelkSessionSetSuperPassword(VelkSession* session, int32_t addr,
                                                       const uint8_t* password8);
/* as SetLCDTitle, on session */
VELK_API int32_t VELK_CALL VelkSessionSetLCDTitle(VelkSession* session, int32_t addr,
                                                  const uint8_t* title16);
/* as DownLoadIcBlackOrWhite, on session */
VELK_API int32_t VELK_CALL VelkSessionDownLoadIcBlackOrWhite(VelkSession* session, int32_t addr,
                                                             const uint8_t* list);
/* as CardIsBlackOrWhite, on session */
VELK_API int32_t VELK_CALL VelkSessionCardIsBlackOrWhite(VelkSession* session, int32_t addr,
                                                         uint32_t cardNo, uint8_t* out);
/* as DownLoadIDBlackOrWhite, on session */
VELK_API int32_t VELK_CALL VelkSessionDownLoadIDBlackOrWhite(VelkSession* session, int32_t addr,
                                                             const uint8_t* list);
/* as ClearBlackOrWhite, on session */
VELK_API int32_t VELK_CALL VelkSessionClearBlackOrWhite(VelkSession* session, int32_t addr);
/* as GetBlackOrWhiteCount, on session */
VELK_API int32_t VELK_CALL VelkSessionGetBlackOrWhiteCount(VelkSession* session, int32_t addr,
                                                           uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* VELK100_H */
