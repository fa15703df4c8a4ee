// Exports of the host frame helpers: they need an open session only as a gate.
// Each also tells the server-mode message registry which message the calling
// thread reads, so that its SendRealTimeResponse answers that message.
#include "frames/host_frame.h"
#include "server/message_registry.h"
#include "session/datagram.h"
#include "velk100.h"

extern "C" {

VELK_API int32_t GetData(const uint8_t* frame, int32_t count, uint8_t* dest, int32_t want) {
    if (!velk::SessionOpen()) return VELK_NOT_OPEN;
    velk::net::NoteRead(frame);
    return velk::proto::FrameGetData(frame, count, dest, want);
}

VELK_API int32_t GetRealTimeRecord(const uint8_t* frame, int32_t count, uint8_t* dest,
                                   int32_t* records) {
    if (!velk::SessionOpen()) return VELK_NOT_OPEN;
    velk::net::NoteRead(frame);
    return velk::proto::FrameGetRealTimeRecord(frame, count, dest, records);
}

VELK_API int32_t PackResponseByte(uint8_t* frame, int32_t* size, const uint8_t* payload,
                                  int32_t n) {
    if (!velk::SessionOpen()) return VELK_NOT_OPEN;
    velk::net::NoteBuild(frame);
    return velk::proto::FramePackResponse(frame, size, payload, n);
}

} // extern "C"
