// CD-ROM, disc and load commands.
#include "debugcmd/debug_handlers.h"

#include "cdrom/cdrom.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"

// The warm read routes: "enable" 0 or 1 switches them (other values leave
// them), then their state and counters.
void handle_warm_cd_route(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char stats[512];
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}
