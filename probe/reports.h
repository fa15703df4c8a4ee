// Recognises the two device reports that the console copies into the send
// panel: an inquiry result ("\r\n+INQRESU:address,name") and a connection
// report ("+CONN:" with a 2-byte handle in the 2nd and 3rd bytes after it).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace probe {

struct InquiryReport {
    bool hasComma = false; // without a comma no address or name is taken
    QString address;       // trimmed
    QString name;          // trimmed
};

struct RecvReports {
    std::optional<InquiryReport> inquiry;
    std::optional<QString> handle; // four hex digits, high byte first
};

// Looks at the data of one received frame (everything from byte 5).
// Frames of 5 bytes or fewer carry no report.
RecvReports ParseRecvReports(std::span<const uint8_t> frame);

} // namespace probe
