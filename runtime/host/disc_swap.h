// The disc-swap hook: when the disc tray has put another disc of the
// roster in the drive, the host remembers it for the session and in
// settings.toml [disc], so the next start offers the same disc, and shows
// a short note. Registered by the session set-up; called by the tray on the
// main thread inside the per-frame host work.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvalenV4 {

struct DiscSwapContext {
    int disc = 1; // 1-based
    std::string path_text;
    std::filesystem::path path;
    std::filesystem::path settings_file; // the executable's folder / "settings.toml"
};

// The hook the tray calls (ctx is a DiscSwapContext).
void disc_swap_hook(void *ctx, int disc, const char *path);

// The session's context, registered with the tray with its settings file.
DiscSwapContext &disc_swap_session_context();
void disc_swap_install(const std::filesystem::path &settings_file, int disc, const std::string &path);

} // namespace QuorvalenV4
