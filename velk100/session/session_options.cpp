// The session options: reply assembly and frame-end delivery (serial
// sessions), no fixed pauses (every session). Taken from the settings file
// when the session opens, changed at run time with VelkSetSessionOption.
#include "frames/frame_end.h"
#include "serial/comm.h"
#include "session/datagram.h"
#include "session/reply_assembly.h"
#include "velk100.h"

namespace velk {

namespace {
// The option numbers of the public header, also where it hides them.
constexpr int32_t kReplyAssembly = 1;
constexpr int32_t kFrameEndDelivery = 2;
constexpr int32_t kNoFixedPauses = 3;
#ifndef _WIN32
static_assert(kReplyAssembly == VELK_OPTION_REPLY_ASSEMBLY &&
              kFrameEndDelivery == VELK_OPTION_FRAME_END_DELIVERY &&
              kNoFixedPauses == VELK_OPTION_NO_FIXED_PAUSES);
#endif
} // namespace

void CDatagram::ApplySettingsOptions() {
    SetOption(kNoFixedPauses, m_Settings.On(Setting::NoFixedPauses) ? 1 : 0);
    if (m_nMode != 0) return;
    SetOption(kReplyAssembly, m_Settings.On(Setting::ReplyAssembly) ? 1 : 0);
    SetOption(kFrameEndDelivery, m_Settings.On(Setting::FrameEndDelivery) ? 1 : 0);
}

int32_t CDatagram::SetOption(int32_t option, int32_t value) {
    if (!OnOwnerThread() || (value != 0 && value != 1)) return 0;
    const bool on = value == 1;
    if (option == kNoFixedPauses) {
        m_bNoFixedPauses = on;
        if (m_pComm) m_pComm->SetNoFixedPauses(on);
        return 1;
    }
    if (m_nMode != 0) return 0;
    switch (option) {
    case kReplyAssembly:
        // Made on first use; switched off, it forgets what it found, as frames
        // the host posts from then on are its own again.
        if (on && !m_pReplyAssembly) m_pReplyAssembly = std::make_unique<ReplyAssembly>();
        if (on != m_bReplyAssembly && m_pReplyAssembly) m_pReplyAssembly->Reset();
        m_bReplyAssembly = on;
        return 1;
    case kFrameEndDelivery:
        m_bFrameEndDelivery = on;
        if (m_pComm) m_pComm->SetFrameEndTest(on ? &proto::EndsWithFrame : nullptr);
        return 1;
    default:
        return 0;
    }
}

int32_t CDatagram::GetOption(int32_t option) const {
    if (!OnOwnerThread()) return -1;
    if (option == kNoFixedPauses) return m_bNoFixedPauses ? 1 : 0;
    if (m_nMode != 0) return -1;
    switch (option) {
    case kReplyAssembly:
        return m_bReplyAssembly ? 1 : 0;
    case kFrameEndDelivery:
        return m_bFrameEndDelivery ? 1 : 0;
    default:
        return -1;
    }
}

} // namespace velk
