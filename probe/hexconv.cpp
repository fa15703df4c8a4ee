/*
 * Converts between bytes and hex digit text, two digits per byte, without checking the digits.
 */
#include "hexconv.h"

namespace probe {

namespace {

int HexValue(char ch) {
    // The cast sign-extends, so bytes above 0x7F give negative codes, which fall through to the
    // last case.
    const int c = static_cast<signed char>(ch);
    if (c >= 'A' && c <= 'Z') return c - 55;
    if (c >= 'a' && c <= 'z') return c - 87;
    return c - 48;
}

} // namespace

std::string BytesToHexStr(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

bool HexStrToBytes(std::string_view text, std::vector<uint8_t>& out) {
    const size_t pairs = text.size() / 2;
    out.reserve(out.size() + pairs);
    for (size_t k = 0; k < pairs; ++k) {
        // Example: "1a" gives 1 * 16 + 10 = 0x1A. A trailing odd character is skipped here and
        // reported by the return value.
        const int value = HexValue(text[2 * k]) * 16 + HexValue(text[2 * k + 1]);
        out.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return text.size() % 2 == 0;
}

} // namespace probe
