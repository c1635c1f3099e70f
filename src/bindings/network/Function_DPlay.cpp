// The mplay_* built-ins of the old multiplayer layer. The layer is inactive
// here: every call answers as if there were no connection, session, player
// or message, so that games naming them still run.
#include "bindings/network/Function_Networking.h"

#include "base/String.h"
#include "script/Code_Function.h"

namespace {

void Text(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text)); }

QM_BUILTIN(F_MplayZero) { CValue::SetReal(result, 0.0); }
QM_BUILTIN(F_MplayEmptyText) { Text(result, ""); }
QM_BUILTIN(F_MplayMessageName) { Text(result, "(unknown)"); }

const BuiltinEntry kDPlay[] = {
    {"mplay_init_ipx", F_MplayZero, 0},
    {"mplay_init_tcpip", F_MplayZero, 1},
    {"mplay_init_modem", F_MplayZero, 2},
    {"mplay_init_serial", F_MplayZero, 5},
    {"mplay_connect_status", F_MplayZero, 0},
    {"mplay_end", F_MplayZero, 0},
    {"mplay_session_mode", F_MplayZero, 1},  // no session for a mode to apply to
    {"mplay_session_create", F_MplayZero, 3},
    {"mplay_session_find", F_MplayZero, 0},
    {"mplay_session_name", F_MplayEmptyText, 1},
    {"mplay_session_join", F_MplayZero, 2},
    {"mplay_session_status", F_MplayZero, 0},
    {"mplay_session_end", F_MplayZero, 0},
    {"mplay_player_find", F_MplayZero, 0},
    {"mplay_player_name", F_MplayEmptyText, 1},
    {"mplay_player_id", F_MplayZero, 1},
    {"mplay_data_write", F_MplayZero, 2},
    {"mplay_data_read", F_MplayZero, 1},
    {"mplay_data_mode", F_MplayZero, 1},
    {"mplay_message_send", F_MplayZero, 3},
    {"mplay_message_send_guaranteed", F_MplayZero, 3},
    {"mplay_message_receive", F_MplayZero, 1},
    {"mplay_message_id", F_MplayZero, 0},
    {"mplay_message_value", F_MplayZero, 0},
    {"mplay_message_player", F_MplayZero, 0},
    {"mplay_message_name", F_MplayMessageName, 0},
    {"mplay_message_count", F_MplayZero, 1},
    {"mplay_message_clear", F_MplayZero, 1},
    {"mplay_ipaddress", F_MplayEmptyText, 0},
};

}  // namespace

void Function_DPlay_Init() {
    for (const BuiltinEntry& e : kDPlay) Code_Function_Add(e.name, e.handler, e.argCount);
}
