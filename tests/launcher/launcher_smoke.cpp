// The launcher window on a real display, driven by its script: a host of
// recording callbacks runs recomp_launcher_run_window in a folder of its
// own (argv[1]) and checks what the run left there. The script (argv[2],
// "wait:3;shot:a.png;quit") becomes LNG_SCRIPT: the result is closed, the window
// size is written, and the screenshot is the drawable with the theme's
// background in its bottom corners. Exit 0 when every check holds. argv[3]
// "browse" or "close" sets up a built-in browser run, "settings" checks a
// second shot of the settings view and the committed settings, "pad" runs
// with a virtual gamepad whose capture must reach the model, and "clear"
// only checks a shot of a plain GL clear (see below).
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_settings.h"
#include "launcher/recomp_launcher.h"
#include "launcher/ui/ui_theme.h"
#include "platform/png_write.h"
#include "platform/sdl_seam.h"

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "launcher_smoke: FAILED: %s\n", what.c_str());
    g_failures++;
}

std::string g_verified;
int disc_verify(const char *path, RecompLauncherCDiscVerify *out) {
    g_verified = path;
    out->verdict = RECOMP_LAUNCHER_DISC_GOOD;
    return 1;
}

int memcard_inspect(const char *, RecompLauncherCMemcard *out) {
    out->formatted = 1;
    return 1;
}

// The captures the model recorded: control, pad flag and value.
struct Captured {
    int control, pad, value;
};
std::vector<Captured> g_captured;

