// yDecrypt's padding check on any deciphered bytes, and the round trip
// yEncrypt then yDecrypt on any data.
#include "cipher/des_cipher.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// The first 8 bytes are the key, and the rest is the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t* key = data;
    data += 8;
    size -= 8;
    velk::CDesCipher cipher;

    // Only whole 8-byte blocks are deciphered, and a success must report a length from 0 to blocks
    // * 8.
    const size_t blocks = size / 8;
    std::vector<uint8_t> buffer(data, data + blocks * 8);
    int32_t length = -1;
    if (blocks > 0 &&
        cipher.yDecrypt(key, buffer.data(), static_cast<int32_t>(blocks), &length) == 1 &&
        (length < 0 || static_cast<size_t>(length) > blocks * 8))
        std::abort();

    std::vector<uint8_t> padded(velk::PaddedSize(size));
    if (size > 0) std::memcpy(padded.data(), data, size);
    // If yEncrypt refuses, the run ends quietly; otherwise the round trip must return exactly size
    // bytes, equal to the input.
    if (cipher.yEncrypt(key, padded.data(), static_cast<int32_t>(size)) != 1) return 0;
    length = -1;
    if (cipher.yDecrypt(key, padded.data(), static_cast<int32_t>(padded.size() / 8), &length) !=
            1 ||
        static_cast<size_t>(length) != size ||
        (size > 0 && std::memcmp(padded.data(), data, size) != 0))
        std::abort();
    return 0;
}
