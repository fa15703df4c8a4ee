/*
 * Encodes and decodes the console frame (55 AA, a device id, a big-endian 16-bit length, then the
 * data) and plays the module's side of its commands. FrameReader buffers raw bytes from Feed and
 * hands out one whole frame per call to Next. Device::Answer turns each frame into its list of
 * reply frames. Frames for kLinkDevice are echoed only under a handle that Connect has put into
 * links_, so an AT+CONN= has to come before link data.
 */
#include "protocol.h"

#include <algorithm>
#include <cctype>

namespace devsim {

namespace {

// The largest length the two length bytes can carry, so BuildFrame never writes a length it cannot
// encode.
constexpr size_t kMaxData = 0xFFFF;
// Longest stretch of unframed input kept while waiting for a frame's end.
constexpr size_t kMaxPending = 5 + kMaxData;

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Every byte at or below 0x20 counts as blank, control characters included.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<Peer> DefaultPeers() {
    return {{"00:1A:7D:DA:71:13", "Velk Terminal A"}, {"00:1A:7D:DA:71:2C", "Velk Terminal B"}};
}

// Splits at the first comma only, so " 00:11 , A,B " gives address "00:11" and name "A,B"; an
// empty name is accepted.
std::optional<Peer> ParsePeer(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    Peer peer{std::string(Trim(text.substr(0, comma))), std::string(Trim(text.substr(comma + 1)))};
    if (peer.address.empty()) return std::nullopt;
    return peer;
}

// Longer data is cut to 65535 bytes without notice. For device 0 and "OK\r\n" the frame is 55 AA
// 00 00 04 4F 4B 0D 0A.
std::vector<uint8_t> BuildFrame(uint8_t deviceId, std::span<const uint8_t> data) {
    const size_t n = std::min(data.size(), kMaxData);
    std::vector<uint8_t> frame;
    frame.reserve(5 + n);
    frame.push_back(0x55);
    frame.push_back(0xAA);
    frame.push_back(deviceId);
    frame.push_back(static_cast<uint8_t>(n >> 8));
    frame.push_back(static_cast<uint8_t>(n & 0xFF));
    frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    return frame;
}

std::vector<uint8_t> BuildFrame(uint8_t deviceId, std::string_view text) {
    return BuildFrame(deviceId,
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void FrameReader::Feed(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // Only the newest kMaxPending bytes are kept; if this drops the head of a partial frame, Next
    // resynchronises at the next 55 AA.
    if (buffer_.size() > kMaxPending)
        buffer_.erase(buffer_.begin(),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_.size() - kMaxPending));
}

std::optional<Frame> FrameReader::Next() {
    // Drop everything before the first header (a lone trailing 0x55 may start one).
    size_t start = 0;
    while (start < buffer_.size()) {
        if (buffer_[start] == 0x55 && (start + 1 == buffer_.size() || buffer_[start + 1] == 0xAA))
            break;
        ++start;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    if (buffer_.size() < 5) return std::nullopt;
    // Example: a buffer of 12 55 AA 01 00 02 41 42 55 drops the 12, returns id 01 with data 41 42,
    // and keeps the last 55 for a later frame. While the length's data are still missing, the
    // buffer is left as it is, apart from the skipped prefix.
    const size_t length = static_cast<size_t>(buffer_[3]) * 256 + buffer_[4];
    if (buffer_.size() < 5 + length) return std::nullopt;
    Frame frame;
    frame.deviceId = buffer_[2];
    frame.data.assign(buffer_.begin() + 5,
                      buffer_.begin() + 5 + static_cast<std::ptrdiff_t>(length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + 5 + static_cast<std::ptrdiff_t>(length));
    return frame;
}

Device::Device(std::vector<Peer> peers) : peers_(std::move(peers)) {}

std::optional<std::string> Device::Connected(uint16_t handle) const {
    const auto it = links_.find(handle);
    if (it == links_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::vector<uint8_t>> Device::Answer(const Frame& frame) {
    if (frame.deviceId == kLinkDevice) {
        // The first two data bytes are the handle, high byte first. A frame shorter than two
        // bytes, or one on an unknown handle, gets ERROR; otherwise the whole data is echoed.
        if (frame.data.size() >= 2 &&
            Connected(static_cast<uint16_t>(frame.data[0] << 8 | frame.data[1])))
            return {BuildFrame(kLinkDevice, frame.data)};
        return {BuildFrame(kLinkDevice, "ERROR\r\n")};
    }
    std::string_view command(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
    // Only trailing CR and LF are cut; a trailing space stays, so "AT " gets ERROR.
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
        command.remove_suffix(1);
    return AnswerCommand(frame.deviceId, command);
}

std::vector<std::vector<uint8_t>> Device::AnswerCommand(uint8_t deviceId,
                                                        std::string_view command) {
    if (EqualNoCase(command, "AT")) return {BuildFrame(deviceId, "OK\r\n")};
    if (EqualNoCase(command, "AT+INQ")) {
        // OK goes first, then one frame per peer in list order; the Simulator sends each
        // separately, a gap apart.
        std::vector<std::vector<uint8_t>> answers{BuildFrame(deviceId, "OK\r\n")};
        for (const Peer& peer : peers_)
            answers.push_back(
                BuildFrame(deviceId, "\r\n+INQRESU:" + peer.address + "," + peer.name + "\r\n"));
        return answers;
    }
    constexpr std::string_view kConnect = "AT+CONN=";
    if (StartsWithNoCase(command, kConnect))
        return Connect(deviceId, Trim(command.substr(kConnect.size())));
    return {BuildFrame(deviceId, "ERROR\r\n")};
}

// The address is matched ignoring case but reported as stored. Connecting again to an already
// linked peer returns its existing handle; a new peer gets nextHandle_, which starts at 0x0040.
std::vector<std::vector<uint8_t>> Device::Connect(uint8_t deviceId, std::string_view address) {
    const auto peer = std::find_if(peers_.begin(), peers_.end(),
                                   [&](const Peer& p) { return EqualNoCase(p.address, address); });
    if (peer == peers_.end()) return {BuildFrame(deviceId, "ERROR\r\n")};
    uint16_t handle = 0;
    const auto link = std::find_if(links_.begin(), links_.end(),
                                   [&](const auto& l) { return l.second == peer->address; });
    if (link != links_.end()) {
        handle = link->first;
    } else {
        handle = nextHandle_++;
        links_[handle] = peer->address;
    }
    // "+CONN:", a space, the handle (high byte first), a comma, the address:
    // the handle sits in the 2nd and 3rd bytes after the colon.
    std::string report = "+CONN: ";
    // Handle 0x0040 puts the raw bytes 00 40 right after the space, not their text.
    report.push_back(static_cast<char>(handle >> 8));
    report.push_back(static_cast<char>(handle & 0xFF));
    report += "," + peer->address + "\r\n";
    return {BuildFrame(deviceId, report)};
}

} // namespace devsim
