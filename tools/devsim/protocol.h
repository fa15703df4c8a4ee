// The device simulator's side of the console frame and its small set of
// commands: a wireless-serial module that answers "AT", lists the peers it
// can see, connects to one of them and echoes data sent over a connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// The device id under which data travels over a connection (2-byte handle first).
constexpr uint8_t kLinkDevice = 0x10;

struct Peer {
    std::string address;
    std::string name;
};
std::vector<Peer> DefaultPeers();
// Reads "address,name"; nullopt without a comma or with an empty address.
std::optional<Peer> ParsePeer(std::string_view text);

struct Frame {
    uint8_t deviceId = 0;
    std::vector<uint8_t> data;
};

// 55 AA | device id | length high, low | data (at most 65535 bytes are framed).
std::vector<uint8_t> BuildFrame(uint8_t deviceId, std::span<const uint8_t> data);
std::vector<uint8_t> BuildFrame(uint8_t deviceId, std::string_view text);

// Collects console frames from a byte stream. Bytes before a 55 AA header
// are dropped; a frame is complete when its length field's data are in.
class FrameReader {
  public:
    void Feed(std::span<const uint8_t> bytes);
    std::optional<Frame> Next();
    size_t Pending() const { return buffer_.size(); }

  private:
    std::vector<uint8_t> buffer_;
};

// The module's state: the peers it sees and the connections it holds.
class Device {
  public:
    explicit Device(std::vector<Peer> peers = DefaultPeers());

    // The answer frames to one received frame, in the order they go out.
    std::vector<std::vector<uint8_t>> Answer(const Frame& frame);

    const std::vector<Peer>& Peers() const { return peers_; }
    // Address of the peer connected under this handle, if any.
    std::optional<std::string> Connected(uint16_t handle) const;

  private:
    std::vector<std::vector<uint8_t>> AnswerCommand(uint8_t deviceId, std::string_view command);
    std::vector<std::vector<uint8_t>> Connect(uint8_t deviceId, std::string_view address);

    std::vector<Peer> peers_;
    std::map<uint16_t, std::string> links_;
    uint16_t nextHandle_ = 0x0040;
};

} // namespace devsim
