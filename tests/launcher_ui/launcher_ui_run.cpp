// The built `tovalin --launcher` as a child on a real display (the caller
// runs this under its own Xvfb server): tovalin is staged into a folder of
// this run's own with the interface's assets beside it, and the child's
// result, boot marks and screenshot are checked. Modes (argv[3]):
//   smoke  LNG_SMOKE_FRAMES=3: the launcher closes by itself, with the
//          interface's boot marks in order;
//   shot   LNG_SCRIPT takes a screenshot of the dashboard: a PNG at the
//          drawable size over the theme's backdrop;
//   keys   the Escape key arrives as a real X event (xdotool) and closes
//          the launcher from the Dashboard;
//   close  the window manager's close request closes it through SDL's own
//          event road;
//   widths on the first-run demo, shots of the screen 819 and 1100 units
//          wide: one and two columns, PLAY at the bottom right of both;
//   playkeys on the first-run demo, keyboard navigation alone (xdotool)
//          reaches PLAY and starts the demo, which prints its tty lines;
//   playpad the same with an SDL virtual gamepad's D-pad and south button
//          (virtual_pad_preload, preloaded into the child);
//   gallery a disc (a cue/bin whose SYSTEM.CNF boots SLUS_000.01) is
//          remembered and two covers lie under artwork/SLUS-00001: a click
//          on an arrow turns the counter and the cover shown;
//   lobby  on the first-run demo, "view:lobby" with no netplay table (this
//          build's host gives none): the body between the header and the
//          footer is the bare backdrop, and no lobby item was drawn, while
//          the dashboard's body in the same run is not bare;
//   browser nothing remembered, so the first-run wizard opens at start:
//          its "Browse Disc" opens the built-in browser inside the wizard
//          (this machine has no zenity or kdialog), xdotool keys type the
//          disc's name, the script confirms it, and the wizard's verdict
//          then shows the disc's serial.
// A "clickitem:" on a text is how a script asks whether a frame showed it:
// the driver says when no item has that label. The shots stay in the
// mode's folder. Exit 0 when every check holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <stb_image_write.h>

#include "support/cd_image.h"

namespace fs = std::filesystem;

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "launcher_ui_run: FAILED: %s\n", what.c_str());
    g_failures++;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts tovalin --launcher in dir with the extra environment; its output
// goes to out.txt and err.txt there.
pid_t start_child(const fs::path &dir, const fs::path &exe, const std::vector<std::string> &env) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const std::string &e : env) ::putenv(const_cast<char *>(e.c_str()));
    ::execl(exe.c_str(), exe.c_str(), "--launcher", static_cast<char *>(nullptr));
    ::_exit(127);
}

// Waits for the child at most seconds; kills it when it overstays.
int wait_child(pid_t pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 100; i++) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    check(false, "the launcher did not end within " + std::to_string(seconds) + " s");
    return -1;
}

bool near(const unsigned char *p, int r, int g, int b, int tol) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

