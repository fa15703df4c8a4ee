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
 * OpenVelk are refused (CloseVelk does nothing, OpenVelk returns 0). Commands,
 * CloseVelk and OpenVelk called from another thread are refused the same way.
 */
#ifndef VELK100_H
#define VELK100_H

#include <stddef.h>
#include <stdint.h>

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

/* ---- Host windows and messages (the library's portable window layer) ---- */

typedef uintptr_t VelkWnd; /* a window handle; 0 = no window */
/* Window procedure: called on the owning thread for every message dispatched to the window. */
typedef intptr_t (*VelkWndProc)(VelkWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                void* context);

#ifndef _WIN32
/* a host window owned by the calling thread */
VELK_API VelkWnd VELK_CALL VelkCreateWindow(VelkWndProc proc, void* context);
/* 1 destroyed, 0 no such window */
VELK_API int VELK_CALL VelkDestroyWindow(VelkWnd wnd);
/* 1 posted, 0 no such window */
VELK_API int VELK_CALL VelkPostMessage(VelkWnd wnd, uint32_t msg, uintptr_t wParam,
                                       intptr_t lParam);
/* dispatch every message pending for the calling thread; never blocks; returns how many */
VELK_API int VELK_CALL VelkPumpMessages(void);
/* 1 when a message is pending, 0 after the timeout; -1 waits without limit */
VELK_API int VELK_CALL VelkWaitMessage(int32_t timeoutMs);
/* a descriptor that polls readable while the calling thread has a message pending */
VELK_API int VELK_CALL VelkMessageFd(void);
/* first child of that class, or 0 */
VELK_API VelkWnd VELK_CALL VelkFindChildWindow(VelkWnd parent, const char* className);
/* zero-filled block for message payloads; NULL when out of memory */
VELK_API void* VELK_CALL VelkLocalAlloc(size_t bytes);
/* frees a VelkLocalAlloc block; NULL is ignored */
VELK_API void VELK_CALL VelkLocalFree(void* block);
/* Where the library's message boxes go; without a handler their text goes to standard error. */
VELK_API void VELK_CALL VelkSetMessageBoxHandler(
    void (*handler)(const char* text, const char* caption, void* context), void* context);
/* why this thread's last StartComm, ConnectTcpTerminal or StartServerListen failed, or "" */
VELK_API const char* VELK_CALL VelkLastErrorText(void);
#endif /* !_WIN32 */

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

/* ---- Session, serial port and version ---- */

/* open the session (mode 0 serial, else network); 1 on success, 0 for a host window that is gone */
VELK_API int32_t VELK_CALL OpenVelk(VelkWnd hostWnd, int32_t mode);
/* close the session and everything it owns (refused while a command waits) */
VELK_API void VELK_CALL CloseVelk(void);
/* reply wait time; 0 or above 10000 means 5000 at the next wait */
VELK_API int32_t VELK_CALL SetWaitTime(uint32_t ms);
/* serial read interval for the next StartComm (default 100) */
VELK_API void VELK_CALL SetReadIntervalTime(uint32_t ms);
/* open a serial port ("COM1" or a device path; "115200,n,8,0"); 1 open */
VELK_API int32_t VELK_CALL StartComm(const char* port, const char* settings);
/* close the serial port; non-zero when an open port was closed */
VELK_API int32_t VELK_CALL StopComm(void);
/* queue 1..5000 bytes for the serial line; 1 queued */
VELK_API int32_t VELK_CALL WriteCommData(const uint8_t* data, int32_t count);
/* room ListComPorts needs: it writes at most this many bytes, whole names only */
#define VELK_PORT_LIST_BYTES 1024
/* this machine's serial ports, comma-separated in natural order, zero-terminated */
VELK_API void VELK_CALL ListComPorts(char* buffer);
#ifndef _WIN32
/* the same list without a session: writes at most size bytes (terminated when size > 0),
 * returns the length the whole list needs, as snprintf does */
VELK_API size_t VELK_CALL VelkListComPorts(char* buffer, size_t size);
#endif
/* copy "Velk100.1.0.0"; returns bytes copied including the zero */
VELK_API int32_t VELK_CALL GetDllVersion(char* buffer);

