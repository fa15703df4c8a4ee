// Exports of the DES functions: each needs an open session and forwards to
// its cipher object.
#include "cipher/des_cipher.h"
#include "session/datagram.h"
#include "session/session_gate.h"
#include "velk100.h"

namespace {
// Looks up the caller's session; a null result makes every export return 0 without touching the
// buffer.
velk::CDesCipher* Cipher() {
    velk::CDatagram* session = velk::SessionOfCaller();
    return session != nullptr ? session->m_pCipher : nullptr;
}
} // namespace

extern "C" {

// Returns 0 when no session is open, and otherwise the cipher's own result.
VELK_API int32_t Encrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    velk::CDesCipher* c = Cipher();
    return c ? c->Encrypt(key8, buffer, blocks) : 0;
}

VELK_API int32_t Decrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks) {
    velk::CDesCipher* c = Cipher();
    return c ? c->Decrypt(key8, buffer, blocks) : 0;
}

VELK_API int32_t yEncrypt(const uint8_t* key8, uint8_t* buffer, int32_t length) {
    velk::CDesCipher* c = Cipher();
    return c ? c->yEncrypt(key8, buffer, length) : 0;
}

// The length pointer is passed to the cipher, which fills it with the unpadded size when
// decryption succeeds.
VELK_API int32_t yDecrypt(const uint8_t* key8, uint8_t* buffer, int32_t blocks, int32_t* length) {
    velk::CDesCipher* c = Cipher();
    return c ? c->yDecrypt(key8, buffer, blocks, length) : 0;
}

} // extern "C"
