// CComm: the serial port object of a serial-mode session. It opens a port by
// name, sets the line up from a settings text and runs a reader thread (bytes
// in, posted as blocks through its hidden port window to the session window)
// and a writer thread (write requests from its message queue out to the line).
#pragma once

#include "os/os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace velk {

namespace os {
class SerialDevice;
}

// Tells whether received bytes end exactly where a frame of the line's
// protocol ends. The serial engine knows no protocol: the session hands it
// this test (frame-end delivery), and the reader then passes a chunk on as
// soon as it ends at a frame's end instead of waiting out the read interval.
using FrameEndTest = bool (*)(const uint8_t* bytes, size_t count);

constexpr size_t kReadBufferSize = 5000; // bytes one received block holds at most
constexpr int32_t kMaxWriteCount = 5000; // bytes one write request may carry
// Posted to the port window: give the line back to the threads (ReturnLineLater).
constexpr uint32_t kWmReturnLine = 0x0400 + 190;

// Received bytes not yet handed on as a block: the reader gathers them until
// the read interval, a frame's end or a full block ends the block.
struct GatheredBytes {
    uint8_t bytes[kReadBufferSize] = {};
    size_t count = 0;
    std::chrono::steady_clock::time_point lastByte{};
};

// The line taken in turns. Between commands the reader thread reads it and
// the writer thread writes what is queued; a command that runs its exchange
// on its own thread takes both for its length (CComm::TakeLine) and gives
// them back. The bytes the reader has gathered travel with the line, so the
// blocks the session receives are cut as the reader would cut them.
struct LineTurns {
    std::mutex mu;
    std::condition_variable cv;
    bool callerHolds = false;  // a caller's exchange has the line
    bool readerParked = false; // the reader waits for it to come back
    bool readerEnded = false;
    bool stopping = false;
    bool quietHandOver = false; // the device lets the reader stop watching it asleep
    uint32_t readInterval = 0;  // the reader's, fixed when the port opened
    GatheredBytes gathered;     // the reader's, or the caller's while it holds the line
    // Held by the writer while it writes a request, and by a caller for the
    // length of its exchange; queued counts requests posted and not yet written.
    std::mutex writing;
    std::atomic<int> queued{0};
    // What the reader waits on besides the line: set to stop it, or to get
    // it out of its wait when the device cannot be waited on by two threads.
    os::Event wake;

    // Stops the reader for good (it may be waiting or parked).
    void StopReader() {
        {
            std::lock_guard hold(mu);
            stopping = true;
        }
        cv.notify_all();
        wake.Set();
    }
};

class CComm {
  public:
    // Creates the hidden port window as a child of the session window.
    explicit CComm(os::Wnd sessionWnd);
    // Closes the port if open, hands on what is still queued for the port
    // window and destroys the window.
    ~CComm();
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // Reads "baud,parity,data bits,stop bits" into the line fields; 1 when the
    // parity field was recognised. Takes effect at the next OpenPort.
    int32_t ParseSettings(const char* settings);
    // 1 when the port is open and both threads run; 0 when it was already open
    // or could not be opened.
    int32_t OpenPort();
    // 0 when the port was not open; else stops both threads, closes the port
    // and returns 1 when the close succeeded.
    int32_t ClosePort();
    // Queues 1 to 5000 bytes for the writer thread; 1 when queued. 0 on a
    // failed line.
    int32_t PostWrite(const uint8_t* data, int32_t count);
    // True once a worker thread has ended on a failure (the far end hung up,
    // the device went away): nothing more is sent or received until the port
    // is closed and opened again.
    bool LineFailed() const { return m_pLineFailed && m_pLineFailed->load(); }
    // Frame-end delivery: with a test, a received chunk goes on as soon as it
    // ends at a frame's end; with none (the default) only the read interval
    // and a full block end it. Takes effect at once, on an open port too.
    void SetFrameEndTest(FrameEndTest test) { m_pFrameEnd->store(test); }
    FrameEndTest GetFrameEndTest() const { return m_pFrameEnd->load(); }
    // No fixed pauses: OpenPort returns as soon as both threads serve the
    // line (at most the 1000 ms it pauses otherwise) and the threads end
    // without their 500 ms pause, so ClosePort returns once they have ended.
    // Off by default. OpenPort reads it when it runs; the threads' end pause
    // follows it at once, on an open port too.
    void SetNoFixedPauses(bool on) { m_pNoFixedPauses->store(on); }
    bool GetNoFixedPauses() const { return m_pNoFixedPauses->load(); }

