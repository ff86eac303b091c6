// The session's resolved settings, row by row of the settings' field
// table: each value as settings.toml would write it and the layer it came
// from. Read only; the record is the one start-up and the launcher
// resolved for this run.
#include "debugcmd/debug_handlers.h"

#include <string>

#include "config/settings_fields.h"
#include "diag/debug_server.h"
#include "diag/json_quote.h"
#include "host/session_apply.h"

using namespace QuorvalenV4;

void handle_settings(int id, const char *) {
    const HostRuntimeConfig &cfg = host_runtime_config();
    std::string s = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"settings\":{";
    bool first = true;
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++) {
            if (!first) s += ',';
            first = false;
            // The row's name, "[p]" after it for the players after the
            // first (the origins' own naming).
            const std::string name = p == 0 ? std::string(f.name) : std::string(f.name) + "[" + std::to_string(p) + "]";
            json_append_quoted(s, name.c_str());
            s += ":{\"value\":";
            json_append_quoted(s, field_text(f, cfg.settings, p).c_str());
            s += ",\"present\":";
            s += field_present(f, cfg.settings, p) ? "true" : "false";
            s += ",\"origin\":";
            json_append_quoted(s, setting_origin_name(cfg.origins.of(f, p)));
            s += '}';
        }
    s += "}}";
    debug_server_send_line(s.c_str());
}
