/*
 * Drives the simulated fingerprint module through enrolment, search and refusals, rebuilds an
 * uploaded template from the frames the terminal sends on its own, round-trips a record through
 * yEncrypt and yDecrypt, and lists serial ports. Steps wraps each call: it times it, pumps
 * messages, prints the result, prints the request when the simulator got a frame, flushes the
 * terminal log and counts mismatches. Place and Lift change the simulated sensor through the
 * simulator's terminal access. The caller owns the frames vector and the flush function, which
 * must outlive the Steps object holding it by reference.
 */
#include "finger_cipher.h"
#include "demo_util.h"

#include "velk100.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using velk::termsim::Simulator;
using velk::termsim::Terminal;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kAddress = 1;

class Steps {
  public:
    Steps(Simulator& sim, const std::function<void()>& flushLog) : sim_(sim), flush_(flushLog) {}
    // The frame count taken before the call shows whether this step reached the terminal, so a
    // request line is printed only for calls that sent something.
    template <class F> int32_t Run(const char* what, int32_t expected, F&& call) {
        const uint64_t before = sim_.FramesReceived();
        const auto start = std::chrono::steady_clock::now();
        const int32_t r = call();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Gives messages posted during the call a chance to be dispatched before the result and
        // log are printed.
        Pump(5);
        std::printf("%-52s result %d %7.2f ms%s\n", what, r, ms,
                    r == expected ? "" : "  <-- UNEXPECTED");
        if (sim_.FramesReceived() != before) {
            const Bytes req = sim_.LastRequest();
            // Requests longer than 64 bytes are cut short and end in " ...".
            std::printf("      request  %s\n", Hex(req.data(), req.size(), 64).c_str());
        }
        flush_();
        Check(r == expected);
        return r;
    }
    void Check(bool ok, const char* what = nullptr) {
        if (ok) return;
        ++failures_;
        if (what) std::printf("      <-- UNEXPECTED: %s\n", what);
    }
    int Failures() const { return failures_; }

  private:
    Simulator& sim_;
    // Held by reference, so the function object passed to the constructor must live as long as
    // this Steps.
    const std::function<void()>& flush_;
    int failures_ = 0;
};

void Place(Simulator& sim, uint32_t finger) {
    sim.WithTerminal([finger](Terminal& t) { t.Finger().PlaceFinger(finger); });
    std::printf("(finger %u on the sensor)\n", finger);
}

void Lift(Simulator& sim) {
    sim.WithTerminal([](Terminal& t) { t.Finger().LiftFinger(); });
    std::printf("(finger lifted)\n");
}

void Fingerprint(Steps& s, Simulator& sim, std::vector<Bytes>& frames) {
    std::printf("\n== Fingerprint module: enrol a finger at page 7, find it again ==\n");
    s.Run("GetVfypwd", 0, [] { return GetVfypwd(kAddress); });
    s.Run("ClearImage (empties the template library)", 0, [] { return ClearImage(kAddress); });
    s.Run("GetAttendImage with no finger: module code 0x02", 0x02,
          [] { return GetAttendImage(kAddress); });
    Place(sim, 42);
    // Two captures of finger 42 fill buffers 1 and 2; GetRegmodel is expected to succeed on them,
    // and later to return 0x0A when buffer 2 holds finger 43.
    for (int32_t buffer = 1; buffer <= 2; ++buffer) {
        s.Run("GetAttendImage", 0, [] { return GetAttendImage(kAddress); });
        s.Run(buffer == 1 ? "GetAttendGenchar buffer 1" : "GetAttendGenchar buffer 2", 0,
              [buffer] { return GetAttendGenchar(kAddress, buffer); });
    }
    s.Run("GetRegmodel", 0, [] { return GetRegmodel(kAddress); });
    s.Run("GetStorechar buffer 1 at page 7", 0, [] { return GetStorechar(kAddress, 1, 7); });
    // Lifting and placing the same finger again gives a fresh capture for the search.
    Lift(sim);
    Place(sim, 42);
    s.Run("GetAttendImage", 0, [] { return GetAttendImage(kAddress); });
    s.Run("GetAttendGenchar buffer 1", 0, [] { return GetAttendGenchar(kAddress, 1); });
    // page stays 0 when GetSearch fails, so the page 7 check then fails as well.
    uint16_t page = 0;
    if (s.Run("GetSearch pages 0-999", 0, [&] { return GetSearch(kAddress, 1, 0, 1000, &page); }) ==
        0)
        std::printf("      found at page %u\n", page);
    s.Check(page == 7, "the finger is found at page 7");
    // Finger 43 goes into buffer 2 while buffer 1 still holds finger 42, which sets up both the
    // failed search and the GetRegmodel mismatch.
    Place(sim, 43);
    s.Run("GetAttendImage, another finger", 0, [] { return GetAttendImage(kAddress); });
    s.Run("GetAttendGenchar buffer 2", 0, [] { return GetAttendGenchar(kAddress, 2); });
    s.Run("GetSearch: not found, module code 0x09", 0x09,
          [&] { return GetSearch(kAddress, 2, 0, 1000, &page); });
    s.Run("GetRegmodel of two fingers: module code 0x0A", 0x0A,
          [] { return GetRegmodel(kAddress); });
    // Page 1000 is one past the range 0-999 searched above.
    s.Run("GetStorechar at page 1000: module code 0x0B", 0x0B,
          [] { return GetStorechar(kAddress, 1, 1000); });
    Lift(sim);

    std::printf("\n== Template upload: GetAttendUpChar, then 0x19 frames on their own ==\n");
    // Cleared so only frames arriving after the upload request are counted and assembled.
    frames.clear();
    s.Run("GetAttendUpChar buffer 1 (write only)", 0, [] { return GetAttendUpChar(kAddress, 1); });
    // Answer packet, then the 512-byte template in four data packets.
    for (int i = 0; i < 200 && frames.size() < 5; ++i)
        Pump(10);
    // The template is the bodies of the data and last-data packets in arrival order; the answer
    // packet adds no bytes.
    Bytes tpl;
    for (const Bytes& f : frames) {
        // Terminal frame: payload from offset 7; module packet: type at 6,
        // big-endian length at 7-8, body from 9, checksum behind it.
        const uint8_t* packet = f.data() + 7;
        // The length counts the body plus two checksum bytes, so length - 2 bytes are copied; a
        // 128-byte data packet carries length 130, and four of them make the 512-byte template.
        const size_t length = static_cast<size_t>(packet[7] << 8 | packet[8]);
        const char* kind = packet[6] == 0x07   ? "answer"
                           : packet[6] == 0x02 ? "data"
                           : packet[6] == 0x08 ? "last data"
                                               : "?";
        std::printf("in   0x19 frame, %zu bytes, %s packet: %s\n", f.size(), kind,
                    Hex(f.data(), f.size(), 24).c_str());
        if (packet[6] == 0x02 || packet[6] == 0x08)
            tpl.insert(tpl.end(), packet + 9, packet + 9 + (length - 2));
    }
    s.Check(frames.size() == 5, "five upload frames");
    // The simulator's own template for finger 42 is the reference the assembled bytes must equal.
    const auto expected = velk::termsim::FingerModule::TemplateOf(42);
    std::printf("template: %zu bytes, %s\n", tpl.size(),
                tpl == Bytes(expected.begin(), expected.end()) ? "as the module holds it"
                                                               : "DIFFERENT");
    s.Check(tpl == Bytes(expected.begin(), expected.end()), "template assembled");

    // The first byte, 0x2A, is finger 42 and the fifth byte is page 7, matching the step's label.
    const uint8_t card[8] = {0x2A, 0, 0, 0, 7, 0, 0, 0};
    s.Run("WriteFingerCard (finger 42, page 7)", 0,
          [&] { return WriteFingerCard(kAddress, card); });
}

