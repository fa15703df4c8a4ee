// CComm: the serial port object of a serial-mode session. It opens a port by
// name, sets the line up from a settings text and runs a reader thread (bytes
// in, posted as blocks through its hidden port window to the session window)
// and a writer thread (write requests from its message queue out to the line).
#pragma once

#include "os/os.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
};

} // namespace velk
