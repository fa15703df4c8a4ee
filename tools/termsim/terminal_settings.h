// What a terminal's configuration commands set and read back: each block and
// value as the host sent it, with the terminal's defaults until then. Pure.
#pragma once

#include <array>
#include <cstdint>

namespace velk::termsim {

struct TerminalSettings {
    template <size_t N> using Bytes = std::array<uint8_t, N>;

    Bytes<21> factory{};
    // the terminal parameter block
    Bytes<23> param = {0x01, 0x00, 0x03, 0x05, 0x00, 0x0A, 0x00, 0x1E, 0x00, 0x01, 0x02, 0x03,
                       0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    Bytes<1> appType{};
    Bytes<2> flag{};
    Bytes<3> commType{};
    Bytes<2> lineAddress{}; // kept; the terminal answers at its own address until restarted
    Bytes<2> recordMode{};
    Bytes<2> responseTime{};
    Bytes<2> cardInterval{};
    Bytes<2> lock{};
    Bytes<2> cardOverTime{};
    Bytes<1> accessMode{};
    Bytes<4> listVersion{};
    Bytes<255> authGroup{};
    Bytes<16> keys{};                                            // secret: never printed
    Bytes<7> clock = {0x20, 0x24, 0x01, 0x01, 0x08, 0x00, 0x00}; // BCD: year, month, day, h, m, s
    Bytes<12> ip{};
    Bytes<6> mac{};
    Bytes<2> terminalPort{};
    Bytes<4> serverIp{};
    Bytes<2> serverPort{};
    Bytes<4> pinIdAndPd{}; // secret: never printed
    Bytes<4> quota{};
    Bytes<2> wirelessAddress{};
    Bytes<5> cardSectors = {1, 2, 3, 4, 5};
    Bytes<258> font{};
    Bytes<8> serialNumber = {'V', 'K', '1', '0', '0', '0', '0', '1'};
    Bytes<33> timeSegments{};
    Bytes<60> beepTimes{};
    Bytes<5> accessValidTime{};
    Bytes<8> superPassword{}; // secret: never printed
    Bytes<16> lcdTitle = {'V', 'e', 'l', 'k', '1', '0', '0'};

    // Back to the factory state.
    void Reset() { *this = TerminalSettings{}; }

    static uint16_t Word(const Bytes<2>& b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
};

} // namespace velk::termsim
