// Stands in for a program the runtime starts (a regional backend, a product
// build): writes its arguments, environment and working folder as JSON,
// {"argv": [...], "env": [...], "cwd": "..."}, to
// the file named by QV_RECORD_TO, published whole so a waiting test never
// reads half of it. Exits 0, or 2 when it could not record.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/publish_file.h"

extern char **environ;

int main(int argc, char **argv) {
    const char *to = std::getenv("QV_RECORD_TO");
    if (!to || !*to) return 2;
    nlohmann::json record = {{"argv", nlohmann::json::array()}, {"env", nlohmann::json::array()}};
    for (int i = 0; i < argc; i++) record["argv"].push_back(argv[i]);
    for (char **e = environ; *e; e++) record["env"].push_back(*e);
    char cwd[4096];
    record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    const std::string text = record.dump();
    char why[256];
    if (!psx_publish_file(to, text.data(), text.size(), why, sizeof why)) {
        std::fprintf(stderr, "argv_recorder: %s\n", why);
        return 2;
    }
    return 0;
}