// dir/GAME.CUE with dir/GAME.BIN: raw Mode 2 sectors of an ISO9660 volume
// whose SYSTEM.CNF boots SLUS_000.01 (the serial SLUS-00001).
fs::path make_disc(const fs::path &dir) {
    const fs::path root = dir / "disc.root";
    fs::create_directories(root);
    qvtest::cd::write_text(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    qvtest::cd::write_text(root / "SLUS_000.01", "PS-X EXE");
    const auto iso = qvtest::cd::make_iso(root, "QV GAME", dir / "disc.iso");
    fs::remove_all(root);
    fs::remove(dir / "disc.iso");
    const auto raw = qvtest::cd::raw_from_cooked(iso, 0, false);
    std::ofstream(dir / "GAME.BIN", std::ios::binary)
        .write(reinterpret_cast<const char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
    qvtest::cd::write_text(dir / "GAME.CUE", "FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return dir / "GAME.CUE";
}

// The build's first-run game.toml beside the staged program without its
// disc, so that no disc is configured but the one the test chooses (the
// program would otherwise find the build folder's).
void game_without_disc(const fs::path &built, const fs::path &dir) {
    std::ifstream in(built.parent_path() / "game.toml");
    std::string text;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("disc", 0) != 0) text += line + "\n";
    if (!text.empty()) qvtest::cd::write_text(dir / "game.toml", text);
}

// The largest difference of one colour channel along a row of the body
// (between the header's rule and the footer's, inside the side margins):
// the backdrop alone changes only from top to bottom.
int body_spread(const unsigned char *px, int w, int h) {
    int worst = 0;
    for (int y = h * 15 / 100; y < h * 85 / 100; y++)
        for (int c = 0; c < 3; c++) {
            int lo = 255, hi = 0;
            for (int x = 24; x < w - 24; x++) {
                const int v = px[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)];
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
            worst = std::max(worst, hi - lo);
        }
    return worst;
}

// A cover of one colour, 60 x 80.
void make_cover(const fs::path &path, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px(60 * 80 * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    fs::create_directories(path.parent_path());
    stbi_write_png(path.c_str(), 60, 80, 3, px.data(), 60 * 3);
}

// Pixels of a shot near a colour.
size_t count_near(const fs::path &shot, int r, int g, int b) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    check(px != nullptr, shot.filename().string() + " decodes");
    size_t count = 0;
    for (size_t i = 0; px && i < size_t(w) * size_t(h); i++) count += near(px + i * 3, r, g, b, 12);
    stbi_image_free(px);
    return count;
}

// The pixels in the strong accent (PLAY's glow) in the bottom rows of the
// rightmost 260 columns.
size_t play_glow(const unsigned char *px, int w, int h, int rows) {
    size_t accent = 0;
    for (int y = h - rows; y < h; y++)
        for (int x = w - 260; x < w; x++)
            if (x >= 0 && y >= 0) accent += near(px + (size_t(y) * size_t(w) + size_t(x)) * 3, 46, 125, 255, 40);
    return accent;
}

// The launcher window's X id once it shows.
std::string launcher_window(const fs::path &dir) {
    const std::string find = "xdotool search --sync --onlyvisible --name ' - Launcher$' > " + (dir / "wid.txt").string();
    check(std::system(("timeout 60 " + find).c_str()) == 0, "the launcher window appears");
    const std::string wid = slurp(dir / "wid.txt");
    return wid.substr(0, wid.find('\n'));
}

// Waits until the child's output holds text, at most seconds; the child is
// then stopped. True when the text came.
bool wait_output(pid_t pid, const fs::path &dir, const std::string &text, int seconds) {
    bool seen = false;
    for (int i = 0; i < seconds * 20 && !seen; i++) {
        seen = (slurp(dir / "out.txt") + slurp(dir / "err.txt")).find(text) != std::string::npos;
        int status = 0;
        if (!seen && ::waitpid(pid, &status, WNOHANG) == pid) return false;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: launcher_ui_run TOVALIN DIR smoke|shot|keys|widths|playkeys|playpad [PRELOAD]\n");
        return 2;
    }
    const fs::path built = fs::absolute(argv[1]);
    const fs::path dir = fs::absolute(argv[2]);
    const std::string mode = argv[3];
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The staged program sees only its own folder: the assets are linked
    // in beside it.
    const fs::path exe = dir / "tovalin";
    std::error_code ec;
    fs::create_hard_link(built, exe, ec);
    if (ec) fs::copy_file(built, exe);
    fs::create_directory_symlink(built.parent_path() / "assets", dir / "assets");
    if (fs::exists(built.parent_path() / "bios")) fs::create_directory_symlink(built.parent_path() / "bios", dir / "bios");
    // The first-run demo: its disc and its game.toml beside the program.
    const bool demo = mode == "widths" || mode == "playkeys" || mode == "playpad" || mode == "lobby";
    // Its game.toml names the demo's files relative to itself.
    fs::create_directory_symlink(built.parent_path() / "firstrun", dir / "firstrun");
    if (demo) {
        fs::create_directory_symlink(built.parent_path() / "demo", dir / "demo");
        fs::copy_file(built.parent_path() / "game.toml", dir / "game.toml");
    }

    std::vector<std::string> env = {"LNG_BOOT_TIMING=1", "HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string()};
    // Under the sanitizers the child's leak check is off: Mesa's driver,
    // unloaded at exit, leaves blocks no suppression can name there (the
    // display tests' own processes keep it loaded instead). Address and
    // undefined-behaviour checks stay on.
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    int code = -1;
    if (mode == "smoke") {
        env.push_back("LNG_SMOKE_FRAMES=3");
        code = wait_child(start_child(dir, exe, env), 90);
    } else if (mode == "shot") {
        env.push_back("LNG_SCRIPT=wait:3;shot:dash.png;quit");
        code = wait_child(start_child(dir, exe, env), 90);
    } else if (mode == "lobby") {
        env.push_back("LNG_SCRIPT=wait:3;shot:dash.png;view:lobby;wait:3;shot:l.png;clickitem:PLAYERS;"
                      "clickitem:Open slot;quit");
        code = wait_child(start_child(dir, exe, env), 90);
    } else if (mode == "keys") {
        const pid_t pid = start_child(dir, exe, env);
        // The window shows; it gets the keyboard focus and an Escape from
        // the X server's test extension, as a user's key would arrive:
        // Escape on the Dashboard closes the launcher.
        const std::string id = launcher_window(dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        check(std::system(("xdotool windowfocus --sync " + id + " key --delay 100 Escape").c_str()) == 0,
              "xdotool sends the key");
        code = wait_child(pid, 60);
    } else if (mode == "close") {
        // The window manager's close request closes the launcher through
        // SDL's own event road.
        const pid_t pid = start_child(dir, exe, env);
        const std::string id = launcher_window(dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        check(std::system(("xdotool getwindowname " + id + " > " + (dir / "title.txt").string()).c_str()) == 0,
              "the window has a title");
        std::string title = slurp(dir / "title.txt");
        title = title.substr(0, title.find('\n'));
        const pid_t probe = ::fork();
        if (probe == 0) {
            ::execl(QV_X11_PROBE_EXE, QV_X11_PROBE_EXE, "close", title.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int probe_status = 0;
        ::waitpid(probe, &probe_status, 0);
        check(WIFEXITED(probe_status) && WEXITSTATUS(probe_status) == 0, "the close request reaches the window");
        code = wait_child(pid, 60);
    } else if (mode == "gallery") {
        game_without_disc(built, dir);
        const fs::path cue = make_disc(dir / "discs");
        qvtest::cd::write_text(dir / "rom.cfg", cue.string() + "\n");
        make_cover(dir / "artwork" / "SLUS-00001" / "front.png", 220, 30, 30);
        make_cover(dir / "artwork" / "SLUS-00001" / "back.png", 30, 30, 220);
        // A click's press and release arrive in one frame: clicks are a few
        // frames apart, so that they stay two clicks.
        env.push_back("LNG_SCRIPT=wait:4;clickitem:SLUS-00001;wait:2;clickitem:1 / 2;wait:2;shot:gallery-front.png;"
                      "clickitem:cover_previous;wait:3;clickitem:2 / 2;wait:2;shot:gallery-back.png;"
                      "clickitem:cover_next;wait:3;clickitem:1 / 2;wait:2;quit");
        code = wait_child(start_child(dir, exe, env), 90);
        // The front cover first, the back one after the left arrow.
        const size_t red_a = count_near(dir / "gallery-front.png", 220, 30, 30);
        const size_t blue_a = count_near(dir / "gallery-front.png", 30, 30, 220);
        const size_t red_b = count_near(dir / "gallery-back.png", 220, 30, 30);
        const size_t blue_b = count_near(dir / "gallery-back.png", 30, 30, 220);
        check(red_a > 2000 && blue_a == 0, "the front cover shows first (" + std::to_string(red_a) + " red, " +
                                               std::to_string(blue_a) + " blue pixels)");
        check(blue_b > 2000 && red_b == 0, "the back cover after the arrow (" + std::to_string(red_b) + " red, " +
                                               std::to_string(blue_b) + " blue pixels)");
    } else if (mode == "browser") {
        game_without_disc(built, dir);
        make_disc(dir);
        env.push_back("LNG_SCRIPT=wait:4;clickitem:Browse Disc;wait:5;shot:browser.png;wait:600;"
                      "clickitem:Use selected file;wait:5;clickitem:SLUS-00001;wait:2;shot:verdict.png;quit");
        const pid_t pid = start_child(dir, exe, env);
        const std::string id = launcher_window(dir);
        // The browser lists HOME (this folder) with its name field focused:
        // the disc's name is typed as a user's keys, then the script
        // confirms it.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        check(std::system(("xdotool windowfocus --sync " + id + " type --delay 80 GAME.CUE").c_str()) == 0,
              "xdotool types the name");
        code = wait_child(pid, 90);
        check(fs::exists(dir / "browser.png"), "the browser's shot is kept");
    } else if (mode == "widths") {
        env.push_back("LNG_SCRIPT=size:819x700;wait:5;shot:narrow.png;size:1100x700;wait:5;shot:wide.png;quit");
        code = wait_child(start_child(dir, exe, env), 90);
    } else if (mode == "playkeys" || mode == "playpad") {
        // Along the footer's row to PLAY, then Enter (keys) or the south
        // button (pad). Each key is held over a few frames, as a person's
        // would be.
        if (mode == "playpad") {
            env.push_back("LD_PRELOAD=" + std::string(argc > 4 ? argv[4] : ""));
            env.push_back("QV_TEST_VPAD=w40,13,13,13,13,12,12,12,12,12,12,12,12,12,12,14,14,14,14,0");
            // The preloaded library comes before the sanitizer's runtime.
            for (std::string &e : env)
                if (e.rfind("ASAN_OPTIONS=", 0) == 0) e += ":verify_asan_link_order=0";
        }
        const pid_t pid = start_child(dir, exe, env);
        const std::string id = launcher_window(dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (mode == "playkeys") {
            auto keys = [&](const char *key, int times, bool enter) {
                std::string cmd = "xdotool windowfocus --sync " + id;
                for (int i = 0; i < times; i++)
                    cmd += std::string(" keydown ") + key + " sleep 0.12 keyup " + key + " sleep 0.12";
                if (enter) cmd += " key Return";
                check(std::system(cmd.c_str()) == 0, "xdotool sends the keys");
            };
            // Away from PLAY, Enter plays nothing; back on it, it plays.
            keys("Left", 4, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            int status = 0;
            check(::waitpid(pid, &status, WNOHANG) == 0, "Enter on another item leaves the launcher open");
            keys("Down", 10, false);
            keys("Right", 4, true);
        }
        check(wait_output(pid, dir, "tty: demo:", 120), "the demo starts and prints its tty lines");
        const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
        check(out.find("quorvalen: launcher closed; exiting.") == std::string::npos, "the launcher played, not closed");
        check(err.find("rui:backend_closed") != std::string::npos, "the launcher ended first:\n" + err);
        if (mode == "playpad") check(err.find("virtual pad: attached") != std::string::npos, "the virtual pad came:\n" + err);
        if (!g_failures) std::printf("launcher_ui_run %s: ok\n", mode.c_str());
        return g_failures ? 1 : 0;
    } else {
        std::fprintf(stderr, "launcher_ui_run: unknown mode %s\n", mode.c_str());
        return 2;
    }
    const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
    check(code == 0, "tovalin exits 0, not " + std::to_string(code));
    check(out.find("quorvalen: launcher closed; exiting.") != std::string::npos,
          "the launcher closed (result 2); its output:\n" + out + err);
    // The interface's boot marks, in order.
    static const char *const kMarks[] = {"rui:backend_run:begin", "rui:imgui_gl_ready", "rui:textures_loaded",
                                         "rui:fonts_built",       "rui:first_swap",     "rui:action_requested",
                                         "rui:input_closed",      "rui:backend_closed"};
    size_t at = 0;
    for (const char *mark : kMarks) {
        const size_t found = err.find(std::string("  ") + mark + "\n", at);
        check(found != std::string::npos, std::string("boot mark ") + mark + " in order");
        if (found != std::string::npos) at = found;
    }
    check(err.find("[rui] font") == std::string::npos, "every font file was found:\n" + err);
    check(err.find("[rui] color emoji backend: freetype; flags: provider\n") != std::string::npos,
          "colour emoji come from the system's Noto font:\n" + err);
    // The lobby mode asks for items in order to learn they are not drawn.
    check(mode == "lobby" || err.find("[dbg] clickitem: no item labelled") == std::string::npos,
          "every item the script asked for was shown:\n" + err);

    if (mode == "widths") {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0, n = 0;
        unsigned char *narrow = stbi_load((dir / "narrow.png").c_str(), &w1, &h1, &n, 3);
        unsigned char *wide = stbi_load((dir / "wide.png").c_str(), &w2, &h2, &n, 3);
        check(narrow && wide, "both shots decode");
        if (narrow && wide) {
            check(w1 == 819 && w2 == 1100 && h1 == h2, "the shots are 819 and 1100 wide: " + std::to_string(w1) + "x" +
                                                           std::to_string(h1) + ", " + std::to_string(w2) + "x" +
                                                           std::to_string(h2));
            // PLAY sits in the 92 units below the body in both.
            check(play_glow(narrow, w1, h1, 92) > 2000, "PLAY at the bottom right of the narrow screen");
            check(play_glow(wide, w2, h2, 92) > 2000, "PLAY at the bottom right of the wide screen");
            // The body differs: two columns are not one.
            size_t differ = 0;
            for (int y = 120; y < h1 - 92 && y < h2 - 92; y++)
                for (int x = 0; x < 800; x++) {
                    const unsigned char *a = narrow + (size_t(y) * size_t(w1) + size_t(x)) * 3;
                    const unsigned char *b = wide + (size_t(y) * size_t(w2) + size_t(x)) * 3;
                    differ += !near(a, b[0], b[1], b[2], 24);
                }
            check(differ > 500, "the narrow and wide bodies differ (" + std::to_string(differ) + " pixels)");
        }
        stbi_image_free(narrow);
        stbi_image_free(wide);
    }
    if (mode == "shot") {
        const std::string ini = slurp(dir / "launcher-window.ini");
        const size_t wat = ini.find("logical_width="), hat = ini.find("logical_height=");
        const int lw = wat == std::string::npos ? 0 : std::atoi(ini.c_str() + wat + 14);
        const int lh = hat == std::string::npos ? 0 : std::atoi(ini.c_str() + hat + 15);
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load((dir / "dash.png").c_str(), &w, &h, &n, 3);
        check(px != nullptr, "dash.png decodes");
        if (px) {
            check(w == lw && h == lh && w > 0, "the shot is the drawable's size: " + std::to_string(w) + "x" +
                                                    std::to_string(h) + " for " + std::to_string(lw) + "x" +
                                                    std::to_string(lh));
            // The backdrop: the theme background at the bottom corners,
            // the mid tone at 42% of the height.
            const unsigned char *bl = px + size_t(h - 1) * size_t(w) * 3, *br = px + (size_t(h) * size_t(w) - 1) * 3;
            check(near(bl, 10, 12, 20, 1) && near(br, 10, 12, 20, 1), "the bottom corners are the theme background");
            const unsigned char *mid = px + size_t(h * 42 / 100) * size_t(w) * 3;
            check(near(mid, 16, 20, 31, 2), "the backdrop's mid tone at 42% height, not " + std::to_string(mid[0]) +
                                                "," + std::to_string(mid[1]) + "," + std::to_string(mid[2]));
            // The call to action glows in the strong accent near the
            // bottom right (PLAY), which the plain view never drew.
            const size_t accent = play_glow(px, w, h, 120);
            check(accent > 2000, "PLAY's call to action is drawn (" + std::to_string(accent) + " accent pixels)");
            stbi_image_free(px);
        }
    }
    if (mode == "lobby") {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0, n = 0;
        unsigned char *dash = stbi_load((dir / "dash.png").c_str(), &w1, &h1, &n, 3);
        unsigned char *lobby = stbi_load((dir / "l.png").c_str(), &w2, &h2, &n, 3);
        check(dash && lobby, "both shots decode");
        if (dash && lobby) {
            check(body_spread(lobby, w2, h2) <= 8, "the lobby body is the bare backdrop (a row's colours differ by " +
                                                       std::to_string(body_spread(lobby, w2, h2)) + ")");
            check(body_spread(dash, w1, h1) > 40, "the dashboard body is not bare");
        }
        stbi_image_free(dash);
        stbi_image_free(lobby);
        const std::string err = slurp(dir / "err.txt");
        check(err.find("no item labelled PLAYERS") != std::string::npos &&
                  err.find("no item labelled Open slot") != std::string::npos,
              "no lobby item was drawn");
    }
    if (!g_failures) std::printf("launcher_ui_run %s: ok\n", mode.c_str());
    return g_failures ? 1 : 0;
}
