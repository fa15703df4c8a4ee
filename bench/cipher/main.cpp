// velkcipherbench: the library's DES exports against OpenSSL's DES-ECB in the
// same run, on the same keys and data, for three workloads: one 8-byte block
// with its key schedule (a host enciphering one block), 64 bytes, and 1 MiB.
// Each side runs in alternating trials and keeps its best trial, so a busy
// machine slows both alike; the results are checked to be byte-identical.
// Prints the time per call of both and the ratio (OpenSSL time / ours).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "bare_options.h"
#include "velk100.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <openssl/des.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
    const char* name;
    size_t blocks;
    int callsPerTrial;
};

void OpenSslEncrypt(const uint8_t* key, uint8_t* data, size_t blocks) {
    DES_cblock k;
    std::memcpy(k, key, sizeof k);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    for (size_t i = 0; i < blocks; ++i) {
        auto* b = reinterpret_cast<DES_cblock*>(data + 8 * i);
        DES_ecb_encrypt(b, b, &ks, DES_ENCRYPT);
    }
}

void OursEncrypt(const uint8_t* key, uint8_t* data, size_t blocks) {
    Encrypt(key, data, static_cast<int32_t>(blocks));
}

// Best time per call over the trials, in nanoseconds. The key changes with
// every call, as it does for a host enciphering records under many keys.
template <class F> double BestNs(F&& encrypt, const Workload& w, std::vector<uint8_t>& data) {
    uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const auto t0 = Clock::now();
    for (int i = 0; i < w.callsPerTrial; ++i) {
        key[i & 7] = static_cast<uint8_t>(key[i & 7] + 0x35);
        encrypt(key, data.data(), w.blocks);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / w.callsPerTrial;
}

bool SameResults(const Workload& w) {
    std::vector<uint8_t> a(8 * w.blocks);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> b = a;
    const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    OursEncrypt(key, a.data(), w.blocks);
    OpenSslEncrypt(key, b.data(), w.blocks);
    return a == b;
}

} // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: velkcipherbench\n"
        "Compares the library's DES exports with OpenSSL's for one block with its key\n"
        "schedule, 64 bytes and 1 MiB. Build without sanitizers.\n";
    if (const int rc = velk::tools::CheckBareOptions(argc, argv, kUsage); rc >= 0) return rc;
    if (OpenVelk(0, 1) != 1) {
        std::fprintf(stderr, "velkcipherbench: OpenVelk failed\n");
        return 1;
    }
    const Workload workloads[] = {
        {"8 bytes with key schedule", 1, 200000},
        {"64 bytes with key schedule", 8, 50000},
        {"1 MiB", 131072, 3},
    };
    constexpr int kTrials = 9;
    bool identical = true;
    std::printf("%-28s %14s %14s %8s\n", "workload", "Velk100", "OpenSSL", "ratio");
    for (const Workload& w : workloads) {
        identical = identical && SameResults(w);
        std::vector<uint8_t> data(8 * w.blocks, 0x5A);
        double ours = 1e300;
        double theirs = 1e300;
        for (int t = 0; t < kTrials; ++t) {
            ours = std::min(ours, BestNs(OursEncrypt, w, data));
            theirs = std::min(theirs, BestNs(OpenSslEncrypt, w, data));
        }
        if (w.blocks * 8 >= (1u << 20)) {
            const double mb = static_cast<double>(w.blocks * 8) / 1e6;
            std::printf("%-28s %9.1f MB/s %9.1f MB/s %7.2fx\n", w.name, mb / (ours * 1e-9),
                        mb / (theirs * 1e-9), theirs / ours);
        } else {
            std::printf("%-28s %11.1f ns %11.1f ns %7.2fx\n", w.name, ours, theirs, theirs / ours);
        }
    }
    CloseVelk();
    std::printf("results byte-identical to OpenSSL: %s\n", identical ? "yes" : "NO");
    return identical ? 0 : 1;
}
