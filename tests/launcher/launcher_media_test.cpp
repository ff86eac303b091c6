// The launcher's media, BIOS and job logic without a window, over a host
// of recording callbacks: the size text and what blocks Play, the sibling
// autofill, the BIOS request inside and outside the wizard, the sidecars
// of a read-only program folder, the background jobs polled to their end
// (progress, failures, the prepare->build chain, the provisional BIOS,
// Close while a job runs), blank memory cards, and UDP port probes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_memcard.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_udp_port.h"
#include "sio/memcard.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps text such as "game.cue\r\n" unchanged on disk. The temporary stream closes at
// the end of the statement, so the file is complete when the next line reads it. The folder must
// already exist.
void put(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }
// Returns the file byte for byte, so comparisons against it include the closing newline and any
// carriage return.
std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    return std::string(b.begin(), b.end());
}

// In a forked child: when running as root, gives the folders to "nobody"
// and becomes that user, so that a folder without write permission cannot
// be written. False when that could not be done.
bool become_unprivileged(std::initializer_list<fs::path> owned) {
    // An ordinary user is already bound by folder permissions and owns what the test created, so
    // there is nothing to change.
    if (::geteuid() != 0) return true;
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody) return false;
    // Giving files away needs root, so every chown comes before the user id changes below.
    for (const fs::path &p : owned)
        if (::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    return ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
}

// What the host's callbacks answer and what they saw.
struct HostScript {
    // BIOS verdicts by path ("" is OpenBIOS).
    std::function<void(const char *, RecompLauncherCBiosVerify *)> bios;
    // Jobs: each runs on the worker; gate holds it until released.
    std::atomic<bool> gate_open{true};
    // The media jobs set this as their last act before returning, so seeing it true means the
    // worker got past the gate. The toolchain job does not set it.
    std::atomic<bool> job_ended{false};
    // The fractions hold() reports, in order, before it waits at the gate. This is a plain vector
    // read on the worker, so fill it before a job starts.
    std::vector<float> progress;
    // This and rebuild_output are borrowed pointers read on the worker, so the strings behind them
    // must outlive the job.
    const char *prepare_output = "";
    int prepare_result = 1;
    const char *rebuild_output = "";
    int rebuild_result = 1;
    int bios_prepare_result = 1;
    std::atomic<int> rebuilds{0};
    // The toolchain step and the setup host's own record.
    int toolchain_ready = 0, toolchain_update = 0, toolchain_result = 1;
    // Holds the mode the toolchain job was called with. Tests reset it to -1, so -1 afterwards
    // means that no such job ran.
    std::atomic<int> toolchain_mode{-1};
    std::string toolchain_zip;
    // One entry for each persist call, with a "one:" or "set:" prefix that tells which of the two
    // callbacks the model picked.
    std::vector<std::string> persisted;
};
// The job callbacks get no pointer to the test, so they reach the script through this global.
// SetUp points it at the fixture's own host, which therefore has to outlive the worker.
HostScript *g_host = nullptr;
// Carries a disc path into a window callback that captures nothing, because the launcher takes
// plain function pointers.
std::string settings_disc;

