/* The mod runtime's side of the launcher's mods view: the records it
 * fills and the function table it hands the launcher (through the host's
 * game information, launcher/recomp_launcher.h). Fixed-size records with
 * inline NUL-terminated UTF-8 texts, zeroed before they are filled.
 * Plain C99. */
#ifndef PSX_MOD_LAUNCHER_RECORDS_H
#define PSX_MOD_LAUNCHER_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
} RecompLauncherCModAuthorLink;

typedef struct RecompLauncherCModPackage {
    char id[96];
    char version[32]; /* the selected version */
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char warning[256];
    int32_t has_enabled_feature;
    int32_t option_count; /* package-level and per-feature options alike */
    int32_t removable;
    int32_t has_warning;
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} RecompLauncherCModVersion;

typedef struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
} RecompLauncherCModOption;

typedef struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
} RecompLauncherCModChoice;

typedef struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256]; /* the first diagnostic naming the feature */
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t reserved;
    int32_t hidden;
    int32_t channel; /* 0 stable, 1 experimental, 2 developer */
    int32_t quick;
    int32_t vsync_forced_off;
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ready;
    char format[64];
} RecompLauncherCModResource;

typedef struct RecompLauncherCModDiagnostic {
    int32_t severity; /* always 2 */
    char code[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
} RecompLauncherCModDiagnostic;

/* The progress report a commit with progress calls: a fraction in 0..1
 * (anything else: unknown) and a line of text; 0 asks the commit to stop. */
typedef int (*RecompLauncherModReportFn)(void *report_user, float fraction, const char *text);

/* The mod runtime's function table for the launcher's mods view: 35
 * pointer-sized entries in this fixed order. Every function takes user
 * first; change and query functions answer 1 or 0. */
typedef struct RecompLauncherCModProvider {
    void *user;
    int (*package_count)(void *user);
    int (*package_get)(void *user, int index, RecompLauncherCModPackage *out);
    int (*option_get)(void *user, const char *package_id, int index, RecompLauncherCModOption *out);
    int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                      RecompLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*version_get)(void *user, const char *package_id, int index, RecompLauncherCModVersion *out);
    int (*install)(void *user, const char *archive_path);
    int (*remove)(void *user, const char *package_id, const char *version);
    int (*enable)(void *user, const char *package_id, int enabled);
    int (*select)(void *user, const char *package_id, const char *version);
    int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
    int (*commit)(void *user, const char *media_path);
    const char *(*error)(void *user);
    int (*feature_count)(void *user);
    int (*feature_get)(void *user, int index, RecompLauncherCModFeature *out);
    int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                              RecompLauncherCModOption *out);
    int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              int index, RecompLauncherCModChoice *out);
    int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              const char *value);
    int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
    int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                          RecompLauncherCModDiagnostic *out);
    const char *package_extension;    /* null: ".zuvura" */
    const char *package_filter_label; /* null: the launcher's own label */
    int (*commit_netplay)(void *user, const char *media_path);
    int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                                RecompLauncherCModResource *out);
    int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                     const char *resource_id, const char *path);
    void *reserved_a;
    void *reserved_b;
    int32_t hide_hidden_features; /* shares one entry with the next */
    int32_t supports_preparation;
    int (*prepare)(void *user, const char *media_path);
    uint64_t (*revision)(void *user);
    int (*feature_set_quick)(void *user, const char *package_id, const char *feature_id, int visible);
    int (*commit_with_progress)(void *user, const char *media_path, RecompLauncherModReportFn report,
                                void *report_user);
} RecompLauncherCModProvider;

#ifdef __cplusplus
}
#endif

#endif
