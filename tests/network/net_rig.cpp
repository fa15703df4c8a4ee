/*
 * Test rig for the TCP transport. NetRig starts the terminal simulator, opens the library in mode
 * 1 on a host window and connects it to the simulator's port. Reset puts the simulated terminal
 * back to its defaults and then reconnects. Frame builds the frame expected for address 1.
 * ClientSocket, Pending and WaitPending look at the library's own socket. RawPeer stands in for a
 * terminal when a test needs the raw bytes: construct it, connect the library to its Port(),
 * Accept, then Read and Send on the accepted connection.
 */
#include "net_rig.h"

#include "frames/frame.h"
#include "session/datagram.h"
#include "session/tcp_link.h"

#include <chrono>
#include <sys/ioctl.h>
#include <thread>

namespace velk::test {

namespace {
// Upper bound for Connect, WaitPending and every RawPeer socket call.
constexpr int kGuardMs = 5000; // hang guard only
}

Bytes Frame(uint8_t command, const Bytes& payload) {
    // FrameSize adds the frame overhead to the payload, 9 bytes as the tests count them.
    Bytes out(proto::FrameSize(payload.size()));
    proto::BuildFrame(out.data(), out.size(), 1, command, payload.data(), payload.size());
    return out;
}

void ResetTerminal(termsim::Simulator& sim) {
    sim.ClearFaults();
    sim.WithTerminal([](termsim::Terminal& t) {
        t.Records().Clear();
        t.Settings().Reset();
        t.List().Clear();
        // Handlers a test replaced go back to the terminal's own.
        termsim::RegisterRecordCommands(t);
        termsim::RegisterConfigCommands(t);
        termsim::RegisterListCommands(t);
    });
}

NetRig::NetRig() {
    // Without a listening simulator, construction stops here, before any window or library session
    // is opened.
    if (!sim.StartTcp()) return;
    host = VelkCreateWindow(
        [](VelkWnd, uint32_t msg, uintptr_t, intptr_t lParam, void*) -> intptr_t {
            // WM_HOST_DATA carries memory in lParam that the host must free. Freeing it here keeps
            // pumped messages from leaking.
            if (msg == WM_HOST_DATA) VelkLocalFree(reinterpret_cast<void*>(lParam));
            return 0;
        },
        nullptr);
    ready_ = OpenVelk(host, 1) == 1;
}

NetRig::~NetRig() {
    DisConnectTcpTerminal();
    CloseVelk();
    // Pumping after CloseVelk delivers the messages still queued, so their data is freed before
    // the window is destroyed.
    VelkPumpMessages();
    VelkDestroyWindow(host);
    sim.Stop();
}

bool NetRig::Connect(uint32_t waitMs) {
    DisConnectTcpTerminal();
    SetWaitTime(waitMs);
    // Count taken before connecting, to tell when the simulator has taken this connection.
    const uint64_t before = sim.TcpConnections();
    if (ConnectTcpTerminal("127.0.0.1", sim.TcpPort()) != 1) return false;
    // The terminal serves the newest connection once it has taken it: wait for
    // that, so bytes it sends on its own go to this connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (sim.TcpConnections() == before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool NetRig::Reset(uint32_t waitMs) {
    ResetTerminal(sim);
    return Connect(waitMs);
}

os::Socket ClientSocket() {
    if (g_pSession == nullptr || g_pSession->Line().Tcp() == nullptr) return os::kInvalidSocket;
    return g_pSession->Line().Tcp()->Socket();
}

size_t Pending(os::Socket s) {
    int n = 0;
    // FIONREAD gives the number of bytes waiting without consuming them; a failed ioctl counts as
    // none.
    if (ioctl(static_cast<int>(s), FIONREAD, &n) != 0) return 0;
    return static_cast<size_t>(n);
}

bool WaitPending(os::Socket s, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (Pending(s) < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

RawPeer::RawPeer() {
    listener_ = os::TcpSocket();
    // Port 0 lets the system pick a free port. If listening fails, port_ is not set here.
    if (os::TcpListen(listener_, 0, 4)) port_ = os::LocalPort(listener_);
}

RawPeer::~RawPeer() {
    for (os::Socket s : accepted)
        os::SocketClose(s);
    os::SocketClose(listener_);
}

bool RawPeer::Accept() {
    os::Socket s = os::kInvalidSocket;
    // Every accepted socket is kept for the destructor to close. The newest becomes the one Read
    // and Send use.
    if (os::TcpAccept(listener_, kGuardMs, nullptr, s) != os::NetResult::Ok) return false;
    accepted.push_back(s);
    conn_ = s;
    return true;
}

Bytes RawPeer::Read(size_t size) {
    Bytes out(size);
    size_t got = 0;
    // A receive may return fewer bytes than asked, so this loops. A failed or timed-out receive
    // ends the loop, and the result is shortened to what arrived.
    while (got < size) {
        size_t n = 0;
        if (os::SocketRecv(conn_, out.data() + got, size - got, kGuardMs, nullptr, n) !=
            os::NetResult::Ok)
            break;
        got += n;
    }
    out.resize(got);
    return out;
}

void RawPeer::Send(const Bytes& bytes) {
    size_t sent = 0;
    os::SocketSend(conn_, bytes.data(), bytes.size(), kGuardMs, nullptr, sent);
}

} // namespace velk::test