/* ---- Session options of a serial session: off by default, also set by the settings file ---- */

#ifndef _WIN32
/* the session assembles replies from the received bytes itself: no host-side frame handling */
#define VELK_OPTION_REPLY_ASSEMBLY 1
/* the serial reader hands bytes on as soon as they end at a frame's end, not after the interval */
#define VELK_OPTION_FRAME_END_DELIVERY 2
/* set an option to 0 or 1; 1 when set, 0 without a serial session or for another option or value */
VELK_API int VELK_CALL VelkSetSessionOption(int option, int value);
/* the option's value 0 or 1; -1 without a serial session or for another option */
VELK_API int VELK_CALL VelkGetSessionOption(int option);
#endif

/* ---- Host frame helpers ---- */

/* check a frame and copy its data bytes: 0, 2 checksum, 6 short frame or want > data, 7 bad
 * argument */
VELK_API int32_t VELK_CALL GetData(const uint8_t* frame, int32_t count, uint8_t* dest,
                                   int32_t want);
/* check a frame, copy its data and count its 28-byte records: 0, 2, 6, 7 bad argument */
VELK_API int32_t VELK_CALL GetRealTimeRecord(const uint8_t* frame, int32_t count, uint8_t* dest,
                                             int32_t* records);
/* build the reply frame to a received frame in place: 0, 5 buffer too small, 7 bad argument */
VELK_API int32_t VELK_CALL PackResponseByte(uint8_t* frame, int32_t* size, const uint8_t* payload,
                                            int32_t n);

/* ---- Card sectors, blocks and purses (serial; a null pointer argument gives 7) ---- */

/* read the card's 6-byte serial number */
VELK_API int32_t VELK_CALL ReadCardSN(int32_t addr, uint8_t* sn6);
/* read one 16-byte block */
VELK_API int32_t VELK_CALL ReadBlockData(int32_t addr, int32_t block, int32_t keyType,
                                         const uint8_t* key6, uint8_t* data16);
/* write one 16-byte block */
VELK_API int32_t VELK_CALL WriteBlockData(int32_t addr, int32_t block, int32_t keyType,
                                          const uint8_t* key6, const uint8_t* data16);
/* add to a value block */
VELK_API int32_t VELK_CALL AddCash(int32_t addr, int32_t block, int32_t keyType,
                                   const uint8_t* key6, int32_t amount);
/* subtract from a value block */
VELK_API int32_t VELK_CALL DecCash(int32_t addr, int32_t block, int32_t keyType,
                                   const uint8_t* key6, int32_t amount);
/* make a block a value block holding amount */
VELK_API int32_t VELK_CALL InitBurse(int32_t addr, int32_t block, int32_t keyType,
                                     const uint8_t* key6, int32_t amount);
/* read a sector's three data blocks */
VELK_API int32_t VELK_CALL ReadSectorData(int32_t addr, int32_t sector, int32_t keyType,
                                          const uint8_t* key6, uint8_t* data48);
/* write a sector's three data blocks */
VELK_API int32_t VELK_CALL WriteSectorData(int32_t addr, int32_t sector, int32_t keyType,
                                           const uint8_t* key6, const uint8_t* data48);
/* write a sector trailer (keys and access bits) */
VELK_API int32_t VELK_CALL WriteSectorKey(int32_t addr, int32_t sector, int32_t keyType,
                                          const uint8_t* key6, const uint8_t* trailer16);

/* ---- Light and beeper (serial) ---- */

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
 *   ca, cb          1 byte each: the constants of the key derivation
 *   root_key        16 bytes: the root key a session starts with (SetCardRootKey replaces it)
 *   param_card_key  6 bytes: keys A and B of sector 0 of every parameter card
 * A malformed value is never replaced by a default: the exports that need it return 7 and send
 * nothing, and the problem is reported once by message box (file, line, setting; never a value).
 */

