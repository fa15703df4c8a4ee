/*
 * Turns on both serial session options, then reports each option's state as the library reads it
 * back, not as the set calls returned it.
 */
#include "fast_serial.h"

#include "velk100.h"

#include <cstdio>

bool SwitchOnFastSerial() {
    // The && skips the second option when the first is refused, and main then routes the replies
    // itself through its ReplyRouter.
    const bool ok = VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1) == 1 &&
                    VelkSetSessionOption(VELK_OPTION_FRAME_END_DELIVERY, 1) == 1;
    std::printf("Session options: reply assembly %s, frame-end delivery %s.\n"
                "  The library assembles every reply from the bytes it receives, and a reply\n"
                "  goes on at its last byte instead of after the read interval; this host\n"
                "  hands no frame to the session and only shows what it receives.\n"
                "  (reply_assembly and frame_end_delivery in the settings file do the same.)\n",
                VelkGetSessionOption(VELK_OPTION_REPLY_ASSEMBLY) == 1 ? "on" : "OFF",
                VelkGetSessionOption(VELK_OPTION_FRAME_END_DELIVERY) == 1 ? "on" : "OFF");
    return ok;
}
