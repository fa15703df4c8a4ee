// Every terminal command export, made from the command table: the flat export
// runs on the default session, its VelkSession twin on a handle.
#include "api/checked.h"
#include "api/command_args.h"
#include "api/command_table.h"
#include "cards/card_issuing.h"
#include "cards/purse_cards.h"
#include "commands/card_commands.h"
#include "commands/finger_commands.h"
#include "commands/led_commands.h"
#include "management/list_commands.h"
#include "management/record_commands.h"

using namespace velk;
using namespace velk::api;

#define VELK_UNPAREN(...) __VA_ARGS__

#define VELK_FLAT_EXPORT(name, params, call)                                                       \
    VELK_API int32_t VELK_CALL name params {                                                       \
        return OnDefault([&](CDatagram& s) { return call; });                                      \
    }

extern "C" {
VELK_COMMANDS(VELK_FLAT_EXPORT)
}

#define VELK_HANDLE_EXPORT(name, params, call)                                                     \
    VELK_API int32_t VELK_CALL VelkSession##name(VelkSession* session, VELK_UNPAREN params) {      \
        return OnHandle(session, [&](CDatagram& s) { return call; });                              \
    }

extern "C" {
VELK_COMMANDS(VELK_HANDLE_EXPORT)
}