/* replace the transport keys of S1-S5 by derived keys (access bits 08 77 8F 69) */
VELK_API int32_t VELK_CALL InitCard(int32_t addr, uint32_t cardSn);
/* restore the transport keys of S1-S5 (access bits FF 07 80 69) */
VELK_API int32_t VELK_CALL UnInitCard(int32_t addr, uint32_t cardSn);
/* write the 116-byte card record into S1, S2, S4 and S5 */
VELK_API int32_t VELK_CALL WriteCard(int32_t addr, uint32_t cardSn, const uint8_t* record);
/* the same entry as WriteCard */
VELK_API int32_t VELK_CALL UpdateCard(int32_t addr, uint32_t cardSn, const uint8_t* record);
/* zero the data blocks of S1-S5 */
VELK_API int32_t VELK_CALL ClearCard(int32_t addr, uint32_t cardSn);
/* read the card record with checks: 2 check byte wrong, 11 purse block not in form */
VELK_API int32_t VELK_CALL ReadCard(int32_t addr, uint32_t cardSn, uint8_t* record116);
/* the five sectors S1-S5 the card uses; sends nothing */
VELK_API int32_t VELK_CALL SetCardSector(const uint8_t* sectors5);
/* transport keys (A 0-5, B 8-13) and root key (A half 0-7, B half 8-15); sends nothing */
VELK_API int32_t VELK_CALL SetCardRootKey(const uint8_t* transportKeys16, const uint8_t* rootKey16);

/* ---- Fingerprint attendance (serial; WriteFingerCard by mode) ---- */
/* Module commands return the module's confirmation code (0 success; codes of 0x80 and above
 * negative) or a result code when the exchange fails; a null pointer argument gives 7. */
/* capture a finger image */
VELK_API int32_t VELK_CALL GetAttendImage(int32_t addr);
/* generate characteristics into a buffer */
VELK_API int32_t VELK_CALL GetAttendGenchar(int32_t addr, int32_t bufferId);
/* merge buffers into a template */
VELK_API int32_t VELK_CALL GetRegmodel(int32_t addr);
/* store a template at a page */
VELK_API int32_t VELK_CALL GetStorechar(int32_t addr, int32_t bufferId, int32_t page);
/* search pages startPage.. of the library; *pageFound = the page number found */
VELK_API int32_t VELK_CALL GetSearch(int32_t addr, int32_t bufferId, int32_t startPage,
                                     int32_t pageCount, uint16_t* pageFound);
/* ask for a buffer's template (0 sent, 1 not written); it follows as 0x19 frames (WM_HOST_DATA) */
VELK_API int32_t VELK_CALL GetAttendUpChar(int32_t addr, int32_t bufferId);
/* empty the template library */
VELK_API int32_t VELK_CALL ClearImage(int32_t addr);
/* verify the module password */
VELK_API int32_t VELK_CALL GetVfypwd(int32_t addr);
/* write a fingerprint card: 8 bytes, status reply */
VELK_API int32_t VELK_CALL WriteFingerCard(int32_t addr, const uint8_t* data8);

/* ---- Parameter and purse cards (serial; 7 as for card issuing) ---- */

/* write a 28-byte parameter record into sector 0 under the parameter-card key */
VELK_API int32_t VELK_CALL WriteParamCard(int32_t addr, const uint8_t* paramRecord);
/* empty a parameter card and give sector 0 the transport keys back */
VELK_API int32_t VELK_CALL ClearWaterParamCard(int32_t addr);
/* write the water purse sector S5 from a 22-byte purse record */
VELK_API int32_t VELK_CALL WriteWaterBurse(int32_t addr, const uint8_t* purseRecord);
/* write the charge purse sector S4 from a 22-byte purse record */
VELK_API int32_t VELK_CALL WriteChargeBurse(int32_t addr, const uint8_t* purseRecord);

/* ---- TCP client (network-mode session; in serial mode these fail) ---- */

/* connect to a terminal at dotted-decimal IPv4 text, within the wait time; 1 connected */
VELK_API int32_t VELK_CALL ConnectTcpTerminal(const char* ip, int32_t port);
/* close the client connection (CloseVelk closes it too) */
VELK_API void VELK_CALL DisConnectTcpTerminal(void);
/* send bytes and receive one reply into the session; 1 replied, else 0 */
VELK_API int32_t VELK_CALL SendDataToTcpTerminal(const uint8_t* data, int32_t length);

