// The session options: reply assembly and frame-end delivery (serial
// sessions, kept by the serial link), no fixed pauses (every session). Taken
// from the settings file when the session opens, changed at run time with
// VelkSetSessionOption.
#include "session/datagram.h"
#include "velk100.h"

namespace velk {

static_assert(kOptionReplyAssembly == VELK_OPTION_REPLY_ASSEMBLY &&
              kOptionFrameEndDelivery == VELK_OPTION_FRAME_END_DELIVERY &&
              kOptionNoFixedPauses == VELK_OPTION_NO_FIXED_PAUSES);

void CDatagram::ApplySettingsOptions() {
    SetOption(kOptionNoFixedPauses, m_Settings.On(Setting::NoFixedPauses) ? 1 : 0);
    if (m_pLink->Serial() == nullptr) return;
    SetOption(kOptionReplyAssembly, m_Settings.On(Setting::ReplyAssembly) ? 1 : 0);
    SetOption(kOptionFrameEndDelivery, m_Settings.On(Setting::FrameEndDelivery) ? 1 : 0);
}

int32_t CDatagram::SetOption(int32_t option, int32_t value) {
    if (!OnOwnerThread() || (value != 0 && value != 1)) return 0;
    const bool on = value == 1;
    SerialLine* serial = m_pLink->Serial();
    if (option == kOptionNoFixedPauses) {
        m_bNoFixedPauses = on;
        if (serial != nullptr) serial->SetNoFixedPauses(on);
        return 1;
    }
    return serial != nullptr ? serial->SetOption(option, on) : 0;
}

int32_t CDatagram::GetOption(int32_t option) const {
    if (!OnOwnerThread()) return -1;
    if (option == kOptionNoFixedPauses) return m_bNoFixedPauses ? 1 : 0;
    const SerialLine* serial = m_pLink->Serial();
    return serial != nullptr ? serial->GetOption(option) : -1;
}

} // namespace velk
