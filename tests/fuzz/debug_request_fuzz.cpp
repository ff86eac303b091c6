// A debug server request line as a client sends it: the line readers walk
// it for keys, and the escaper copies it back into replies of any size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/debug_fields.h"
#include "diag/json_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    const char *l = line.c_str();
    char name[64], small[7], out[300];
    size_t needed = 0;
    debug_line_is_request(l);
    debug_line_command(l, name, sizeof name);
    json_get_int(l, "id", 0);
    json_get_str_n(l, "cmd", small, sizeof small, &needed);
    json_get_str_n(l, "path", out, sizeof out, &needed);
    json_escape_string(small, sizeof small, l);
    json_escape_string(out, sizeof out, l);
    return 0;
}
