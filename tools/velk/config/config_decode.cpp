/*
 * Turns raw terminal bytes into display strings. TextOrHex picks text or hex for a zero-padded
 * field, DecodeIdentity uses it to split the identity block into serial and model, and SpacedHex
 * prints bytes apart.
 */
#include "config/config_decode.h"

#include "core/args.h"

namespace velk::cli {

std::string TextOrHex(const uint8_t* bytes, size_t count) {
    while (count > 0 && bytes[count - 1] == 0)
        --count;
    bool printable = true;
    for (size_t i = 0; i < count; ++i)
        printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
    if (printable) return std::string(reinterpret_cast<const char*>(bytes), count);
    return ToHex(bytes, count);
}

TerminalIdentity DecodeIdentity(const uint8_t (&block)[kIdentityBytes]) {
    TerminalIdentity id;
    id.serial = TextOrHex(block, kSerialBytes);
    size_t end = kSerialBytes;
    while (end < kIdentityBytes && block[end] != 0)
        ++end;
    // Text up to the first zero; anything else behind the serial number shows as hex.
    size_t last = kIdentityBytes;
    while (last > end && block[last - 1] == 0)
        --last;
    // Text is used only when nothing but zeros follows the first zero. For example, with
    // 'A','B',0,'C' behind the serial, last stops past 'C', so the model is the hex 41420043.
    id.model = last == end ? TextOrHex(block + kSerialBytes, end - kSerialBytes)
                           : ToHex(block + kSerialBytes, last - kSerialBytes);
    return id;
}

std::string SpacedHex(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? " " : "") + ToHex(bytes + i, 1);
    return text;
}

} // namespace velk::cli
