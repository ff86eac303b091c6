/* Option values of the committed mod plan as compiled-in plugins read
 * them, the live changes the in-game menu makes while the game runs (told
 * to the feature's plugins, kept only when one accepts), the paths a
 * feature's resources resolved to, the feature's HD texture pack, the note
 * that a mod forced vsync off, and the per-package feature lists of a
 * netplay mod plan. Main thread only; nothing here is locked. */
#ifndef PSX_MOD_OPTIONS_H
#define PSX_MOD_OPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a non-empty value fitting dst (with its NUL) was copied; else 0
 * and dst empty. A value is never cut. */
int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *dst,
                         unsigned dst_len);
/* The same for the package and feature of the plugin whose code runs now. */
int psx_mod_current_option_value(const char *option_id, char *dst, int dst_len);
/* The plugin's function told of live changes: (option id, new value) ->
 * non-zero when it applied the change. 1 registered (a later one replaces
 * it), 0 for an empty id or a null callback. */
typedef int (*psx_mod_option_changed_fn)(const char *option_id, const char *value);
int psx_mod_register_option_changed_plugin(const char *plugin_id, psx_mod_option_changed_fn callback);
/* 1 when a plugin of the feature in the committed plan takes live changes. */
int psx_mod_option_live_capable(const char *package_id, const char *feature_id);
/* 1 when every plugin of the feature in the committed plan is host-only. */
int psx_mod_option_live_host_only(const char *package_id, const char *feature_id);
/* 1 accepted (the value wins over the plan's until the next plan), 0 not
 * accepted (nothing changed), -1 refused during netplay. */
int psx_mod_set_option_live(const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
/* The current plugin's feature resource path, copied whole; 1 or 0. */
int psx_mod_current_resource_path(const char *resource_id, char *out, unsigned out_len);
/* Configures the HD texture pack of the current plugin's feature resource;
 * 1 when configured. */
int psx_mod_set_hd_texture_pack(const char *resource_id, int replacements, int dumping);
/* The current plugin turned vsync off (said once per feature). */
void mod_runtime_note_vsync_forced_off(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace QuorvalenV4 {
class ModPackageManager;
/* Every feature of the committed plan with a plugin that takes live
 * changes, each as "package id\nfeature id". */
std::vector<std::string> mod_live_capable_features();
/* Every feature of the committed plan whose plugins are all host-only
 * (psx_mod_option_live_host_only), in the same form. */
std::vector<std::string> mod_host_only_features();
/* Whether a netplay session runs (tests replace it). */
extern int (*g_mod_options_netplay_active)(void);
/* Every live override dropped: reads answer the committed values again. */
void reset_live_option_overrides();
/* Whether "package/feature" forced vsync off during this run. */
bool mod_vsync_forced_off(const std::string &package_id, const std::string &feature_id);
/* A token of a netplay feature list split at its first '='. */
void feat_token_split(const std::string &token, std::string *name, std::string *options);
/* 1 when a token of the comma-separated list names the feature. */
int feat_csv_wants(const std::string &list, const std::string &feature_id);
/* Applies the option settings of the first token naming the feature that
 * has any; 1, or 0 with the reason in error when given. */
int feat_csv_apply_options(ModPackageManager &manager, const std::string &package_id, const std::string &feature_id,
                           const std::string &list, std::string *error);
} // namespace QuorvalenV4
#endif

#endif
