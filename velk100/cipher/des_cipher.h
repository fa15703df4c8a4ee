// CDesCipher: the session's cipher object. Single DES (FIPS 46) in electronic
// codebook mode over the host's own data, with and without the library's
// padding. Every call builds the key schedule from the key it is given; no
// key is kept in any other form. Pure code: no OS calls, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

class CDesCipher {
  public:
    static constexpr size_t kBlockBytes = 8;
    enum class Direction { Encrypt, Decrypt };

    // Builds the key schedule from 8 key bytes (their low bits are ignored).
    void SetKey(const uint8_t* key8, Direction direction);
    // Runs the current schedule over `blocks` consecutive 8-byte blocks in place.
    void CryptBlocks(uint8_t* buffer, size_t blocks) const;

    // The exports. Each returns 1 on success and 0, touching nothing, for a
    // null key or buffer, a count below 1, or a count whose byte size does not
    // fit the 32-bit count.
    int32_t Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
    int32_t Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks);
    // Pads `length` bytes to PaddedSize(length) and enciphers them; the buffer
    // must hold PaddedSize(length) bytes.
    int32_t yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length);
    // Deciphers blocks * 8 bytes; with a length output also checks the padding
    // and stores the data length (0 returned, length untouched, when unsound).
    int32_t yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks, int32_t* length);

  private:
    // Round keys in the order of use, two words per round.
    uint32_t m_Keys[32] = {};
};

// Size of `length` data bytes after padding: the next multiple of 8 above it.
constexpr size_t PaddedSize(size_t length) {
    return (length / CDesCipher::kBlockBytes + 1) * CDesCipher::kBlockBytes;
}

// Appends the padding behind `length` data bytes (length >= 1): 1 to 8 bytes,
// each the complement of the last data byte.
void AppendPadding(uint8_t* buffer, size_t length);

// Finds the data length of padded bytes: the run of equal bytes at the end
// is the padding, and the byte in front of it must be their complement.
// False when the padding is unsound (size 0, all bytes equal, a run longer
// than 8, or no complement in front of the run). Reads only data[0 .. size-1].
bool StripPadding(const uint8_t* data, size_t size, size_t& length);

} // namespace velk
