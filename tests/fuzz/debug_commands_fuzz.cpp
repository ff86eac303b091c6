// A debug server request line through the real command table, as the
// server hands it over before a machine is running: every handler parses
// its arguments from any line. Replies go nowhere (no client), and client
// file names resolve inside the scratch folder. The commands that end the
// process or start programs are left out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "debugcmd/debug_commands.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        debug_client_path_set_folder(qvfuzz::scratch_dir().c_str());
        return true;
    }();
    (void)ready;
    const std::string line(reinterpret_cast<const char *>(data), size);
    if (line.find('\0') != std::string::npos) return 0;
    char name[64];
    if (debug_line_command(line.c_str(), name, sizeof name)) {
        static const char *const kLeftOut[] = {"quit", "autocompile_run", "overlay_rescan"};
        for (const char *n : kLeftOut)
            if (std::strcmp(name, n) == 0) return 0;
    }
    debug_command_run(line.c_str());
    return 0;
}
