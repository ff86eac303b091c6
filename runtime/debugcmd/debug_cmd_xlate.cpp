// The text translator's command.
#include "debugcmd/debug_handlers.h"

#include <cstdlib>
#include <cstring>

#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "xlate/text_xlate_diag.h"

// The translator's JSON text for the "sub" query (statistics by default),
// in a 1 MiB text; a report that does not fit is refused rather than sent
// cut.
void handle_xlate(int id, const char *line) {
    char sub[32];
    if (!json_get_str(line, "sub", sub, sizeof sub)) std::strcpy(sub, "stats");
    const int size = 1 << 20;
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) return debug_server_send_error(id, "alloc failed");
    const int n = text_xlate_debug_json(sub, text, size);
    if (n >= size)
        debug_server_send_error(id, "report too large");
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, n > 0 ? text : "null");
    std::free(text);
}
