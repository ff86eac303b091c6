// The netplay network settings file in the per-user folder: any bytes give
// fields that fit their buffers whole (or are left as they were).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_netplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool home = [] { return ::setenv("XDG_CONFIG_HOME", qvfuzz::scratch_dir().c_str(), 1) == 0; }();
    (void)home;
    qvfuzz::write_scratch(std::string("quorvalen/") + ui::kNpNetworkSettingsPath, data, size);
    static RecompLauncherCNetplayCallbacks np{};
    static LauncherModel m{};
    m = LauncherModel{};
    m.netplay_available = 1;
    m.netplay_callbacks = &np;
    ui::np_load_network_settings(&m);
    auto ended = [](const char *field, size_t cap) { return std::memchr(field, '\0', cap) != nullptr; };
    if (!ended(m.lobby_server, sizeof m.lobby_server) || !ended(m.host_ip, sizeof m.host_ip) ||
        !ended(m.preferred_ip, sizeof m.preferred_ip) || !ended(m.net_port_text, sizeof m.net_port_text))
        std::abort();
    return 0;
}