    os::Wnd PortWindow() const { return m_hWnd; }

    // ---- The line taken by the caller's thread ----
    // Takes the line from the reader and writer threads for an exchange run
    // on the calling thread: the device, or nullptr when the port is not
    // open, the line has failed, write requests are still queued or a
    // thread does not let go within waitMs. While held, the reader reads
    // nothing and the writer writes nothing; Gathered() is the caller's.
    std::shared_ptr<os::SerialDevice> TakeLine(uint32_t waitMs);
    GatheredBytes& Gathered() { return m_pTurns->gathered; }
    // The read interval the open port's reader keeps (set when it opened).
    uint32_t ActiveReadInterval() const { return m_pTurns ? m_pTurns->readInterval : 0; }
    // The exchange that took the line runs (true) or has ended (false).
    // Once it has ended the line goes back to the threads when the caller's
    // thread handles its messages again (the host's message loop), so
    // commands that follow one another keep it while a host that waits for
    // what the terminal sends has the reader serve the line.
    void SetLineInUse(bool inUse);
    // Gives the line back to the threads now (a write request, an exchange
    // through the threads); inside the exchange, as soon as it ends.
    void ReturnLine();
    // The error notice for a line the caller found failed.
    void ReportFailedLine();
    // Hands what is queued for the port window on to the session window.
    void ForwardQueued();

    // ---- settings ----
    std::string m_strPort = "com1";  // "COMn" or a device path
    uint32_t m_dwReadInterval = 100; // ms of quiet that ends a read; 0: only a full block does

    // ---- the open port (none while closed), shared with the worker threads ----
    std::shared_ptr<os::Event> m_hShutdownEvent;
    std::shared_ptr<os::SerialDevice> m_hPort;
    std::shared_ptr<std::atomic<bool>> m_pLineFailed;
    // Read by the reader thread at every chunk; shared so it outlives the object.
    std::shared_ptr<std::atomic<FrameEndTest>> m_pFrameEnd =
        std::make_shared<std::atomic<FrameEndTest>>(nullptr);
    // Read by each worker thread when it ends; shared so it outlives the object.
    std::shared_ptr<std::atomic<bool>> m_pNoFixedPauses =
        std::make_shared<std::atomic<bool>>(false);
    // Shared with the worker threads of the open port.
    std::shared_ptr<LineTurns> m_pTurns;

    // ---- line ----
    int32_t m_nBaudRate = 9600;
    int32_t m_nParity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t m_nDataBits = 3; // data bits minus 5
    int32_t m_nStopBits = 0; // 0 one, 1 one and a half (two on this system), 2 two

    // ---- fixed line details ----
    const std::string m_strXonChar{"\x11"};
    const std::string m_strXoffChar{"\x13"};
    const std::string m_strErrorChar{"?"};
    const int32_t m_bOutxCtsFlow = 0;
    const int32_t m_bOutxDsrFlow = 0;
    const int32_t m_bDsrSensitivity = 0;
    const int32_t m_bTxContinueOnXoff = 0;
    const int32_t m_bOutX = 0;
    const int32_t m_bInX = 0;
    const int32_t m_bErrorChar = 0;
    const int32_t m_bNull = 0;
    const int32_t m_nXonLim = 500;
    const int32_t m_nXoffLim = 500;
    const uint32_t m_dwReadTotalMultiplier = 0;
    const uint32_t m_dwReadTotalConstant = 0;
    const uint32_t m_dwWriteTotalMultiplier = 0;
    const uint32_t m_dwWriteTotalConstant = 0;
    const int16_t m_nDtrControl = 1; // 1: DTR on while open
    const int16_t m_nRtsControl = 1; // 1: RTS on while open

    // ---- worker threads ----
    os::Thread m_hReaderThread;
    os::Thread m_hWriterThread;
    os::ThreadId m_dwWriterThreadId = 0;

  private:
    static intptr_t WindowProc(os::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               void* context);
    void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void ForwardReceived(uintptr_t count, intptr_t block);
    bool ThreadsGone();
    void StopReader();
    void StopWriter();

    os::Wnd m_hSessionWnd = 0;
    os::Wnd m_hWnd = 0; // the port window
    void GiveLineBack();
    bool m_bLineHeld = false;     // the caller's thread holds the line (TakeLine)
    bool m_bLineInUse = false;    // ... and its exchange runs
    bool m_bReturnWanted = false; // give it back when the exchange ends
    bool m_bReturnPosted = false; // kWmReturnLine waits in the queue
};

} // namespace velk
