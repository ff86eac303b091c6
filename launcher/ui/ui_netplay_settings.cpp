// The network settings file of the netplay views: the lobby server URL,
// the remembered advertised address and the UDP port, as "key=value"
// lines. It lives under the per-user configuration folder and is
// published whole (temporary file and rename), so a failed write keeps the
// old file; a failure is said in the netplay status line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_netplay.h"
#include "runtime/platform/publish_file.h"

namespace ui {

namespace {

using launcher_util::put;

// The file's place: the per-user folder joined with the relative path;
// empty when there is no per-user folder.
std::string settings_path() {
    const char *dir = launcher_user_config_dir();
    if (!dir || !*dir) return {};
    return std::string(dir) + "/" + kNpNetworkSettingsPath;
}

// A value taken into a field only when it is not empty and fits whole: a
// cut URL or address would point somewhere else.
template <size_t N> void take(char (&field)[N], const char *key, const char *value, const std::string &path) {
    if (!*value) return;
    if (std::strlen(value) >= N) {
        std::fprintf(stderr, "[rui] %s: the value of %s is longer than %zu bytes; it is ignored\n", path.c_str(), key,
                     N - 1);
        return;
    }
    put(field, value);
}

// The value as one line: a line break inside would start a new key.
std::string one_line(const char *value) {
    const size_t n = std::strcspn(value, "\r\n");
    return std::string(value, n);
}

} // namespace

void np_load_network_settings(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    const std::string path = settings_path();
    if (std::FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        // At most 319 characters a read: a longer line comes in pieces, each
        // parsed as a line of its own.
        char line[320];
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\n")] = '\0';
            line[std::strcspn(line, "\r")] = '\0';
            char *eq = std::strchr(line, '=');
            if (!eq) continue;
            *eq = '\0';
            const char *value = eq + 1;
            if (std::strcmp(line, "lobby_url") == 0) {
                take(m->lobby_server, line, value, path);
            } else if (std::strcmp(line, "preferred_ip") == 0) {
                take(m->host_ip, line, value, path);
                take(m->preferred_ip, line, value, path);
            } else if (std::strcmp(line, "preferred_port") == 0) {
                take(m->net_port_text, line, value, path);
            }
        }
        std::fclose(f);
    }
    if (np->set_lobby_url && m->lobby_server[0]) np->set_lobby_url(np->user, m->lobby_server);
    if (np->set_relay_via_ice_pref) np->set_relay_via_ice_pref(np->user, 1);
    if (np->set_relay_host_pref) np->set_relay_host_pref(np->user, 1);
    np_refresh_host_ip(m);
}

void np_save_network_settings(LauncherModel *m) {
    if (!np_table(m)) return;
    const std::string path = settings_path();
    if (path.empty()) {
        put(m->netplay_status, "Could not save network settings: no per-user folder (HOME is not set).");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // "Unavailable" stands for no address at all: it is not remembered.
    const char *ip = m->preferred_ip[0] ? m->preferred_ip : m->host_ip;
    if (std::strcmp(ip, "Unavailable") == 0) ip = "";
    const std::string text = "lobby_url=" + one_line(m->lobby_server) + "\npreferred_ip=" + one_line(ip) +
                             "\npreferred_port=" + one_line(m->net_port_text) + "\n";
    char err[256] = "";
    if (!psx_publish_file(path.c_str(), text.data(), text.size(), err, sizeof err)) {
        char line[sizeof m->netplay_status + 512];
        std::snprintf(line, sizeof line, "Could not save network settings (%s): %s", path.c_str(),
                      err[0] ? err : "write failed");
        put(m->netplay_status, line);
        std::fprintf(stderr, "[rui] could not save the network settings %s: %s\n", path.c_str(), err);
    }
}

} // namespace ui
