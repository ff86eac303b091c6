// The host's command line: the input split at NUL bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "netplay/netplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args = {"tovalin"};
    std::string cur;
    // The cap of 64 counts the program name, and bytes after it is reached are dropped. Empty
    // arguments are kept: "a", NUL, NUL, "b" gives "a", "" and "b".
    for (size_t i = 0; i < size && args.size() < 64; i++) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty()) args.push_back(cur);
    std::vector<char *> argv;
    // These pointers lead into the strings of args, so args must not change from here on.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    PsxNetplayConfig net;
    psx_netplay_config_defaults(&net);
    QuorvalenV4::parse_command_line(static_cast<int>(args.size()), argv.data(), &net);
    return 0;
}