/* ---- TCP server mode: terminals call the host (network-mode session) ---- */

/* listen on port (low 16 bits) and serve callers one at a time; 1 running (after a 3 s pause) */
VELK_API int32_t VELK_CALL StartServerListen(int32_t unused, int32_t port);
/* end server mode (the accept thread has ended on return), then pause 2 s */
VELK_API void VELK_CALL StopServerListen(void);
/* answer of up to 3000 bytes for the waiting caller; returns length, 0 when refused */
VELK_API int32_t VELK_CALL SendRealTimeResponse(const uint8_t* data, int32_t length);

/* ---- Records (serial in mode 0, TCP otherwise; a null pointer gives 7) ---- */

/* fetch up to 20 stored 28-byte records: 0, 128 none, 5 buffer too small, 7 count above 20 */
VELK_API int32_t VELK_CALL RecvRecord(int32_t addr, int32_t* count, uint8_t* buffer, int32_t size);
/* delete fetched records: 0, or 7 for a count above 20 */
VELK_API int32_t VELK_CALL DeleteRecord(int32_t addr, int32_t count);
/* fetch records again: 128 copied, 0 none, 5 buffer too small */
VELK_API int32_t VELK_CALL Re_RecvRecord(int32_t addr, int32_t value, uint8_t* buffer,
                                         int32_t size);
/* clear every record */
VELK_API int32_t VELK_CALL ClearRecord(int32_t addr);

/* ---- Terminal configuration (serial in mode 0, TCP otherwise; a null pointer gives 7) ---- */

