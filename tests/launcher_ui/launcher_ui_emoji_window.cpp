// A launcher window on a real display (the caller runs this under its own
// Xvfb server) that draws "😀 🇯🇵 👨‍👩‍👧" through emoji_display, with the
// fonts and the colour emoji sprites built as the launcher builds them. The
// text colour is magenta, so a glyph it tints has no green: green in an
// emoji's box can only come from the picture itself. The drawable is read
// back into argv[1]/emoji.png (kept); each emoji's box must hold such
// untinted pixels, and the face and the flag also strongly coloured ones
// (yellow, red; the font draws the family as grey silhouettes). Exit 0
// when every check holds.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image.h>

#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_theme.h"

namespace fs = std::filesystem;

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "launcher_ui_emoji_window: FAILED: %s\n", what.c_str());
    g_failures++;
}

const char kText[] = "\xF0\x9F\x98\x80 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 "
                     "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// Green the magenta text cannot give (tinted, its green is the backdrop's).
bool untinted(const unsigned char *p) { return p[1] >= 100; }
// Far from grey: yellow or red.
bool colourful(const unsigned char *p) {
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi - lo >= 80;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: launcher_ui_emoji_window DIR FONT_DIR\n");
        return 2;
    }
    // Mesa's driver stays loaded, so that the leak checker can match what
    // it keeps to the suppressions naming it.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    const fs::path dir = fs::absolute(argv[1]);
    const fs::path fonts = argv[2];
    fs::create_directories(dir);
    LauncherPlatform w{};
    if (!launcher_platform_open(&w, "Emoji - Launcher", 420, 120)) return 1;
    LauncherTheme theme{};
    launcher_theme_for("psx", &theme);
    if (!launcher_frame_setup(&w, &theme)) {
        std::fprintf(stderr, "launcher_ui_emoji_window: the toolkit did not start on the window\n");
        return 1;
    }
    ui::set_current_theme(&theme);
    auto build_fonts = [&] {
        ui::apply_scale(&theme, w.ui_scale, (fonts / "LatoLatin-Regular.ttf").c_str(),
                        (fonts / "NotoSansJP-Subset.ttf").c_str(), (fonts / "NotoSansSymbols2-Regular.ttf").c_str(),
                        "");
    };
    build_fonts();

    char shown[128] = {};
    std::vector<float> starts; // the three emoji's left edges, and the text's end
    float top = 0.0f, height = 0.0f;
    const fs::path shot = dir / "emoji.png";
    for (int frame = 0; frame < 4; frame++) {
        // New sprites wait for the next font build, as in the frame loop.
        if (ui::emoji_registry().atlas_dirty) build_fonts();
        LauncherFrameInput in;
        launcher_frame_begin(&w, &in);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##emoji", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::emoji_display(kText, shown, sizeof shown);
        ImGui::SetCursorPos(ImVec2(40, 40));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::TextColored(ImVec4(1, 0, 1, 1), "%s", shown);
        // Each emoji is one 3-byte character, followed by a space.
        starts.clear();
        for (size_t cut : {size_t(0), size_t(4), size_t(8), std::string(shown).size()})
            starts.push_back(at.x + ImGui::CalcTextSize(shown, shown + std::min(cut, std::string(shown).size())).x);
        top = at.y;
        height = ImGui::GetTextLineHeight();
        ImGui::End();
        launcher_frame_render(&w, theme.colours[0]);
        if (frame == 3) check(launcher_capture_png(shot.c_str(), w.pixel_width, w.pixel_height) == 1, "the shot is written");
        launcher_frame_present(&w);
    }
    check(std::string(shown).size() == 3 * 3 + 2, "three sprite characters and two spaces: " + std::string(shown));
    check(ui::emoji_registry().sprites.size() == 3, "three sprites");
    for (const ui::EmojiSprite &sp : ui::emoji_registry().sprites) check(sp.ready, "sprite " + sp.sequence + " is rendered");

    int pw = 0, ph = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &pw, &ph, &n, 3);
    check(px != nullptr, "emoji.png decodes");
    if (px && starts.size() == 4) {
        const float sx = float(pw) / ImGui::GetIO().DisplaySize.x, sy = float(ph) / ImGui::GetIO().DisplaySize.y;
        static const char *const kNames[] = {"grinning face", "flag of Japan", "family"};
        for (int e = 0; e < 3; e++) {
            const int x0 = int(starts[size_t(e)] * sx), x1 = int((starts[size_t(e)] + float(ui::emoji_registry().sprites[size_t(e)].width) / w.ui_scale) * sx);
            const int y0 = int(top * sy), y1 = int((top + height) * sy);
            int plain = 0, coloured = 0;
            for (int y = std::max(0, y0); y < std::min(ph, y1); y++)
                for (int x = std::max(0, x0); x < std::min(pw, x1); x++) {
                    const unsigned char *p = px + (size_t(y) * size_t(pw) + size_t(x)) * 3;
                    plain += untinted(p);
                    coloured += colourful(p);
                }
            const std::string where = " in x " + std::to_string(x0) + ".." + std::to_string(x1);
            check(plain >= 20, std::string(kNames[e]) + " is not tinted by the text colour (" + std::to_string(plain) +
                                   " untinted pixels" + where + ")");
            if (e < 2)
                check(coloured >= 20, std::string(kNames[e]) + " is drawn in colour (" + std::to_string(coloured) +
                                          " coloured pixels" + where + ")");
        }
        // The space between them is backdrop, not picture.
        int between = 0;
        const int gap = int((starts[1] - 2.0f) * sx);
        for (int y = int(top * sy); y < int((top + height) * sy); y++)
            between += untinted(px + (size_t(y) * size_t(pw) + size_t(gap)) * 3);
        check(between == 0, "the gap after the first emoji is backdrop");
        stbi_image_free(px);
    }
    ui::set_current_theme(nullptr);
    launcher_frame_teardown();
    launcher_platform_close(&w);
    if (!g_failures) std::printf("launcher_ui_emoji_window: ok (%s)\n", shot.c_str());
    return g_failures ? 1 : 0;
}
