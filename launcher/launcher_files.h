/* The launcher's files and the pure rules around them: the window-size
 * file launcher-window.ini, the hand-off record of a negotiated match with
 * its ".status" reply, the extension check of the file pickers, the size
 * check of images before they are decoded, and the fitting of the window
 * to the usable screen. No window and no GL; called by the launcher entry
 * and the platform layer. */
#ifndef PSX_LAUNCHER_FILES_H
#define PSX_LAUNCHER_FILES_H

#include <stddef.h>

#include "launcher/recomp_launcher.h"

#ifdef __cplusplus
#include <string>
#include <vector>

/* The folder part of a configuration path, up to and including its last
 * '/' or '\\'; "" when it has none (the working directory). */
std::string launcher_config_dir(const char *config_path);
/* The window-size file beside the configuration path; "" when there is no
 * such path or the folder is too long for the file's name. */
std::string launcher_window_file_path(const char *config_path);
/* The size the file names, or the default 1100 x 880 when it is missing or
 * either key is not a valid dimension. */
void launcher_window_file_read(const std::string &path, int *logical_width, int *logical_height);
/* Publishes the file when both sizes are valid dimensions: 1 when it was
 * written. */
int launcher_window_file_write(const std::string &path, int logical_width, int logical_height);

/* The folder a setup file (bios.cfg, disc.cfg, the media file) is read
 * from. The launcher keeps these files in the per-user folder when the
 * program's folder cannot be written, so that folder is looked at first
 * then; otherwise folder ("" is the working directory), and the per-user
 * folder only when folder holds no such file. */
std::string launcher_sidecar_folder(const std::string &folder, const std::string &program_dir, const char *name);
/* The first line of that file, resolved against its folder when relative;
 * "" when the file is missing, unreadable or its first line empty. The one
 * reader of the setup files for the launcher and the host. */
std::string launcher_sidecar_read(const std::string &folder, const std::string &program_dir, const char *name);
/* The same over folders in order ("" the working directory), the last the
 * program's (where the per-user folder may stand in): the first file that
 * opens answers, whether or not what it names exists. */
std::string launcher_sidecar_read(const std::vector<std::string> &folders, const std::string &program_dir,
                                  const char *name);

/* The reply to a hand-off record: {"ok":true} or the refusal with its
 * reason escaped, each ending in a line feed. */
std::string launcher_handoff_status_text(bool accepted, const char *why);

extern "C" {
#endif

enum { LAUNCHER_DEFAULT_WIDTH = 1100, LAUNCHER_DEFAULT_HEIGHT = 880 };
enum { LAUNCHER_HANDOFF_MAX = 4194304 };

/* A window dimension from the text after "logical_width=": a decimal from
 * 200 to 16384 followed only by blanks, CR and LF; 0 for anything else. */
int launcher_window_dimension(const char *text);

/* Settles the match named by the hand-off variable: reads the record whole
 * (1 byte to 4 MiB), hands it to the host's netplay table, writes the
 * ".status" reply and removes the variable. 0 when the match goes ahead
 * (its description copied into settings, initial_disc_path into out),
 * 1 when it was refused. */
int launcher_run_handoff(const char *record_path, RecompLauncherCSettings *settings,
                         const RecompLauncherCGameInfo *game_info, const char *initial_disc_path, char *out_path,
                         size_t out_path_size);

/* 1 when a chosen file matches the picker's patterns: a lone "*" or "*.*"
 * takes anything, "*.ext" its extension in any case; no patterns take
 * anything too. */
int launcher_picker_extension_ok(const char *path, const char *const *patterns, int pattern_count);

/* 1 when an image of width x height may be decoded: both sides at least 1,
 * at most 4096 x 4096 pixels in all, no side above max_texture_side (0:
 * no driver limit known). */
int launcher_image_size_ok(int width, int height, int max_texture_side);

/* The window's size before it is created: the requested logical size
 * scaled into the usable bounds less 64 in each direction, floored at
 * 820 x 600 where the space allows, each kept within the space. Bounds of
 * 0 mean none are known (the request stands). */
void launcher_fit_initial_size(int requested_w, int requested_h, int bounds_w, int bounds_h, int *out_w, int *out_h);

/* Copies text into a field only when it fits whole: 1 when copied; 0 with
 * the field unchanged. */
int launcher_copy_fitting(char *field, size_t field_size, const char *text);

#ifdef __cplusplus
}
#endif

#endif