/* factory settings (sent as 22 bytes: the 21 and a zero) */
VELK_API int32_t VELK_CALL TerminalOutFactorySet(int32_t addr, const uint8_t* block21);
/* terminal parameters */
VELK_API int32_t VELK_CALL ConfigTerminalParam(int32_t addr, const uint8_t* param23);
/* application type (1 byte) */
VELK_API int32_t VELK_CALL SetTerminalAppType(int32_t addr, int32_t type);
/* terminal flags (2 bytes) */
VELK_API int32_t VELK_CALL SetTerminalFlag(int32_t addr, int32_t flag);
/* communication type */
VELK_API int32_t VELK_CALL SetTerminalCommType(int32_t addr, const uint8_t* block3);
/* terminal address (2 bytes) */
VELK_API int32_t VELK_CALL SetAddress(int32_t addr, int32_t newAddr);
/* record mode */
VELK_API int32_t VELK_CALL SetRecordMode(int32_t addr, const uint16_t* mode);
/* response time */
VELK_API int32_t VELK_CALL SetResponseTime(int32_t addr, const uint16_t* time);
/* card interval */
VELK_API int32_t VELK_CALL SetCardInterval(int32_t addr, const uint16_t* interval);
/* lock time */
VELK_API int32_t VELK_CALL SetLock(int32_t addr, const uint16_t* lock);
/* card over-time */
VELK_API int32_t VELK_CALL SetCardOverTime(int32_t addr, const uint16_t* time);
/* access mode (1 byte) */
VELK_API int32_t VELK_CALL SetAccessMode(int32_t addr, int32_t mode);
/* list version (4 bytes) */
VELK_API int32_t VELK_CALL SetBlackOrWhiteVersion(int32_t addr, int32_t version);
/* read terminal parameters */
VELK_API int32_t VELK_CALL GetTerminalParam(int32_t addr, uint8_t* param23);
/* authorisation groups */
VELK_API int32_t VELK_CALL AuthGroup(int32_t addr, const uint8_t* block255);
/* the same entry as AuthGroup */
VELK_API int32_t VELK_CALL AuthGrade(int32_t addr, const uint8_t* block255);
/* initialise the terminal */
VELK_API int32_t VELK_CALL InitTerminal(int32_t addr);
/* terminal keys */
VELK_API int32_t VELK_CALL SetTerminalKey(int32_t addr, const uint8_t* key8a, const uint8_t* key8b);
/* terminal clock */
VELK_API int32_t VELK_CALL SetTerminalTime(int32_t addr, const uint8_t* time7);
/* communication test */
VELK_API int32_t VELK_CALL ComminateTest(int32_t addr, uint8_t* out8);
/* IP, mask and gateway */
VELK_API int32_t VELK_CALL SetTerminalIp(int32_t addr, const uint8_t* block12);
/* MAC address */
VELK_API int32_t VELK_CALL SetTerminalMac(int32_t addr, const uint8_t* mac6);
/* terminal TCP port */
VELK_API int32_t VELK_CALL SetTerminalPort(int32_t addr, int32_t port);
/* server IP */
VELK_API int32_t VELK_CALL SetServerIp(int32_t addr, const uint8_t* ip4);
/* server TCP port */
VELK_API int32_t VELK_CALL SetServerPort(int32_t addr, int32_t port);
/* PIN id and password */
VELK_API int32_t VELK_CALL SetPinIdAndPd(int32_t addr, int32_t pinId, int32_t password);
/* quotas */
VELK_API int32_t VELK_CALL SetTerminalQuota(int32_t addr, int32_t first, int32_t second);
/* wireless address */
VELK_API int32_t VELK_CALL SetWuXianAddress(int32_t addr, int32_t wirelessAddr);
/* card sectors used by the terminal */
VELK_API int32_t VELK_CALL SetTerminalCardSector(int32_t addr, const uint8_t* sectors5);
/* download a font block */
VELK_API int32_t VELK_CALL DownLoadFont(int32_t addr, const uint8_t* font258);
/* read the terminal serial number */
VELK_API int32_t VELK_CALL GetTerminalSN(int32_t addr, uint8_t* sn64);
/* set the terminal serial number */
VELK_API int32_t VELK_CALL SetTerminalSN(int32_t addr, const uint8_t* sn8);
/* card time segments */
VELK_API int32_t VELK_CALL SetCardTimeSegment(int32_t addr, const uint8_t* block33);
/* beeper times */
VELK_API int32_t VELK_CALL SetBeepTime(int32_t addr, const uint8_t* block60);
/* access validity */
VELK_API int32_t VELK_CALL SetAccessValidTime(int32_t addr, const uint8_t* block5);
/* super password */
VELK_API int32_t VELK_CALL SetSuperPassword(int32_t addr, const uint8_t* password8);
/* display title */
VELK_API int32_t VELK_CALL SetLCDTitle(int32_t addr, const uint8_t* title16);

/* ---- Black and white lists (serial in mode 0, TCP otherwise; a null pointer gives 7) ---- */

/* download IC card entries (5 bytes each, at most 196; 7 beyond or for a negative count) */
VELK_API int32_t VELK_CALL DownLoadIcBlackOrWhite(int32_t addr, const uint8_t* list);
/* ask about one card */
VELK_API int32_t VELK_CALL CardIsBlackOrWhite(int32_t addr, uint32_t cardNo, uint8_t* out);
/* download ID card entries (14 bytes each, at most 70; 7 beyond or for a negative count) */
VELK_API int32_t VELK_CALL DownLoadIDBlackOrWhite(int32_t addr, const uint8_t* list);
/* empty the list */
VELK_API int32_t VELK_CALL ClearBlackOrWhite(int32_t addr);
/* size of the list */
VELK_API int32_t VELK_CALL GetBlackOrWhiteCount(int32_t addr, uint32_t* count);

/* ---- DES ciphers on the host's own data (1 done, 0 refused or no session) ---- */

/* DES-ECB encipher whole blocks in place */
VELK_API int32_t VELK_CALL Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
/* DES-ECB decipher whole blocks in place */
VELK_API int32_t VELK_CALL Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
/* pad and encipher */
VELK_API int32_t VELK_CALL yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length);
/* decipher and strip the padding */
VELK_API int32_t VELK_CALL yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks,
                                    int32_t* length);

#ifdef __cplusplus
}
#endif

#endif /* VELK100_H */
