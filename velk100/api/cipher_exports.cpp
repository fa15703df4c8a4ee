// Exports of the DES functions: each needs an open session and forwards to
// its cipher object.
#include "api/checked.h"
#include "cipher/des_cipher.h"

using namespace velk;
using namespace velk::api;

namespace {

// The cipher's part of a session: made at its first use.
struct CipherPart : SessionPart {
    CDesCipher cipher;
};

CDesCipher& CipherOf(CDatagram& s) {
    return s.PartOf<CipherPart>(PartId::Cipher, [] { return std::make_unique<CipherPart>(); })
        .cipher;
}

} // namespace

extern "C" {

VELK_API int32_t Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    return OnDefaultOr(0, [&](CDatagram& s) { return CipherOf(s).Encrypt(key8, buffer, blocks); });
}

VELK_API int32_t Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    return OnDefaultOr(0, [&](CDatagram& s) { return CipherOf(s).Decrypt(key8, buffer, blocks); });
}

VELK_API int32_t yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length) {
    return OnDefaultOr(0, [&](CDatagram& s) { return CipherOf(s).yEncrypt(key8, buffer, length); });
}

VELK_API int32_t yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks, int32_t* length) {
    return OnDefaultOr(
        0, [&](CDatagram& s) { return CipherOf(s).yDecrypt(key8, buffer, blocks, length); });
}

} // extern "C"
