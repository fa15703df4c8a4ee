/*
 * Sets a bit for each line counter that differs between the two readings; only a difference is
 * tested, so two events between readings set one bit.
 */
#include "serial/line_events.h"

namespace velk {

LineEvents CompareLineCounters(const os::LineCounters& before, const os::LineCounters& after) {
    LineEvents e;
    if (after.bufOverrun != before.bufOverrun) e.errors |= CE_RXOVER;
    if (after.overrun != before.overrun) e.errors |= CE_OVERRUN;
    if (after.parity != before.parity) e.errors |= CE_RXPARITY;
    if (after.frame != before.frame) e.errors |= CE_FRAME;
    if (after.brk != before.brk) e.errors |= CE_BREAK;
    if (after.rng != before.rng) e.modem |= kModemRing;
    if (after.dcd != before.dcd) e.modem |= kModemCarrier;
    return e;
}

} // namespace velk
