// The argument builders of the configuration rows of the command table.
#pragma once

#include "management/config_commands.h"
#include "session/datagram.h"

#include <cstdint>

namespace velk::api {

// Designated initializers set only the named fields, and every other field of ConfigArgs is
// initialized as if from an empty brace list.
inline mgmt::ConfigArgs Value(int32_t v) {
    return {.value1 = v};
}
inline mgmt::ConfigArgs Values(int32_t v1, int32_t v2) {
    return {.value1 = v1, .value2 = v2};
}
inline mgmt::ConfigArgs Block(const void* p) {
    return {.block1 = p};
}
inline mgmt::ConfigArgs Blocks(const void* p1, const void* p2) {
    return {.block1 = p1, .block2 = p2};
}
inline mgmt::ConfigArgs Out(uint8_t* out) {
    return {.out = out};
}
// Config adds only the default to mgmt::RunConfig: a row that takes no arguments, such as
// InitTerminal, passes none.
inline int32_t Config(CDatagram& s, mgmt::Config which, int32_t addr,
                      const mgmt::ConfigArgs& args = {}) {
    return mgmt::RunConfig(s, which, addr, args);
}

} // namespace velk::api