// A window cleared to one colour reads back as exactly that colour.
int clear_shot(const std::filesystem::path &dir) {
    LauncherPlatform w{};
    check(launcher_platform_open(&w, "Clear", 320, 240) == 1, "the window opens");
    if (g_failures) return 1;
    check(launcher_gl_load() == 1, "GL loads");
    const float rgba[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    launcher_gl_clear(w.pixel_width, w.pixel_height, rgba);
    const std::string shot = (dir / "clear.png").string();
    check(launcher_capture_png(shot.c_str(), w.pixel_width, w.pixel_height) == 1, "the shot is written");
    int sw = 0, sh = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &sw, &sh, &n, 0);
    check(px && n == 3 && sw == w.pixel_width && sh == w.pixel_height, "the shot is RGB at the drawable size");
    size_t wrong = 0;
    for (size_t i = 0; px && i < size_t(sw) * size_t(sh); i++)
        wrong += px[i * 3] != 51 || px[i * 3 + 1] != 102 || px[i * 3 + 2] != 153;
    check(wrong == 0, std::to_string(wrong) + " pixels are not 51,102,153");
    stbi_image_free(px);
    launcher_platform_close(&w);
    if (!g_failures) std::printf("launcher_smoke: ok\n");
    return g_failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: launcher_smoke DIR SCRIPT\n");
        return 2;
    }
    // Mesa's driver stays loaded, so that the leak checker can match what
    // it keeps to the suppressions naming it.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    ::setenv("LNG_SCRIPT", argv[2], 1);
    ::unsetenv("LNG_TEST_HIDDEN");
    namespace fs = std::filesystem;
    const fs::path dir = fs::absolute(argv[1]);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (::chdir(dir.c_str()) != 0) return 2;
    const std::string config = (dir / "config.ini").string();
    // "browse": the script picks a disc in the built-in browser, which
    // lists the disc image and not the text file beside it.
    const bool browse = argc > 3 && std::strcmp(argv[3], "browse") == 0;
    // "close": once the script's shot inside the built-in browser
    // (b.png) is written, the process gets SIGINT, which the toolkit turns
    // into a quit; that one quit must close the launcher, so the script's
    // later shot (late.png) is never taken.
    const bool close_in_browser = argc > 3 && std::strcmp(argv[3], "close") == 0;
    const bool settings_run = argc > 3 && std::strcmp(argv[3], "settings") == 0;
    const bool pad_run = argc > 3 && std::strcmp(argv[3], "pad") == 0;
    if (argc > 3 && std::strcmp(argv[3], "clear") == 0) {
        ::unsetenv("LNG_SCRIPT");
        launcher_platform_set_quit_sdl(1);
        return clear_shot(dir);
    }
    if (browse || close_in_browser) {
        // The browser starts at HOME when no disc is chosen: this folder.
        ::setenv("HOME", dir.c_str(), 1);
        std::ofstream(dir / "GAME.CUE") << "FILE \"GAME.BIN\" BINARY\n";
        std::ofstream(dir / "notes.txt") << "not a disc\n";
    }
    std::thread closer;
    if (close_in_browser)
        closer = std::thread([dir] {
            for (int i = 0; i < 6000 && !fs::exists(dir / "b.png"); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(::getpid(), SIGINT);
        });

    RecompLauncherCGameInfo info{};
    info.title = "Smoke";
    info.players = 2;
    info.menu_config_path = config.c_str();
    info.platform_display_name = "PLAYSTATION";
    info.platform_word = "psx";
    info.media_word = "Disc";
    info.memcard_inspect = memcard_inspect;
    info.disc_verify = disc_verify;
    // A pure red brand mark: the launcher's pictures are read beside the
    // program, here this run's folder; its texture shows before the title.
    ui::set_asset_base_for_test(dir.c_str());
    {
        fs::create_directories(dir / "assets" / "img");
        std::vector<uint8_t> red(64 * 32 * 3);
        for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
        png_publish((dir / "assets" / "img" / "brand_psx.tga").c_str(), red.data(), 64, 32, 3, nullptr, 0);
    }
    RecompLauncherCSettings settings{};
    settings.language_index = -1;
    // The settings view lists what the host offers; a width of the user's
    // own that the Window size cycle does not list comes back unchanged.
    info.offers_window_width = 1;
    info.offers_vsync = 1;
    info.aspect_caps = 6;
    info.renderers[0] = "Software";
    info.renderers[1] = "OpenGL (Recommended)";
    info.renderer_count = 2;
    settings.window_width = 1024;
    settings.renderer = 1;
    settings.vsync_choice = RECOMP_LAUNCHER_VSYNC_OFF;
    // A virtual gamepad, pressing its Cross (button 0) on and off all the
    // while, so that the capture the script begins takes it.
    uint32_t pad = 0;
    std::thread presser;
    std::atomic<bool> stop_pressing{false};
    if (pad_run) {
        launcher_set_capture_sink([](LauncherModel *, int, int control, int is_pad, int value) {
            g_captured.push_back({control, is_pad, value});
        });
        check(qv_sdl_init(QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_VIDEO), "SDL starts for the virtual gamepad");
        pad = qv_sdl_attach_virtual_gamepad("Smoke Pad", 0x1209, 0x0001, nullptr, nullptr);
        check(pad != 0, "the virtual gamepad is attached");
        presser = std::thread([&] {
            for (int i = 0; !stop_pressing && i < 4000; i++) {
                qv_sdl_set_virtual_gamepad_button(pad, 0, (i / 10) % 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    char out[1024] = {};
    // With a virtual gamepad, SDL stays up after the window closes, so the
    // presser never calls into a library that has shut down; it is stopped
    // and the pad detached before SDL quits.
    recomp_launcher_set_preserve_sdl(pad_run ? 1 : 0);
    const int result = recomp_launcher_run_window("Launcher smoke", &settings, &info, nullptr, nullptr, out, sizeof out);
    if (closer.joinable()) closer.join();
    if (presser.joinable()) stop_pressing = true, presser.join();
    if (pad_run) {
        qv_sdl_detach_virtual_gamepad(pad);
        qv_sdl_quit();
    }
    if (settings_run) {
        check(settings.window_width == 1024, "the settings were committed (width " + std::to_string(settings.window_width) + ")");
        check(settings.vsync_choice == RECOMP_LAUNCHER_VSYNC_OFF, "vsync kept");
    }
    if (pad_run) {
        // The script chose the pad as player 1's source from the panel and
        // began a capture of Cross.
        check(settings.p1_device_choice == RECOMP_LAUNCHER_DEVICE_PAD, "player 1 plays on the gamepad");
        check(std::strcmp(settings.p1_device_name, "Smoke Pad") == 0,
              std::string("the panel listed the pad by name, not [") + settings.p1_device_name + "]");
        check(!g_captured.empty() && g_captured[0].control == 6 && g_captured[0].pad == 1 && g_captured[0].value == 0,
              "the capture of Cross recorded the pad's button 0 (" + std::to_string(g_captured.size()) + " captures)");
    }
    check(result == RECOMP_LAUNCHER_CLOSED, "the script's end closes the launcher (result " + std::to_string(result) + ")");

    std::ifstream ini(dir / "launcher-window.ini");
    std::stringstream text;
    text << ini.rdbuf();
    int lw = 0, lh = 0;
    const std::string s = text.str();
    const size_t wat = s.find("logical_width="), hat = s.find("logical_height=");
    if (wat != std::string::npos) lw = std::atoi(s.c_str() + wat + 14);
    if (hat != std::string::npos) lh = std::atoi(s.c_str() + hat + 15);
    check(s.rfind("# Launcher dimensions in logical UI units.\n", 0) == 0 && lw >= 200 && lh >= 200,
          "launcher-window.ini holds the window's size: " + s);

    if (close_in_browser) {
        check(fs::exists(dir / "b.png"), "the browser was open when the quit came");
        check(!fs::exists(dir / "late.png"), "one quit in the browser closes the launcher; the script ran on after it");
        if (!g_failures) std::printf("launcher_smoke: ok\n");
        return g_failures ? 1 : 0;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char *px = stbi_load((dir / "a.png").c_str(), &w, &h, &channels, 3);
    check(px != nullptr, "a.png decodes");
    if (px) {
        // The display does not scale windows, so the drawable is the
        // logical size.
        check(w == lw && h == lh, "a.png is the drawable's size: " + std::to_string(w) + "x" + std::to_string(h));
        const unsigned char want[3] = {10, 12, 20};
        // The bottom corners: the backdrop's glow band lies along the top.
        const size_t corners[2] = {size_t(h - 1) * size_t(w), size_t(h) * size_t(w) - 1};
        for (size_t c : corners) {
            const unsigned char *p = px + c * 3;
            bool near = true;
            for (int k = 0; k < 3; k++) near = near && std::abs(int(p[k]) - int(want[k])) <= 1;
            check(near, "corner " + std::to_string(c) + " is the theme background, not " + std::to_string(p[0]) + "," +
                            std::to_string(p[1]) + "," + std::to_string(p[2]));
        }
        size_t red = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h); i++) red += px[i * 3] > 240 && px[i * 3 + 1] < 16 && px[i * 3 + 2] < 16;
        check(red > 1000, "the brand mark's texture is drawn (" + std::to_string(red) + " red pixels)");
        if (settings_run) {
            int bw = 0, bh = 0, bn = 0;
            unsigned char *b = stbi_load((dir / "b.png").c_str(), &bw, &bh, &bn, 3);
            check(b && bw == w && bh == h, "b.png decodes at the drawable size");
            if (b) {
                const unsigned char *bc = b + size_t(bh - 1) * size_t(bw) * 3;
                check(std::abs(int(bc[0]) - 10) <= 1 && std::abs(int(bc[1]) - 12) <= 1 && std::abs(int(bc[2]) - 20) <= 1,
                      "b.png's corner is the theme background");
                check(std::memcmp(px, b, size_t(w) * size_t(h) * 3) != 0, "the settings view differs from the dashboard");
            }
            stbi_image_free(b);
        }
        stbi_image_free(px);
    }
    if (browse) check(g_verified == (dir / "GAME.CUE").string(), "the browser chose GAME.CUE, not [" + g_verified + "]");
    if (!g_failures) std::printf("launcher_smoke: ok\n");
    return g_failures ? 1 : 0;
}
