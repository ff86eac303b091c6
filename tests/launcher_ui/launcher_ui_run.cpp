// The built `tovalin --launcher` as a child on a real display (the caller
// runs this under its own Xvfb server): tovalin is staged into a folder of
// this run's own with the interface's assets beside it, and the child's
// result, boot marks and screenshot are checked. Modes (argv[3]):
//   smoke  LNG_SMOKE_FRAMES=3: the launcher closes by itself, with the
//          interface's boot marks in order;
//   shot   LNG_SCRIPT takes a screenshot of the dashboard: a PNG at the
//          drawable size over the theme's backdrop;
//   keys   the Escape key arrives as a real X event (xdotool), and closes
//          the launcher through SDL's own input road;
//   gallery a disc (a cue/bin whose SYSTEM.CNF boots SLUS_000.01) is
//          remembered and two covers lie under artwork/SLUS-00001: a click
//          on an arrow turns the counter and the cover shown;
//   browser nothing remembered: the built-in browser (this machine has no
//          zenity or kdialog) is opened from the game panel, given the
//          disc's name by xdotool keys, and the verdict then shows the
//          disc's serial.
// A "clickitem:" on a text is how a script asks whether a frame showed it:
// the driver says when no item has that label. The shots stay in the
// mode's folder. Exit 0 when every check holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The window the launcher shows, by xdotool: its id, or "" after a minute.
std::string launcher_window(const fs::path &dir) {
    const std::string find = "xdotool search --sync --onlyvisible --name ' - Launcher$' > " + (dir / "wid.txt").string();
    check(std::system(("timeout 60 " + find).c_str()) == 0, "the launcher window appears");
    const std::string wid = slurp(dir / "wid.txt");
    return wid.substr(0, wid.find('\n'));
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: launcher_ui_run TOVALIN DIR smoke|shot|keys\n");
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
    } else if (mode == "keys") {
        const pid_t pid = start_child(dir, exe, env);
        // The window shows; it gets the keyboard focus and an Escape from
        // the X server's test extension, as a user's key would arrive.
        const std::string find = "xdotool search --sync --onlyvisible --name ' - Launcher$' > " + (dir / "wid.txt").string();
        check(std::system(("timeout 60 " + find).c_str()) == 0, "the launcher window appears");
        const std::string wid = slurp(dir / "wid.txt");
        const std::string id = wid.substr(0, wid.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        check(std::system(("xdotool windowfocus --sync " + id + " key --delay 100 Escape").c_str()) == 0,
              "xdotool sends the key");
        code = wait_child(pid, 60);
    } else if (mode == "gallery") {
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
        make_disc(dir);
        env.push_back("LNG_SCRIPT=wait:4;clickitem:No disc selected;wait:2;clickitem:Browse For Disc;wait:5;"
                      "shot:browser.png;wait:900;clickitem:SLUS-00001;wait:2;shot:verdict.png;quit");
        const pid_t pid = start_child(dir, exe, env);
        const std::string id = launcher_window(dir);
        // The browser lists HOME (this folder) with its name field focused:
        // the disc's name is typed, Return leaves the field, and the
        // keyboard moves down to the confirm button and presses it (Space).
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        check(std::system(("xdotool windowfocus --sync " + id + " type --delay 80 GAME.CUE").c_str()) == 0,
              "xdotool types the name");
        check(std::system(("xdotool windowfocus --sync " + id + " key --delay 300 Return Down space").c_str()) == 0,
              "xdotool sends the keys");
        code = wait_child(pid, 90);
        check(fs::exists(dir / "browser.png"), "the browser's shot is kept");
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
    check(err.find("[dbg] clickitem: no item labelled") == std::string::npos, "every item the script asked for was shown:\n" + err);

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
            size_t accent = 0;
            for (int y = h - 120; y < h; y++)
                for (int x = w - 260; x < w; x++) accent += near(px + (size_t(y) * size_t(w) + size_t(x)) * 3, 46, 125, 255, 40);
            check(accent > 2000, "PLAY's call to action is drawn (" + std::to_string(accent) + " accent pixels)");
            stbi_image_free(px);
        }
    }
    if (!g_failures) std::printf("launcher_ui_run %s: ok\n", mode.c_str());
    return g_failures ? 1 : 0;
}
