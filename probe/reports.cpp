/*
 * Picks the inquiry result and the connection handle out of one received frame. It compares the
 * data bytes after the 5-byte header with two fixed prefixes. The prefixes begin with different
 * bytes, so at most one report is found in a frame.
 */
#include "reports.h"

#include "hexconv.h"
#include "textutil.h"

#include <algorithm>
#include <cstring>

namespace probe {

namespace {

constexpr char kInquiryPrefix[] = "\r\n+INQRESU:";
constexpr char kConnPrefix[] = "+CONN:";

bool StartsWith(std::span<const uint8_t> data, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return data.size() >= n && std::memcmp(data.data(), prefix, n) == 0;
}

QString Latin1(std::span<const uint8_t> bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
}

} // namespace

RecvReports ParseRecvReports(std::span<const uint8_t> frame) {
    RecvReports reports;
    if (frame.size() <= 5) return reports;
    const std::span<const uint8_t> data = frame.subspan(5);

    if (StartsWith(data, kInquiryPrefix)) {
        const auto s = data.subspan(std::strlen(kInquiryPrefix));
        InquiryReport inquiry;
        // Splits at the first comma only: "\r\n+INQRESU:001122334455,My,Phone" gives address
        // "001122334455" and name "My,Phone". Both are trimmed, so a line end after the name is
        // dropped.
        const auto comma = std::find(s.begin(), s.end(), uint8_t{','});
        if (comma != s.end()) {
            const size_t at = static_cast<size_t>(comma - s.begin());
            inquiry.hasComma = true;
            inquiry.address = TrimControl(Latin1(s.first(at)));
            inquiry.name = TrimControl(Latin1(s.subspan(at + 1)));
        }
        // Set even without a comma, so the caller still learns that an inquiry result arrived.
        reports.inquiry = inquiry;
    }

    if (StartsWith(data, kConnPrefix)) {
        const auto rest = data.subspan(std::strlen(kConnPrefix));
        // A comma anywhere after the prefix is enough, and the handle itself is read from fixed
        // positions.
        if (std::find(rest.begin(), rest.end(), uint8_t{','}) != rest.end()) {
            // Data bytes 7 and 8; positions past the received data read as 0.
            const uint8_t handle[2] = {data.size() > 7 ? data[7] : uint8_t{0},
                                       data.size() > 8 ? data[8] : uint8_t{0}};
            // Example: data "+CONN:" followed by 00 12 34 and a comma gives the handle "1234".
            reports.handle = QString::fromStdString(BytesToHexStr(handle));
        }
    }
    return reports;
}

} // namespace probe
