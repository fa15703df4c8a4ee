#include "serial/serial_link.h"

#include "os/last_error.h"
#include "serial/settings.h"

#include <cerrno>
#include <chrono>
#include <string>

namespace velk {

namespace {

int32_t OpenFailed(const char* port, const char* reason) {
    os::SetLastErrorText(port, reason);
    return 0;
}

} // namespace

SerialLink::~SerialLink() {
    Close();
}

void SerialLink::Attach(std::shared_ptr<os::SerialDevice> device) {
    Close();
    port_ = std::move(device);
    attached_ = port_ != nullptr;
    failed_ = false;
}

void SerialLink::Detach() {
    if (!attached_) return;
    port_.reset();
    attached_ = false;
    failed_ = false;
}

int SerialLink::Fd() const {
    return port_ ? port_->fd() : -1;
}

int32_t SerialLink::Open(const char* port, const char* settings) {
    if (port == nullptr || settings == nullptr) {
        os::SetLastErrorText(port ? "no settings text" : "no port name");
        return 0;
    }
    if (port_) return OpenFailed(port, "a port is already open in this session");
    const std::string path = PortDevicePath(port);
    if (path.empty()) return OpenFailed(port, "not a port name");
    auto device = std::make_shared<os::SerialDevice>();
    os::SerialDevice::OpenError error = os::SerialDevice::OpenError::None;
    if (!device->Open(path, &error)) return OpenFailed(port, os::OpenErrorText(error));
    device->Purge(os::Purge::Both);
    LineFields fields;
    ParseSettingsText(settings, fields);
    // The device keeps its own value for any field it cannot take; pseudo-
    // terminals have no modem lines, which is no reason to refuse them.
    (void)device->Configure(ToLineConfig(fields));
    (void)device->SetModemLines(true, true);
    port_ = std::move(device);
    failed_ = false;
    // Opened, yet a field of the text was not taken: the caller can read why.
    const std::string problem = SettingsTextProblem(settings, fields);
    if (!problem.empty()) os::SetLastErrorText(port, problem);
    return 1;
}

int32_t SerialLink::Close() {
    if (!port_) return 0;
    if (attached_) {
        Detach();
        return 0;
    }
    const bool closed = port_->Close();
    port_.reset();
    failed_ = false;
    return closed ? 1 : 0;
}

bool SerialLink::Write(const uint8_t* bytes, size_t count, int timeoutMs) {
    if (!port_ || failed_ || (bytes == nullptr && count > 0)) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = port_->Write(bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            const os::IoWait r = port_->WaitOutput(static_cast<int>(left));
            if (r == os::IoWait::Ready || r == os::IoWait::Timeout) continue;
        }
        failed_ = true;
        return false;
    }
    return true;
}

ssize_t SerialLink::Read(uint8_t* buffer, size_t size, int timeoutMs) {
    if (!port_ || failed_) return -1;
    // With a wait the poll comes first (one call when bytes are there, one
    // when they are not); without one, the read alone tells.
    if (timeoutMs != 0) {
        const os::IoWait r = port_->WaitInput(timeoutMs);
        if (r == os::IoWait::Timeout) return 0;
        if (r != os::IoWait::Ready && r != os::IoWait::HungUp) {
            failed_ = true;
            return -1;
        }
    }
    for (;;) {
        const ssize_t n = port_->Read(buffer, size);
        if (n > 0) return n;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        failed_ = true; // end of file (hung up) or EIO
        return -1;
    }
}

} // namespace velk