void Cipher(Steps& s) {
    std::printf("\n== DES: yEncrypt and yDecrypt of a record ==\n");
    // A demonstration key, not a secret of any installation.
    const uint8_t key[8] = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
    const char record[] = "card 1A2B3C4D in 2024-06-11 08:15";
    const auto length = static_cast<int32_t>(std::strlen(record));
    uint8_t buf[64] = {};
    std::memcpy(buf, record, static_cast<size_t>(length));
    // Block count as computed here is length / 8 + 1: the 33-byte record gives 5 blocks, 40 bytes,
    // well inside buf's 64, and a length that is a multiple of 8 still gets one more block.
    const int32_t blocks = length / 8 + 1;
    std::printf("record  (%d bytes) \"%s\"\n", length, record);
    // Success for the cipher calls is checked as 1; the wrong-key decipher below is expected to
    // give 0.
    s.Run("yEncrypt", 1, [&] { return yEncrypt(key, buf, length); });
    std::printf("      enciphered (%d blocks) %s\n", blocks,
                Hex(buf, static_cast<size_t>(blocks) * 8, 64).c_str());
    int32_t out = 0;
    s.Run("yDecrypt", 1, [&] { return yDecrypt(key, buf, blocks, &out); });
    // %.*s prints exactly out bytes, so anything after the record in buf is not shown.
    std::printf("      deciphered (%d bytes) \"%.*s\"\n", out, out, reinterpret_cast<char*>(buf));
    s.Check(out == length && std::memcmp(buf, record, static_cast<size_t>(length)) == 0,
            "record restored");
    uint8_t wrong[8] = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x75};
    // buf is enciphered again because the decipher above left plaintext in it.
    yEncrypt(key, buf, length);
    // The wrong key differs from key only in its last byte.
    s.Run("yDecrypt with another key: padding unsound", 0,
          [&] { return yDecrypt(wrong, buf, blocks, &out); });
}

void Ports() {
    std::printf("\n== Serial ports of this machine ==\n");
    // Sized by the library's constant and zeroed, so it prints as empty text if ListComPorts
    // writes nothing.
    char list[VELK_PORT_LIST_BYTES] = {};
    ListComPorts(list);
    std::printf("ListComPorts: \"%s\"\n", list);
}

} // namespace

// The wait time is set back to 1000 ms because main's awkward-terminal steps left it at 300 ms.
int RunFingerprintAndCipher(Simulator& sim, std::vector<Bytes>& terminalFrames,
                            const std::function<void()>& flushLog) {
    SetWaitTime(1000);
    Steps s(sim, flushLog);
    Fingerprint(s, sim, terminalFrames);
    Cipher(s);
    Ports();
    // Only mismatches counted by this Steps are returned; main adds its own counts separately.
    return s.Failures();
}