// Sends every scripted fraction first and only then waits for the gate. A test that closes the
// gate can thus look at a job that has reported its progress but has no result yet. With {0.25f}
// the model gets 0.25 and "step"; with {-1.0f} it gets -1 and "working".
void hold(RecompLauncherProgressFn fn, void *ctx) {
    for (float f : g_host->progress) fn(ctx, f, f < 0 ? "working" : "step");
    while (!g_host->gate_open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Every disc is good here, so a test that wants another verdict writes it into the model itself.
int disc_verify(const char *, RecompLauncherCDiscVerify *out) {
    out->verdict = RECOMP_LAUNCHER_DISC_GOOD;
    return 1;
}
int bios_verify(const char *path, RecompLauncherCBiosVerify *out) {
    // With a script set, the script alone fills the result; without one, every path counts as
    // usable.
    if (g_host->bios) g_host->bios(path, out);
    else out->usable = 1, std::snprintf(out->status, sizeof out->status, "ok");
    return 1;
}
// The output path is written even when the scripted result is 0, while the message is written only
// on failure. The model must therefore go by the return value and not by whether a path arrived.
int prepare_job(const char *, char *out, size_t n, char *msg, size_t mn, RecompLauncherProgressFn fn, void *ctx) {
    hold(fn, ctx);
    std::snprintf(out, n, "%s", g_host->prepare_output);
    if (!g_host->prepare_result) std::snprintf(msg, mn, "prepare broke");
    g_host->job_ended = true;
    return g_host->prepare_result;
}
int rebuild_job(const char *, char *out, size_t n, char *, size_t, RecompLauncherProgressFn fn, void *ctx) {
    hold(fn, ctx);
    // Counted after the gate, so a build that is started but still held does not show up in the
    // count yet.
    g_host->rebuilds++;
    std::snprintf(out, n, "%s", g_host->rebuild_output);
    g_host->job_ended = true;
    return g_host->rebuild_result;
}
int bios_prepare_job(const char *, char *msg, size_t mn, RecompLauncherProgressFn fn, void *ctx) {
    hold(fn, ctx);
    if (!g_host->bios_prepare_result) std::snprintf(msg, mn, "compile failed");
    g_host->job_ended = true;
    return g_host->bios_prepare_result;
}
// Stands in for both the PGO and the FMV-timing callback. It shares the rebuild's scripted output
// and result but leaves the rebuild count alone.
int pgo_job(const char *, char *out, size_t n, char *, size_t, RecompLauncherProgressFn fn, void *ctx) {
    hold(fn, ctx);
    std::snprintf(out, n, "%s", g_host->rebuild_output);
    g_host->job_ended = true;
    return g_host->rebuild_result;
}
int toolchain_job(int mode, const char *zip, char *msg, size_t mn, RecompLauncherProgressFn fn, void *ctx) {
    hold(fn, ctx);
    g_host->toolchain_mode = mode;
    // A std::string cannot be built from null, so a null path is recorded as "(null)", which also
    // keeps it apart from an empty one.
    g_host->toolchain_zip = zip ? zip : "(null)";
    // Zero and negative results both count as failures, so a distinct refusal code below zero gets
    // its message too.
    if (g_host->toolchain_result <= 0) std::snprintf(msg, mn, "download refused");
    return g_host->toolchain_result;
}
int toolchain_ready() { return g_host->toolchain_ready; }
// Both versions are filled in whatever the answer is; the return value alone says whether an
// update is offered.
int toolchain_update(char *local, size_t ln, char *remote, size_t rn) {
    std::snprintf(local, ln, "v1");
    std::snprintf(remote, rn, "v2");
    return g_host->toolchain_update;
}
int persist_setup(void *, const char *disc, const char *bios) {
    g_host->persisted.push_back(std::string("one:") + disc + "|" + bios);
    return 1;
}
int persist_discs(void *, const char *const *discs, int count, const char *bios) {
    // Each disc is followed by a comma, the last one included, so discs a and b without a BIOS
    // give "set:a,b,|".
    std::string s = "set:";
    for (int i = 0; i < count; i++) s += std::string(discs[i]) + ",";
    g_host->persisted.push_back(s + "|" + bios);
    return 1;
}
int memcard_inspect(const char *path, RecompLauncherCMemcard *out) {
    // Zeroed first, so that a field the summary call does not fill reaches the model as 0.
    MemcardSummary s{};
    memcard_summary_path(path, &s);
    out->formatted = int32_t(s.formatted);
    out->blocks_used = int32_t(s.blocks_used);
    // One flag for each of the 15 data blocks. A card has 16 blocks of 8192 bytes, and the first
    // holds the directory.
    std::memcpy(out->block_used, s.block_used, 15);
    return 1;
}

// Joins a scripted host, a temporary working folder and a model driven directly, without a window.
// A test adjusts info, settings and host, calls init(), then starts jobs and polls them. SetUp and
// TearDown bracket this, so that neither the worker nor the changed working folder outlasts the
// test.
class LauncherMedia : public qvtest::TempDirTest {
protected:
    HostScript host;
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    // Tests that call init() for each row of a table reuse this one object, so a row also shows
    // that the init clears what the row before left, such as a relaunch path.
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    // info.menu_config_path points into this string, so changing it after SetUp means setting that
    // pointer again.
    std::string config;
    // The entries point into disc_text, and info.discs points at this vector. Neither may be
    // changed without setting those pointers again.
    std::vector<RecompLauncherCDisc> discs;
    std::vector<std::string> disc_text;

    fs::path cwd_before;

    void SetUp() override {
        g_host = &host;
        // The sidecars written to the working folder stay in the test's own.
        cwd_before = fs::current_path();
        // The working folder belongs to the whole process, hence the saved path that TearDown goes
        // back to.
        fs::current_path(tmp.path());
        config = tmp.file("config.ini").string();
        info.title = "Tovalin";
        info.players = 2;
        info.menu_config_path = config.c_str();
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
        info.media_word = "Disc";
        info.disc_verify = disc_verify;
        info.bios_verify = bios_verify;
        info.memcard_inspect = memcard_inspect;
        info.setup_host = 1;
        info.prepare_disc_progress = prepare_job;
        info.rebuild = rebuild_job;
        info.bios_prepare = bios_prepare_job;
        settings.language_index = -1;
    }
    void TearDown() override {
        // Must come before the members are destroyed, because a running job still reads host
        // through g_host. A job held at the gate cannot finish, so a test that closes the gate has
        // to open it again.
        launcher_model_finish_jobs(m.get());
        fs::current_path(cwd_before);
    }
    // Forgets the media the sidecars remember.
    void forget_sidecars() {
        // fs::remove reports a missing file by returning false, not by throwing, so this can be
        // called before any sidecar has been written.
        for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(tmp.file(name));
    }

    void init() {
        // The media, settings and callbacks are handed over here. Set them up first, and call
        // init() again after changing them.
        launcher_model_init(m.get(), &settings, &info, nullptr);
        // Sidecars go to the test's folder, not beside the test program.
        std::snprintf(m->exe_dir, sizeof m->exe_dir, "%s", tmp.path().c_str());
    }
    // The default size is not zero because an empty file would keep Play blocked. The parent
    // folders are made as well, so a name like "build/tovalin" works.
    fs::path file(const std::string &name, size_t size = 2352) {
        const fs::path p = tmp.file(name);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }
    void set_discs(std::initializer_list<const char *> defaults) {
        // All strings are copied before the first c_str() is taken. Adding to the vector while
        // pointers were handed out could move the strings and leave those pointers dangling.
        disc_text.assign(defaults.begin(), defaults.end());
        discs.clear();
        for (size_t i = 0; i < disc_text.size(); i++)
            discs.push_back({0, nullptr, disc_text[i].empty() ? nullptr : disc_text[i].c_str()});
        info.discs = discs.data();
        info.disc_count = int32_t(discs.size());
    }
    // Polls as the frame loop does until the job is collected.
    void poll_to_end() {
        // The worker's result enters the model only through the poll, so sleeping alone would
        // never see the job end. In a chained prepare and build, job_running covers both, so this
        // waits for the pair. The limit of 5000 rounds of at least 1 ms gives a stuck job about
        // five seconds.
        for (int i = 0; i < 5000 && m->job_running; i++) {
            launcher_model_poll_prepare_disc(m.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_FALSE(m->job_running) << "the job never ended";
    }
};

TEST_F(LauncherMedia, TheSizeTextAndTheVerdictDecideWhetherPlayIsOffered) {
    init();
    struct Case {
        const char *what;
        std::string path;
        const char *size;
        bool can_play;
    };
    // The text counts in units of 1048576 bytes and gives eight times that in Mbit: 734003200 /
    // 1048576 = 700.00 MB, and 700 * 8 = 5600 Mbit. Anything without a size above zero shows "--"
    // and cannot be played.
    const std::vector<Case> cases = {
        {"one mebibyte", file("one.bin", 1048576).string(), "1.00 MB (8 Mbit)", true},
        {"a CD image", [&] {
             const fs::path p = file("cd.bin", 0);
             fs::resize_file(p, 734003200); // sparse
             return p.string();
         }(), "700.00 MB (5600 Mbit)", true},
        {"an empty file", file("empty.bin", 0).string(), "--", false},
        {"a missing file", tmp.file("gone.bin").string(), "--", false},
        {"a folder", tmp.path().string(), "--", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The path is accepted even when the file is missing, empty or a folder. Only the size
        // text and the launch check tell the cases apart.
        ASSERT_EQ(launcher_model_set_rom(m.get(), c.path.c_str()), 1);
        EXPECT_STREQ(m->media_size_text, c.size);
        EXPECT_EQ(launcher_model_can_launch(m.get()) != 0, c.can_play);
        // Cleared for each row, or a PLAY granted to an earlier row would look like one granted to
        // this row.
        m->action = LAUNCHER_ACTION_NONE;
        launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
        EXPECT_EQ(m->action, c.can_play ? LAUNCHER_ACTION_PLAY : LAUNCHER_ACTION_NONE);
    }
    fs::remove(tmp.file("cd.bin"));
    // A disc the host refuses, or a BIOS it cannot use, blocks Play too.
    launcher_model_set_rom(m.get(), tmp.file("one.bin").c_str());
    m->disc_verdict = RECOMP_LAUNCHER_DISC_REFUSED;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    m->disc_verdict = RECOMP_LAUNCHER_DISC_WARNING;
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
    // The verdict was just set back to one that allows Play, so the refusal checked next comes
    // from the BIOS alone.
    m->bios_ok = 0;
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
}

TEST_F(LauncherMedia, SiblingDiscsAreFoundFromTheLocatedDiscsName) {
    struct Case {
        const char *what;
        std::vector<std::string> files; // present on disk
        std::vector<const char *> defaults;
        int filled;
        std::vector<std::string> want; // the discs' paths after the autofill
    };
    // The "Disc 10" row sets decoys: changing only the 1 of 10 into 2 would name "Game (Disc
    // 20).cue", which is on disk. A count of 0 there shows that the number is matched as a whole.
    const std::vector<Case> cases = {
        {"Disc N with a space",
         {"Game (Disc 1).cue", "Game (Disc 2).cue", "Game (Disc 3).cue"},
         {"Game (Disc 1).cue", "", ""},
         2,
         {"Game (Disc 1).cue", "Game (Disc 2).cue", "Game (Disc 3).cue"}},
        {"CDN without a separator, letter case kept",
         {"Game CD1.bin", "Game CD2.bin"},
         {"Game CD1.bin", ""},
         1,
         {"Game CD1.bin", "Game CD2.bin"}},
        {"Disc 10 is not disc 1", {"Game (Disc 10).cue", "Game (Disc 20).cue", "Game (Disc 2)0.cue"},
         {"Game (Disc 10).cue", ""}, 0, {"Game (Disc 10).cue", ""}},
        {"a sibling that is not there stays empty", {"Game (Disc 1).cue"}, {"Game (Disc 1).cue", ""}, 0,
         {"Game (Disc 1).cue", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row's index, taken from its address in the vector, names its folder. Separate
        // folders keep one row's files from being found as siblings in another.
        const fs::path dir = tmp.file(std::to_string(&c - cases.data()));
        fs::create_directories(dir);
        for (const std::string &f : c.files) put(dir / f, "disc");
        std::vector<std::string> full;
        for (const char *d : c.defaults) full.push_back(*d ? (dir / d).string() : "");
        disc_text = full;
        discs.clear();
        // The pointers are taken from the member disc_text and not from the local full, which is
        // gone after each round while info.discs still refers to the text.
        for (const std::string &d : disc_text) discs.push_back({0, nullptr, d.empty() ? nullptr : d.c_str()});
        info.discs = discs.data();
        info.disc_count = int32_t(discs.size());
        init();
        // Counts only the discs that were newly filled in, not the located one.
        EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), c.filled);
        for (size_t i = 0; i < c.want.size(); i++) {
            // An empty disc_paths entry means that the disc's default path still applies, so the
            // comparison falls back to that default.
            const std::string got = m->disc_paths[i][0] ? m->disc_paths[i] : (full[i].empty() ? "" : full[i]);
            EXPECT_EQ(got, c.want[i].empty() ? "" : (dir / c.want[i]).string()) << i;
        }
        // Every row starts with exactly one disc present, so the first row gives 2 filled + 1
        // located = 3 ready.
        EXPECT_EQ(launcher_model_discs_ready_count(m.get()), int(c.filled + 1));
    }
}

TEST_F(LauncherMedia, ABiosThatNeedsPreparingIsAskedAboutOutsideTheWizardAndTakenProvisionallyInside) {
    const std::string retail = file("retail.bin", 524288).string();
    // An empty path is usable at once; any other path needs preparing first. The two status texts
    // show which answer the model passed on.
    host.bios = [&](const char *path, RecompLauncherCBiosVerify *out) {
        if (!*path) {
            out->usable = 1;
            std::snprintf(out->status, sizeof out->status, "Using bundled OpenBIOS.");
        } else {
            out->needs_action = 1;
            std::snprintf(out->status, sizeof out->status, "Prepare it once.");
        }
    };
    init();
    // No BIOS is chosen at the start, so the model asked the host about the empty path and got the
    // usable answer.
    ASSERT_TRUE(m->bios_ok);
    // Outside the wizard (which opens at start without a disc): a
    // question, the old choice kept.
    m->setup_open = 0;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_TRUE(m->bios_confirm_pending);
    EXPECT_STREQ(m->bios_pending_path, retail.c_str());
    EXPECT_STREQ(m->settings.bios_path, "");
    // The status already describes the image being asked about, although the setting still holds
    // the old choice.
    EXPECT_STREQ(m->bios_status, "Prepare it once.");
    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_FALSE(m->bios_confirm_pending);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_TRUE(m->bios_ok);

    // Inside: taken at once, provisionally, the previous choice kept.
    m->setup_open = 1;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    EXPECT_FALSE(m->bios_confirm_pending);
    EXPECT_TRUE(m->bios_tentative);
    EXPECT_STREQ(m->settings.bios_path, retail.c_str());
    // This is what a failed preparation would go back to; here it is the empty path, which means
    // OpenBIOS.
    EXPECT_STREQ(m->bios_previous_path, "");
    EXPECT_TRUE(m->bios_needs_prepare);
    // The same file in other letter case changes nothing.
    std::string upper = retail;
    // The cast is needed because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (char &ch : upper) ch = char(std::toupper((unsigned char)ch));
    // Blanked so that a second look at the file would show: the script would write "Prepare it
    // once." here again.
    m->bios_status[0] = '\0';
    launcher_model_request_bios_path(m.get(), upper.c_str());
    EXPECT_STREQ(m->bios_status, "");

    // A file that is not a BIOS is refused, the choice kept.
    host.bios = [](const char *, RecompLauncherCBiosVerify *out) { out->usable = 0; };
    const std::string junk = file("junk.bin", 10).string();
    launcher_model_request_bios_path(m.get(), junk.c_str());
    EXPECT_TRUE(m->bios_rejected);
    // The script now writes no status text, so this sentence has to be the model's own.
    EXPECT_STREQ(m->bios_status, "That file is not a usable BIOS.");
    EXPECT_STREQ(m->settings.bios_path, retail.c_str());
}

TEST_F(LauncherMedia, AReadOnlyProgramFolderSendsTheSidecarsToThePerUserFolder) {
    // The check runs as an unprivileged user in a child, so that a
    // read-only folder means read-only also when the tests run as root.
    const fs::path exe = tmp.file("program"), user = tmp.file("xdg");
    fs::create_directories(exe);
    fs::create_directories(user);
    const std::string disc = file("work/game.cue").string();
    // The child may run as another user, who needs to pass through this parent folder to reach the
    // ones inside.
    fs::permissions(tmp.path(), fs::perms(0755));
    // Readable and enterable but not writable, so creating a sidecar in it fails.
    fs::permissions(exe, fs::perms(0555));
    // The child changes its user, working folder, stderr and environment. A separate process keeps
    // all of that away from the tests that follow.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each step that can fail has its own exit code, which the parent prints. _exit skips
        // destructors and the test framework's shutdown, so the child does not clean up the
        // folders the parent still needs.
        if (!become_unprivileged({user, tmp.file("work")})) ::_exit(3);
        if (::chdir(tmp.file("work").c_str()) != 0) ::_exit(4);
        std::FILE *said = std::fopen("said.txt", "w");
        // Descriptor 2 is redirected into a file, so that the parent can read afterwards what the
        // launcher printed to stderr.
        if (!said || ::dup2(::fileno(said), 2) < 0) ::_exit(5);
        ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
        info.setup_host = 0;
        launcher_model_init(m.get(), &settings, &info, nullptr);
        // Points at the read-only folder, which is why this test does not use init(): that would
        // put the writable test folder here.
        std::snprintf(m->exe_dir, sizeof m->exe_dir, "%s", exe.c_str());
        launcher_model_set_rom(m.get(), disc.c_str());
        launcher_model_persist_sidecars(m.get());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::permissions(exe, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(exe / "rom.cfg"));
    EXPECT_EQ(text_of(user / "quorvalen" / "rom.cfg"), disc + "\n");
    EXPECT_EQ(text_of(user / "quorvalen" / "disc.cfg"), disc + "\n");
    // The working folder gets its own copy; no BIOS is chosen, so no bios.cfg.
    EXPECT_EQ(text_of(tmp.file("work/rom.cfg")), disc + "\n");
    EXPECT_FALSE(fs::exists(user / "quorvalen" / "bios.cfg"));
    const std::string said = text_of(tmp.file("work/said.txt"));
    const std::string line = "[launcher] " + exe.string() + " is read-only; setup files are kept in " +
                             (user / "quorvalen").string() + "\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // The first and last match being the same means one notice, although both rom.cfg and disc.cfg
    // were sent to the per-user folder.
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once";
}

// Over the working folder then the program's, the first file there
// answers, even when what it names is gone; the program's only stands in
// for a missing one.
TEST_F(LauncherMedia, TheWorkingFoldersSetupFileComesBeforeTheProgramsOne) {
    // The per-user folder stays empty, so the answers below can come only from the working folder
    // or the program's.
    const fs::path work = tmp.file("cwd"), prog = tmp.file("prog"), user = tmp.file("nouser");
    for (const fs::path &d : {work, prog, user}) fs::create_directories(d);
    put(prog / "other.cue", "x");
    put(work / "rom.cfg", "gone.cue\n");
    put(prog / "rom.cfg", "other.cue\n");
    put(prog / "disc.cfg", "other.cue\r\n");
    put(work / "bios.cfg", "\n");
    put(prog / "bios.cfg", "/some/bios.bin\n");
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because changing the variable may invalidate the pointer from getenv.
    // Whether that pointer was null still decides between restoring the variable and unsetting it.
    const std::string kept = xdg ? xdg : "";
    ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    const std::vector<std::string> folders = {work.string(), prog.string()};
    // A relative name is resolved against the folder of the sidecar that holds it, here the
    // working folder, whether or not the target exists.
    EXPECT_EQ(launcher_sidecar_read(folders, prog.string(), "rom.cfg"), (work / "gone.cue").string());
    // The working folder has no disc.cfg, so the program's answers, and the "\r\n" at its end is
    // not part of the path.
    EXPECT_EQ(launcher_sidecar_read(folders, prog.string(), "disc.cfg"), (prog / "other.cue").string());
    // An empty first line is an answer too: it means no BIOS, and the path in the program's file
    // is not used instead.
    EXPECT_EQ(launcher_sidecar_read(folders, prog.string(), "bios.cfg"), "");
    EXPECT_EQ(launcher_sidecar_read(folders, prog.string(), "none.cfg"), "");
    if (xdg) ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(LauncherMedia, TheSetupFilesAreReadBackFromWhereTheyWereLastWritten) {
    // A read-only program folder still holding an old bios.cfg, and the
    // per-user folder the launcher wrote the current choice to; as in the
    // test above, the reads run unprivileged in a child.
    const fs::path ro = tmp.file("program"), rw = tmp.file("writable"), user = tmp.file("xdg");
    for (const fs::path &d : {ro, rw, user / "quorvalen"}) fs::create_directories(d);
    put(ro / "bios.cfg", "/old/bios.bin\n");
    put(rw / "bios.cfg", "/here/bios.bin\n");
    // Per-user files live in this subfolder of XDG_CONFIG_HOME, which the child sets to the test's
    // own folder.
    put(user / "quorvalen" / "bios.cfg", "/current/bios.bin\n");
    put(user / "quorvalen" / "disc.cfg", "game.cue\r\n");
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(ro, fs::perms(0555));
    struct Case {
        fs::path folder;
        const char *name;
        std::string want;
    };
    const std::vector<Case> cases = {
        {ro, "bios.cfg", "/current/bios.bin"},                       // the per-user file, not the stale one
        {rw, "bios.cfg", "/here/bios.bin"},                          // a writable folder's own file
        {rw, "disc.cfg", (user / "quorvalen" / "game.cue").string()}, // a missing file stood in for
        {ro, "rom.cfg", ""},                                         // nowhere
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The code 100 lies well above the row codes 1 to 4, so a failed change of user is not
        // taken for a wrong answer.
        if (!become_unprivileged({rw})) ::_exit(100);
        ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
        // The exit code is the number of the failing row counted from 1, since 0 has to mean
        // success. A wrong answer in the third row exits with 3.
        for (size_t i = 0; i < cases.size(); i++)
            if (launcher_sidecar_read(cases[i].folder.string(), cases[i].folder.string(), cases[i].name) !=
                cases[i].want)
                ::_exit(int(i) + 1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Write permission comes back before the cleanup, because a file inside a folder cannot be
    // deleted without it.
    fs::permissions(ro, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int failed = WEXITSTATUS(status);
    ASSERT_NE(failed, 100) << "could not become an unprivileged user";
    EXPECT_EQ(failed, 0) << "case " << failed << " read the wrong file";
}

TEST_F(LauncherMedia, JobsReportProgressAndTurnTheirResultsIntoState) {
    const std::string disc = file("game.cue").string();
    const std::string built = file("build/tovalin").string();
    // A build result counts only if it can be executed, so this file gets the permission while
    // notes.txt stays without it.
    fs::permissions(built, fs::perms(0755));
    const std::string not_a_program = file("build/notes.txt").string();
    struct Case {
        const char *what;
        std::vector<float> progress;
        const char *prepare_output;
        int prepare_result;
        int build_after_prepare;
        const char *rebuild_output;
        float want_progress; // seen while the job runs
        const char *want_status, *want_error;
        int want_rebuilds;
    };
    // "PREP", "BUILT" and "TEXT" are markers that the loop replaces with real paths; the table
    // holds only literals. A want_progress of -1 is the indeterminate bar.
    const std::vector<Case> cases = {
        {"no progress stays indeterminate", {}, "", 0, 0, "", -1.0f, "Preparing disc image\xE2\x80\xA6", "prepare broke", 0},
        {"a negative fraction moves only the text", {-1.0f}, "", 0, 0, "", -1.0f, "working", "prepare broke", 0},
        {"a fraction moves the bar", {0.25f}, "", 0, 0, "", 0.25f, "step", "prepare broke", 0},
        {"a prepared disc", {}, "PREP", 1, 0, "", -1.0f, "Preparing disc image\xE2\x80\xA6", "", 0},
        {"prepare then build", {}, "PREP", 1, 1, "BUILT", -1.0f, "Preparing disc image\xE2\x80\xA6", "", 1},
        {"a build that names no executable fails", {}, "PREP", 1, 1, "", -1.0f, "Preparing disc image\xE2\x80\xA6",
         "Rebuild failed.", 1},
        {"a build that names a file that cannot run fails", {}, "PREP", 1, 1, "TEXT", -1.0f,
         "Preparing disc image\xE2\x80\xA6", "REFUSED", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The host is scripted in full before the job starts, since the worker reads these fields
        // without a lock.
        host.progress = c.progress;
        host.prepare_output = std::strcmp(c.prepare_output, "PREP") == 0 ? disc.c_str() : c.prepare_output;
        host.prepare_result = c.prepare_result;
        host.rebuild_output = std::strcmp(c.rebuild_output, "BUILT") == 0  ? built.c_str()
                              : std::strcmp(c.rebuild_output, "TEXT") == 0 ? not_a_program.c_str()
                                                                            : c.rebuild_output;
        host.rebuilds = 0;
        info.build_after_prepare = c.build_after_prepare;
        init();
        // Closed before the start, so the job cannot end before the checks on its running state
        // are done.
        host.gate_open = false;
        launcher_model_start_prepare_disc(m.get(), disc.c_str());
        ASSERT_TRUE(m->job_running);
        // Nothing else starts, and Play waits, while it runs.
        launcher_model_start_rebuild(m.get());
        launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
        EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
        // Fifty short rounds give the worker time to report, and the polls carry its reports into
        // the model.
        for (int i = 0; i < 50; i++) launcher_model_poll_prepare_disc(m.get()), std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FLOAT_EQ(m->job_progress, c.want_progress);
        EXPECT_STREQ(m->job_status, c.want_status);
        host.gate_open = true;
        poll_to_end();
        if (std::strcmp(c.want_error, "REFUSED") == 0) {
            EXPECT_NE(std::string(m->job_error).find("not a program that can be started"), std::string::npos)
                << m->job_error;
        } else {
            EXPECT_STREQ(m->job_error, c.want_error);
        }
        // A count of 1 in the chained rows also shows that the rebuild asked for while the
        // preparation ran was dropped and not queued.
        EXPECT_EQ(host.rebuilds.load(), c.want_rebuilds);
        const bool built_ok = c.want_rebuilds && std::strcmp(c.rebuild_output, "BUILT") == 0;
        EXPECT_STREQ(m->relaunch_exe_path, built_ok ? built.c_str() : "");
        // Setup is done after a prepared disc when no build is wanted; otherwise only after a
        // build that named a runnable program. "PREP" alone gives true, while "PREP" followed by
        // an empty build output gives false.
        EXPECT_EQ(m->setup_done != 0, c.prepare_result && (!c.build_after_prepare || built_ok));
        if (built_ok) {
            EXPECT_STREQ(m->job_status, "Build complete.");
        }
    }
}

TEST_F(LauncherMedia, AFailedJobPutsBackTheBiosInForceBeforeTheProvisionalChoice) {
    const std::string old_bios = file("old.bin", 524288).string(), retail = file("retail.bin", 524288).string();
    host.bios = [&](const char *path, RecompLauncherCBiosVerify *out) {
        // Only the retail image needs preparing, and until then it is not usable. The old BIOS
        // stays usable, so there is a working choice to return to.
        out->usable = std::strcmp(path, retail.c_str()) != 0;
        out->needs_action = !out->usable;
    };
    // The same steps run with a failing and then a successful preparation, so only the result can
    // explain which BIOS is in force at the end.
    for (int result : {0, 1}) {
        SCOPED_TRACE(result);
        std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", old_bios.c_str());
        init();
        m->setup_open = 0; // asked from the dashboard, not the wizard
        host.bios_prepare_result = result;
        launcher_model_request_bios_path(m.get(), retail.c_str());
        ASSERT_TRUE(m->bios_confirm_pending);
        launcher_model_bios_confirm_accept(m.get());
        ASSERT_TRUE(m->job_running) << "the BIOS is prepared on the worker";
        // The new path is already in the settings while the job runs, so a failure has something
        // to undo.
        EXPECT_STREQ(m->settings.bios_path, retail.c_str());
        poll_to_end();
        EXPECT_FALSE(m->bios_tentative);
        EXPECT_STREQ(m->settings.bios_path, result ? retail.c_str() : old_bios.c_str());
        EXPECT_STREQ(m->job_error, result ? "" : "compile failed");
        // The sidecar has to agree with the setting, or the next start would bring back the BIOS
        // whose preparation failed.
        EXPECT_EQ(text_of(tmp.file("bios.cfg")), (result ? retail : old_bios) + "\n");
    }
}

TEST_F(LauncherMedia, CloseDuringAJobAsksAndTheLauncherNeverReturnsWithTheWorkerAlive) {
    const std::string disc = file("game.cue").string();
    host.prepare_output = disc.c_str();
    // The window: starts a job, is asked to close (which asks first) and
    // says yes. Its loop then either goes on drawing frames until the job
    // has ended and the launcher closes by itself, or ends at once (the
    // window torn down), when the entry's own wait is what holds the worker.
    struct Window {
        // Carried through ops.ctx, because the window callbacks capture nothing. It takes the
        // inputs in and brings the observations out.
        std::string disc;
        bool keep_drawing;
        bool asked = false, held_open = false, job_seen_ended = false;
        int frames = 0;
    };
    for (bool keep_drawing : {true, false}) {
        SCOPED_TRACE(keep_drawing ? "the loop draws until the job ends" : "the loop ends at once");
        host.gate_open = false;
        host.job_ended = false;
        LauncherWindowOps ops{};
        ops.open = [](void *, const char *, int, int) { return 1; };
        ops.run = [](void *ctx, LauncherModel *model, const LauncherTheme *) {
            Window &w = *static_cast<Window *>(ctx);
            launcher_model_start_prepare_disc(model, w.disc.c_str());
            launcher_model_request_action(model, LAUNCHER_ACTION_CLOSE);
            // Closing while a job runs raises the question and leaves the action unset, so the
            // frame loop has no reason to stop.
            w.asked = model->close_confirm_pending && model->action == LAUNCHER_ACTION_NONE;
            launcher_model_confirm_close(model, 1);
            // Released a while later, with the loop drawing or gone.
            std::thread([] {
                // The thread is detached because the run callback can return while it still
                // sleeps. It touches only the global host.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                g_host->gate_open = true;
            }).detach();
            // Returns while the worker is still held at the gate, so that only the wait inside the
            // launcher's entry can keep it from returning too early.
            if (!w.keep_drawing) return int(LAUNCHER_ACTION_CLOSE);
            w.held_open = model->action == LAUNCHER_ACTION_NONE && model->close_when_done;
            // A second close request while waiting asks nothing again.
            launcher_model_request_action(model, LAUNCHER_ACTION_CLOSE);
            w.held_open = w.held_open && !model->close_confirm_pending;
            // Nothing here sets an action. The loop ends when a poll collects the finished job and
            // the model turns the waiting close into one.
            for (; w.frames < 5000 && model->action == LAUNCHER_ACTION_NONE; w.frames++) {
                launcher_model_poll_prepare_disc(model);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Needs both the worker's own mark and the model having collected the result, so an
            // early close cannot pass.
            w.job_seen_ended = g_host->job_ended && !model->job_running;
            return model->action;
        };
        ops.logical_size = [](void *, int *w, int *h) { *w = 1000, *h = 700; };
        ops.close = [](void *) {};
        Window w{disc, keep_drawing};
        ops.ctx = &w;
        const int result = launcher_entry_run(&ops, "t", &settings, &info, nullptr, nullptr, nullptr, 0);
        EXPECT_TRUE(w.asked);
        EXPECT_EQ(result, RECOMP_LAUNCHER_CLOSED);
        EXPECT_TRUE(host.job_ended) << "the launcher returned with its worker still running";
        if (keep_drawing) {
            EXPECT_TRUE(w.held_open) << "\"Close when done\" ended the frame loop while the job ran";
            EXPECT_GT(w.frames, 1) << "no frames were drawn while waiting";
            EXPECT_TRUE(w.job_seen_ended) << "the launcher closed before the job ended";
        }
    }
}

TEST_F(LauncherMedia, ClosingBeforeTheChainedBuildPutsBackTheBiosTheBuildWasFor) {
    const std::string disc = file("game.cue").string();
    const std::string old_bios = file("old.bin", 524288).string(), retail = file("retail.bin", 524288).string();
    host.bios = [&](const char *path, RecompLauncherCBiosVerify *out) {
        out->usable = std::strcmp(path, retail.c_str()) != 0;
        out->needs_action = !out->usable;
    };
    // The retail image is compiled in by preparing the disc again, then building.
    info.bios_prepare = nullptr;
    info.build_after_prepare = 1;
    host.prepare_output = disc.c_str();
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", old_bios.c_str());
    init();
    m->setup_open = 0; // asked from the dashboard, not the wizard
    // The disc has to be set first, since preparing this BIOS means preparing that disc again.
    ASSERT_TRUE(launcher_model_set_rom(m.get(), disc.c_str()));
    host.gate_open = false;
    launcher_model_request_bios_path(m.get(), retail.c_str());
    ASSERT_TRUE(m->bios_confirm_pending);
    launcher_model_bios_confirm_accept(m.get());
    ASSERT_TRUE(m->job_running) << "the disc is prepared on the worker";
    EXPECT_STREQ(m->settings.bios_path, retail.c_str());
    // The launcher closes while the preparation runs.
    host.gate_open = true;
    // Waits for the worker and takes in its result, but does not start the follow-up build that a
    // normal poll would.
    launcher_model_finish_jobs(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_EQ(host.rebuilds.load(), 0) << "no build starts while the launcher closes";
    EXPECT_FALSE(m->setup_done);
    EXPECT_FALSE(m->bios_tentative);
    // The preparation itself succeeded, yet the choice is undone: the retail image is usable only
    // after the build, which never ran.
    EXPECT_STREQ(m->settings.bios_path, old_bios.c_str());
    EXPECT_EQ(text_of(tmp.file("bios.cfg")), old_bios + "\n");
}

TEST_F(LauncherMedia, AMediaPathTheModelRefusesIsNeitherPreparedNorBuilt) {
    const std::string disc = file("game.cue").string();
    const std::string built = file("build/tovalin").string();
    fs::permissions(built, fs::perms(0755));
    const std::string other = file("other.cue").string();
    // The scripted build would succeed, so a build started by mistake would show in the count and
    // in the relaunch path.
    host.rebuild_output = built.c_str();
    info.build_after_prepare = 1;
    init();
    ASSERT_TRUE(launcher_model_set_rom(m.get(), disc.c_str()));
    // Locked only after the disc is set, because from here on the model refuses any other path.
    m->media_locked = 1; // the host takes only this disc
    // A path asked for that the model cannot take starts nothing.
    launcher_model_start_prepare_disc(m.get(), other.c_str());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->media_path, disc.c_str());
    // A preparation naming an output the model cannot take ends there,
    // rather than building the disc that was there before.
    host.prepare_output = other.c_str();
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    ASSERT_TRUE(m->job_running);
    poll_to_end();
    // The preparation reports success but names other.cue, which the lock refuses, so the chain
    // has to stop before the build.
    EXPECT_EQ(host.rebuilds.load(), 0);
    EXPECT_FALSE(m->setup_done);
    EXPECT_STRNE(m->job_error, "");
    EXPECT_STREQ(m->relaunch_exe_path, "");
}

TEST_F(LauncherMedia, TheFmvOptimisationsAskFirstAndReportAsBuilds) {
    const std::string disc = file("game.cue").string(), built = file("out/tovalin").string();
    fs::permissions(built, fs::perms(0755));
    info.setup_pgo = pgo_job;
    info.setup_pgo_progress_label = "Scheduling FMV PGO optimize\xE2\x80\xA6";
    struct Case {
        const char *what;
        bool pgo;
        const char *output;
        const char *want_status, *want_error;
    };
    const std::vector<Case> cases = {
        {"PGO", true, "BUILT", "FMV optimize complete.", ""},
        {"PGO naming no program", true, "", "", "FMV optimize failed."},
        {"FMV timing", false, "BUILT", "FMV timing applied.", ""},
        {"FMV timing failed", false, "", "", "FMV timing apply failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the FMV-timing rows get this callback, so the PGO rows show that the PGO path does
        // not depend on it.
        info.setup_fmv_timing = c.pgo ? nullptr : pgo_job;
        host.rebuild_output = std::strcmp(c.output, "BUILT") == 0 ? built.c_str() : c.output;
        // The result stays 1 in the failing rows too: what makes them fail is the empty program
        // path, not the return code.
        host.rebuild_result = 1;
        // The row before left its disc in the sidecars. Without this, init() would pick it up and
        // the check for a missing disc would find one.
        forget_sidecars();
        init();
        // Without a disc the accepted question names what is missing.
        c.pgo ? launcher_model_request_pgo_optimize(m.get()) : launcher_model_request_fmv_timing_optimize(m.get());
        ASSERT_TRUE(c.pgo ? m->pgo_confirm_pending : m->fmv_timing_confirm_pending);
        c.pgo ? launcher_model_pgo_confirm_accept(m.get()) : launcher_model_fmv_timing_confirm_accept(m.get());
        EXPECT_FALSE(m->job_running);
        EXPECT_STREQ(m->job_error, c.pgo ? "Select a disc image before optimizing FMV."
                                         : "Select a disc image before applying FMV timing.");
        launcher_model_set_rom(m.get(), disc.c_str());
        c.pgo ? launcher_model_request_pgo_optimize(m.get()) : launcher_model_request_fmv_timing_optimize(m.get());
        // Held at the gate, so the starting title and status can be read before the result
        // replaces them.
        host.gate_open = false;
        c.pgo ? launcher_model_pgo_confirm_accept(m.get()) : launcher_model_fmv_timing_confirm_accept(m.get());
        ASSERT_TRUE(m->job_running);
        EXPECT_STREQ(m->job_title, c.pgo ? "Optimize FMV Playback" : "Apply FMV Timing Opt");
        // The PGO text is the label set in info above, while FMV timing shows the model's own
        // wording.
        EXPECT_STREQ(m->job_status, c.pgo ? "Scheduling FMV PGO optimize\xE2\x80\xA6"
                                          : "Regenerating sources and rebuilding\xE2\x80\xA6");
        host.gate_open = true;
        poll_to_end();
        EXPECT_STREQ(m->job_status, c.want_status);
        EXPECT_STREQ(m->job_error, c.want_error);
        EXPECT_STREQ(m->relaunch_exe_path, *c.want_error ? "" : built.c_str());
    }
    // This program's setup host has no FMV-timing callback: nothing is asked.
    info.setup_fmv_timing = nullptr;
    init();
    launcher_model_request_fmv_timing_optimize(m.get());
    EXPECT_FALSE(m->fmv_timing_confirm_pending);
}

TEST_F(LauncherMedia, TheToolchainStepUsesWhatIsThereOrInstallsOrUpdatesIt) {
    info.setup_ensure_toolchain = toolchain_job;
    info.setup_toolchain_ready = toolchain_ready;
    info.setup_toolchain_update_available = toolchain_update;
    // A lambda without captures converts to the plain function pointer that info holds.
    info.setup_toolchain_repair_note = [] { return "The toolchain is broken; install it again."; };
    struct Case {
        const char *what;
        int ready, update, auto_download;
        const char *zip;
        int result;
        int want_mode; // -1: no job
        const char *want_status, *want_error;
        bool want_ready;
    };
    // The modes the job receives are 0 for a chosen zip, 1 for a download and 2 for an update. -1
    // means that the step is settled without a job.
    const std::vector<Case> cases = {
        {"one is there", 1, 0, 1, "", 1, -1, "Using existing portable toolchain.", "", true},
        {"download", 0, 0, 1, "", 1, 1, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.", "", true},
        {"update", 1, 1, 1, "", 1, 2, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.", "", true},
        {"from a zip", 0, 0, 0, "/tmp/tools.zip", 1, 0, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.", "",
         true},
        {"nothing to install from", 0, 0, 0, "", 1, -1, "The toolchain is broken; install it again.",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", false},
        {"a failed download", 0, 0, 1, "", 0, 1, "", "download refused", false},
        {"a pack refused by its check", 0, 0, 1, "", RECOMP_LAUNCHER_TOOLCHAIN_REFUSED, 1, "", "download refused", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.toolchain_ready = c.ready, host.toolchain_update = c.update, host.toolchain_result = c.result;
        host.toolchain_mode = -1;
        // The init asks the host whether a toolchain is ready and has an update, so the script
        // above has to be in place before it.
        init();
        EXPECT_EQ(m->toolchain_ready != 0, c.ready != 0);
        // An update counts only for a toolchain that is already there.
        EXPECT_EQ(m->toolchain_update_available != 0, c.ready && c.update);
        if (c.update) {
            EXPECT_STREQ(m->toolchain_latest_version, "v2");
        }
        // Set after init(), directly in the model, as the wizard's own choices would be.
        m->toolchain_auto_download = uint8_t(c.auto_download);
        std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", c.zip);
        launcher_model_start_ensure_toolchain(m.get());
        if (m->job_running) {
            EXPECT_STREQ(m->job_title, c.want_mode == 2 ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
            poll_to_end();
        }
        EXPECT_EQ(host.toolchain_mode.load(), c.want_mode);
        if (c.want_mode == 0) {
            EXPECT_EQ(host.toolchain_zip, c.zip);
        }
        EXPECT_STREQ(m->job_status, c.want_status);
        EXPECT_STREQ(m->job_error, c.want_error);
        EXPECT_EQ(m->toolchain_ready != 0, c.want_ready);
        // A pack refused by its check is not offered again from the same
        // source; any other failure may be tried again.
        const bool failed = c.want_mode >= 0 && c.result == RECOMP_LAUNCHER_TOOLCHAIN_REFUSED;
        // Going on needs a ready toolchain or a source to get one from. "Nothing to install from"
        // has neither and is blocked; the failed download still has automatic download on and may
        // go on; the refused pack is blocked despite it.
        EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()) != 0,
                  !failed && (c.want_ready || c.auto_download || *c.zip));
    }
    // A pending update can be declined.
    host.toolchain_ready = 1, host.toolchain_update = 1;
    init();
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_TRUE(m->toolchain_update_skipped);
    EXPECT_STREQ(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
    // Reset so that a job started after the skip would show up as mode 2 instead of -1.
    host.toolchain_mode = -1;
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_EQ(host.toolchain_mode.load(), -1) << "the kept toolchain is used";
}

TEST_F(LauncherMedia, TheSetupHostIsToldTheChosenDiscsAndBios) {
    info.setup_persist = persist_setup;
    info.setup_persist_discs = persist_discs;
    const std::string a = file("Game (Disc 1).cue").string(), b = file("Game (Disc 2).cue").string();
    init();
    launcher_model_set_rom(m.get(), a.c_str());
    // Setting the disc may already have reached the persist callbacks, so the list is emptied to
    // count only the next call.
    host.persisted.clear();
    launcher_model_persist_sidecars(m.get());
    ASSERT_EQ(host.persisted.size(), 1u);
    EXPECT_EQ(host.persisted[0], "one:" + a + "|");
    // A set of discs goes as the set.
    set_discs({a.c_str(), b.c_str()});
    // set_discs only changes info, so the model has to be initialised again to see the two discs.
    init();
    host.persisted.clear();
    launcher_model_persist_sidecars(m.get());
    // Both callbacks are installed, and a single entry shows that the set replaces the one-disc
    // call instead of adding to it.
    ASSERT_EQ(host.persisted.size(), 1u);
    EXPECT_EQ(host.persisted[0], "set:" + a + "," + b + ",|");
}

TEST_F(LauncherMedia, PlayWithABiosThatMustBePreparedAsksHowToGoOn) {
    const std::string disc = file("game.cue").string(), bios = file("retail.bin", 524288).string();
    host.bios = [](const char *path, RecompLauncherCBiosVerify *out) {
        // Only the empty path is usable; any named image first needs preparing, which is what
        // blocks Play below.
        out->usable = !*path;
        out->needs_action = *path != 0;
        std::snprintf(out->status, sizeof out->status, "%s", *path ? "needs preparing" : "OpenBIOS");
    };
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios.c_str());
    init();
    ASSERT_TRUE(launcher_model_bios_applies(m.get()));
    launcher_model_set_rom(m.get(), disc.c_str());
    ASSERT_TRUE(launcher_model_bios_blocks_play(m.get()));
    launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_NONE);
    EXPECT_TRUE(m->bios_play_prompt);
    launcher_model_bios_play_cancel(m.get());
    // Cancelling only closes the prompt. The chosen image stays, so the next Play request asks
    // again.
    EXPECT_FALSE(m->bios_play_prompt);
    // OpenBIOS plays at once.
    launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
    launcher_model_bios_play_use_openbios(m.get());
    EXPECT_FALSE(m->bios_play_prompt);
    EXPECT_STREQ(m->settings.bios_path, "");
    // With the BIOS path now empty the script answers usable, so this request goes through without
    // a prompt.
    launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_PLAY);
    // Generate prepares the chosen image on the worker.
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios.c_str());
    // Starts again from the retail image, since the part above switched the model to OpenBIOS.
    init();
    launcher_model_set_rom(m.get(), disc.c_str());
    launcher_model_request_action(m.get(), LAUNCHER_ACTION_PLAY);
    launcher_model_bios_play_generate(m.get());
    EXPECT_FALSE(m->bios_play_prompt);
    EXPECT_TRUE(m->job_running) << "the BIOS is prepared";
    // The job is collected here, so the test does not end with a preparation still under way.
    poll_to_end();
}

TEST_F(LauncherMedia, ABuildWithTheRestartOptionEndsTheLauncherWithTheRebuiltProgram) {
    const std::string disc = file("game.cue").string(), built = file("out/tovalin").string();
    fs::permissions(built, fs::perms(0755));
    host.rebuild_output = built.c_str();
    info.restart_after_build = 1;
    settings_disc = disc;
    LauncherWindowOps ops{};
    ops.open = [](void *, const char *, int, int) { return 1; };
    // The loop as the views run it: poll each frame until an action is set.
    ops.run = [](void *, LauncherModel *model, const LauncherTheme *) {
        launcher_model_set_rom(model, settings_disc.c_str());
        launcher_model_start_rebuild(model);
        // Only the poll can set the action here: it collects the finished build and, with the
        // restart option on, ends the loop.
        for (int i = 0; i < 5000 && model->action == LAUNCHER_ACTION_NONE; i++) {
            launcher_model_poll_prepare_disc(model);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return model->action;
    };
    ops.logical_size = [](void *, int *w, int *h) { *w = 1000, *h = 700; };
    ops.close = [](void *) {};
    char out[1024] = {};
    // The launcher hands back two paths: the disc through this buffer, and the rebuilt program
    // through recomp_launcher_relaunch_exe.
    EXPECT_EQ(launcher_entry_run(&ops, "t", &settings, &info, nullptr, nullptr, out, sizeof out),
              RECOMP_LAUNCHER_REGENERATED);
    char exe[1024] = {};
    ASSERT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 1);
    EXPECT_STREQ(exe, built.c_str());
    EXPECT_STREQ(out, disc.c_str());
}

TEST_F(LauncherMedia, ANewCardIsAFormattedImageThatNeverReplacesAFile) {
    const fs::path card = tmp.file("cards/new.mcd");
    fs::create_directories(card.parent_path());
    char why[256];
    ASSERT_EQ(launcher_memcard_create(card.c_str(), why, sizeof why), 0) << why;
    const std::vector<uint8_t> b = qvtest::read_file(card);
    // 16 blocks of 8192 bytes, or 1024 frames of 128 bytes.
    ASSERT_EQ(b.size(), 131072u);
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    // The first block holds 64 frames (64 * 128 = 8192). The last byte of each is the XOR of the
    // 127 before it.
    for (int f = 0; f < 64; f++) {
        uint8_t x = 0;
        for (int i = 0; i < 127; i++) x ^= b[f * 128 + i];
        EXPECT_EQ(b[f * 128 + 127], x) << "frame " << f;
    }
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E; the rest of the header frame is zero or cancels out.
    EXPECT_EQ(b[127], 0x0E);
    // 0xA0 marks a free directory entry. Its checksum is also 0xA0, so the other bytes of the
    // frame XOR to zero.
    EXPECT_EQ(b[128], 0xA0);
    EXPECT_EQ(b[128 + 127], 0xA0);
    EXPECT_EQ(std::memcmp(&b[63 * 128], &b[0], 128), 0) << "frame 63 is frame 0";
    // Everything after the directory block stays at 0xFF, as on erased flash.
    for (size_t i = 8192; i < b.size(); i++) ASSERT_EQ(b[i], 0xFF) << i;
    struct stat st{};
    ASSERT_EQ(::stat(card.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(card.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left";

    // The serial port's card code loads it as a formatted card, all free.
    const MemcardSlotBinding bind[2] = {{card.c_str(), 1}, {nullptr, 0}};
    // Slot 0 gets the new card and slot 1 is left without one.
    memcard_init_slots(nullptr, bind);
    EXPECT_TRUE(memcard_is_present(0));
    uint8_t frame[128];
    // Sector 1 is the first directory entry, the same bytes checked above at offset 128.
    ASSERT_EQ(memcard_read_sector(0, 1, frame), 0);
    EXPECT_EQ(frame[0], 0xA0);
    MemcardSummary s{};
    memcard_summary_path(card.c_str(), &s);
    EXPECT_TRUE(s.formatted);
    EXPECT_EQ(s.blocks_total - s.blocks_used, 15u);

    // An existing file is refused and left byte for byte.
    const fs::path old = tmp.file("cards/old.mcd");
    put(old, "my saves");
    EXPECT_EQ(launcher_memcard_create(old.c_str(), why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("already exists"), std::string::npos) << why;
    EXPECT_EQ(text_of(old), "my saves");
    EXPECT_EQ(recompui_memcard_format_file(""), -1);
    // Formatting refuses even a card it made itself, and the comparison after it shows that the
    // bytes are unchanged.
    EXPECT_EQ(recompui_memcard_format_file(card.c_str()), -1);
    EXPECT_EQ(qvtest::read_file(card), b);
}

TEST_F(LauncherMedia, ACardWriteCutShortLeavesNoFile) {
    const fs::path dir = tmp.file("cut");
    fs::create_directories(dir);
    // A file size limit holds for the whole process, so it is set in a child that exits right
    // after.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 65536 is half of the 131072 bytes a card needs, so the write breaks off partway.
        // Crossing the limit raises SIGXFSZ, which would kill the child by default; with the
        // signal ignored, the write fails with an error that the code can handle.
        const rlimit lim{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(recompui_memcard_format_file((dir / "card.mcd").c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut write was reported as success";
    // An empty folder rules out a leftover temporary file as well as a short card.
    EXPECT_TRUE(fs::is_empty(dir)) << "a partial card was left behind";
}

TEST_F(LauncherMedia, TheModelsNewCardTakesTheCardOrShowsTheRefusal) {
    init();
    const fs::path card = tmp.file("slot2.mcd");
    // Slots are counted from 0, so index 1 fills memcard_card2.
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, card.c_str()), 1);
    EXPECT_STREQ(m->settings.memcard_card2, card.c_str());
    EXPECT_TRUE(m->memcard_new[1]);
    EXPECT_TRUE(m->memcard_inspected[1]);
    EXPECT_TRUE(m->memcard_formatted[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    put(tmp.file("taken.mcd"), "keep");
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, tmp.file("taken.mcd").c_str()), 0);
    EXPECT_NE(std::string(m->memcard_message[0]).find("already exists"), std::string::npos);
    // A refused file does not become the slot's card; the slot keeps its empty path and shows only
    // the message.
    EXPECT_STREQ(m->settings.memcard_card1, "");
    EXPECT_EQ(text_of(tmp.file("taken.mcd")), "keep");
}

// A UDP socket on 0.0.0.0:port held for the test; -1 when it cannot be had.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port) {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        // The address stays zero, which means all interfaces, 0.0.0.0.
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        // On a failed bind the socket is closed and fd goes back to -1, so the destructor does not
        // close it again and callers can test fd alone.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) ::close(fd), fd = -1;
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

TEST(LauncherUdp, AHeldPortIsBusyAndTheSearchStopsAtTheLastPort) {
    // A port the system gives out, then held.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t n = sizeof a;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        // The port is free again for a moment before HeldPort takes it. If another program gets it
        // first, the assertion on held.fd stops the test.
        port = ntohs(a.sin_port);
        ::close(fd);
    }
    {
        HeldPort held(port);
        ASSERT_GE(held.fd, 0);
        EXPECT_FALSE(launcher_udp_port_available(port));
        const int found = launcher_udp_find_free_port(port, 4);
        EXPECT_GT(found, port) << "the held port is skipped";
        EXPECT_TRUE(launcher_udp_port_available(found));
    }
    EXPECT_TRUE(launcher_udp_port_available(port)) << "the probe leaves nothing bound";
    EXPECT_FALSE(launcher_udp_port_available(0));
    EXPECT_FALSE(launcher_udp_port_available(65536));

    // From 65530 only six ports exist: with all six held nothing is found.
    std::vector<std::unique_ptr<HeldPort>> top;
    // The loop variable is an int because a 16-bit one would wrap from 65535 to 0 and never end.
    for (int p = 65530; p <= 65535; p++) top.push_back(std::make_unique<HeldPort>(p));
    bool all = true;
    for (auto &h : top) all = all && h->fd >= 0;
    // If one of these ports could not be taken, giving up the last one proves nothing, so this
    // part is skipped.
    if (all) {
        EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
        // Only 65535 becomes free, so finding it shows that the search includes the last valid
        // port and, though asked for 32, does not run past it.
        top.back().reset();
        EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
    }

    char bind_text[32];
    ASSERT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
    const int guest = launcher_endpoint_port(bind_text);
    EXPECT_EQ(std::string(bind_text), "0.0.0.0:" + std::to_string(guest));
    // The range from 7778 to 7809 holds 32 ports.
    EXPECT_GE(guest, 7778);
    EXPECT_LE(guest, 7809);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(bind_text, 15), -1);
}

TEST(LauncherUdp, EndpointTextsKeepTheirHostAndChangeTheirPort) {
    const struct {
        const char *text;
        int port;
    } reads[] = {{":0", 7777},           {":70000", 7777},     {"1.2.3.4:9000", 9000}, {"host", 7777},
                 {"host:", 7777},        {"", 7777},           {"[::1]:65535", 65535}, {"a:b:12", 12}};
    // A missing port, or one outside 1 to 65535, reads as 7777. The port follows the last colon,
    // so "a:b:12" gives 12 and the colons inside "[::1]" do no harm.
    for (const auto &r : reads) EXPECT_EQ(launcher_endpoint_port(r.text), r.port) << r.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);

    const struct {
        const char *before;
        size_t size;
        int port, result;
        const char *after;
    } sets[] = {
        {":7777", 32, 9000, 0, "0.0.0.0:9000"},
        {"[::1]:7777", 32, 9001, 0, "[::1]:9001"},
        {"example.org", 32, 80, 0, "example.org:80"},
        {"host:1", 32, 0, -1, "host:1"},
        {"host:1", 3, 80, -1, "host:1"},
        {"longhostname:1", 10, 80, -1, "longhostname:1"},
    };
    for (const auto &s : sets) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", s.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, s.size, s.port), s.result) << s.before;
        // Compared after failures too: a refused port or a size that is too small leaves the old
        // text whole, not cut short.
        EXPECT_STREQ(buf, s.after);
    }
}

} // namespace
