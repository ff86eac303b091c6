/* The launcher interface's shared pieces: asset paths beside the program,
 * the fonts and the ImGui style built from the theme for a display scale,
 * and the drawing widgets every screen uses (the glowing call to action,
 * the tracked section label, the backdrop, the transparent container, the
 * fitted image, the left-elided text), with the helpers this toolkit
 * version lacks (a container sized to its content, a delayed tooltip, a
 * link that opens only web addresses). Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_THEME_H
#define PSX_LAUNCHER_UI_THEME_H

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_gl.h"

namespace ui {

/* Theme colour roles and metric slots. */
enum ThemeColour {
    kBackground = 0,
    kBackgroundMid = 1,
    kPanel = 2,
    kCard = 3,
    kControl = 4,
    kControlHover = 5,
    kBorder = 6,
    kStrongAccent = 7,
    kCtaFill = 8,
    kCtaLabel = 9,
    kAccent = 10,
    kText = 11,
    kDimText = 12,
    kSuccess = 13,
    kWarning = 14,
    kFocus = 15,
    kScanline = 16
};
enum ThemeMetric {
    kSmallGap = 1,
    kGap = 2,
    kWindowPadding = 3,
    kFrameRounding = 4,
    kWindowRounding = 5,
    kFontSize = 7,
    kFocusRing = 10
};

/* The theme the screens draw with; null outside the frame loop (the
 * frame loop sets it for its run, test harnesses for theirs). */
const LauncherTheme *current_theme();
void set_current_theme(const LauncherTheme *t);

ImVec4 colour(const LauncherTheme *t, int role);
ImU32 colour_u32(const LauncherTheme *t, int role, float alpha_scale = 1.0f);

/* Backslashes become slashes; an absolute path ("/x", "\x", "C:/x") comes
 * back as it is, any other is taken below the program's folder (the
 * folder itself for null or ""). */
std::string asset(const char *path);
/* The folder asset() resolves against: SDL's base path, with slashes. */
void set_asset_base_for_test(const char *base);

/* The density the fonts are rasterised at: the scale, or 1 when it is not
 * positive. */
float font_density(float scale);
/* Whether the bytes are a font the toolkit's rasteriser opens. */
bool font_data_usable(const void *data, size_t size);
/* Rebuilds the font atlas from the four font files (any may be null or
 * missing: a missing one is skipped with one "[rui]" line, the primary
 * falls back to the toolkit's own font), the renderer's font texture when
 * the renderer is running, and the style from the theme. */
void apply_scale(const LauncherTheme *t, float scale, const char *primary, const char *japanese, const char *symbols,
                 const char *emoji);
/* The style alone, from the theme (part of apply_scale). */
void apply_style(const LauncherTheme *t);

/* The glowing call-to-action button: true when enabled and pressed. */
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);
/* A letter-spaced section label with its accent bar. */
void eyebrow_tracked(const char *text);
/* The backdrop behind all windows over the given area. */
void draw_crt_background(ImVec2 pos, ImVec2 size);
/* A transparent child region: the caller ends the child and pops one
 * style colour. */
bool begin_container(const char *id, ImVec2 size, int child_flags, int window_flags);
/* A child whose height follows its content (this toolkit version cannot
 * size a child to its content): the height of the last frame's content is
 * kept per id. Close with end_content_container. */
bool begin_content_container(const char *id, float width);
void end_content_container();
/* The texture scaled to fit max_w x max_h; a spacer when it is absent. */
void image_fit(const LauncherTexture &texture, float max_w, float max_h);
/* Writes text, or "…" and its tail, fitting max_w; out is cut to
 * out_size without splitting a UTF-8 sequence. */
void elide_left(const char *text, float max_w, char *out, size_t out_size);

/* A tooltip on the last item once it has been hovered for about half a
 * second. */
void delayed_tooltip(const char *text);
/* Only an absolute http or https URL with a host and without blanks or
 * control characters may be opened. */
bool url_openable(const char *url);
/* The seam that opens a URL (the desktop's opener by default). */
using UrlOpener = bool (*)(const char *url);
void set_url_opener(UrlOpener opener);
/* Hands a URL the caller built itself (a folder's file URL) to the
 * opener, unchecked: true when the opener took it. */
bool open_url(const char *url);
/* A link: an openable URL is drawn in the accent colour and opened when
 * clicked; anything else is plain text with the address as its tooltip.
 * True when it was opened. */
bool text_link(const char *label, const char *url);

} // namespace ui

#endif
