/* The launcher's view of the mods (the RecompLauncherCModProvider table of
 * mods/mod_launcher_records.h, handed out by mod_runtime_launcher_provider)
 * and the selection changes of the launcher and the in-game menu. Every
 * change edits the selection only, writes state.toml at once and rebuilds
 * the plan the launcher's diagnostics come from; the running game sees a
 * change only through the next commit (or a live option). */
#ifndef PSX_MOD_PROVIDER_H
#define PSX_MOD_PROVIDER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The in-game menu's changes: 1 done, 0 with the reason in the runtime's
 * last error. */
int psx_mod_feature_enable(const char *package_id, const char *feature_id, int enabled);
int psx_mod_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                               const char *value);
/* Writes state.toml; 0 (with a line on stderr) when it cannot. */
int psx_mod_save_selection(void);

#ifdef __cplusplus
}

#include <string>

namespace QuorvalenV4 {
/* Cuts text to fit capacity bytes with its NUL, never inside a UTF-8
 * sequence; the buffer always ends in a NUL. */
void mod_copy_text(char *dst, size_t capacity, const std::string &text);
} // namespace QuorvalenV4
#endif

#endif
