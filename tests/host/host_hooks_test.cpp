// The host hooks: pause stack, draw callbacks, input sink, video change
// bits, command-line quoting and the relaunch road.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/host_hooks.h"
#include "host/host_main.h"
#include "present/host_overlay.h"
#include "support/test_support.h"

namespace {

// Calls the host hook functions directly and checks their return values, what they hand to
// callbacks and the state they leave behind. Registrations outlive a single call, so a test
// installs a callback with a context pointer, triggers it through the matching draw or dispatch
// call, and detaches it before a context on its own stack goes away. Counters in those contexts
// carry the result back. One test shares them with a presenting thread; the relaunch tests run in
// a child process because the call ends or replaces its process.
const char *s_probe_saw = "unset";
// Vetoes only the reason "debug". The null check comes first because a push may carry no reason,
// which strcmp must not see.
int probe_refuse_debug(const char *reason) {
    s_probe_saw = reason;
    return reason && std::strcmp(reason, "debug") == 0;
}

TEST(HostPause, StackLimitsReasonsAndVeto) {
    static const char *reasons[9] = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    for (int i = 0; i < 8; i++) EXPECT_EQ(psx_host_pause_push(reasons[i]), 1);
    EXPECT_EQ(psx_host_pause_push(reasons[8]), 0) << "the ninth push is refused";
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "r8");
    // Nine pops for eight entries: the extra one must leave the depth at 0.
    for (int i = 0; i < 9; i++) psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);

    psx_host_pause_set_refuse_probe(probe_refuse_debug);
    // The probe gets the raw null, although the stack then names the entry "host". Starting
    // s_probe_saw at "unset" shows that the probe ran at all.
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_EQ(s_probe_saw, nullptr) << "the probe receives the reason unchanged";
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    // A vetoed push must leave the stack as it was, so the depth stays 1 and one pop empties it.
    EXPECT_EQ(psx_host_pause_push("debug"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 1);
    psx_host_pause_set_refuse_probe(nullptr);
    psx_host_pause_pop();
}

struct DrawLog {
    std::atomic<int> calls{0};
    int w = 0, h = 0;
};

void log_draw(int w, int h, void *ctx) {
    auto *log = static_cast<DrawLog *>(ctx);
    log->w = w;
    log->h = h;
    log->calls++;
}

// At namespace scope because the single context pointer of the replacing callbacks already carries
// the log being replaced.
DrawLog s_second;
// Swaps its own hook from inside a draw, so the next draw lands in s_second. A setter that simply
// waited for the running draw to end would wait for its own caller here.
void replace_self(int, int, void *ctx) {
    static_cast<DrawLog *>(ctx)->calls++;
    psx_host_overlay_set_draw_cb(log_draw, &s_second);
}

void replace_hud_self(int, int, void *ctx) {
    static_cast<DrawLog *>(ctx)->calls++;
    psx_host_set_hud_draw_cb(log_draw, &s_second);
}

TEST(HostDraw, CallbacksRunWithTheDrawableSizeAndSkipEmptySizes) {
    DrawLog overlay, hud;
    psx_host_overlay_set_draw_cb(log_draw, &overlay);
    psx_host_set_hud_draw_cb(log_draw, &hud);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // A zero width and a negative height both count as empty, so neither callback may run.
    psx_host_overlay_draw(0, 480);
    psx_host_hud_draw(640, -1);
    EXPECT_EQ(overlay.calls, 0);
    EXPECT_EQ(hud.calls, 0);
    psx_host_overlay_draw(640, 480);
    psx_host_hud_draw(320, 240);
    EXPECT_EQ(overlay.calls, 1);
    EXPECT_EQ(overlay.w, 640);
    EXPECT_EQ(hud.h, 240);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST(HostDraw, ACallbackMayReplaceItselfWithoutDeadlock) {
    DrawLog first;
    // s_second keeps its count between runs in one process, so it restarts here for the totals
    // below to hold.
    s_second.calls = 0;
    psx_host_overlay_set_draw_cb(replace_self, &first);
    psx_host_overlay_draw(10, 10);
    psx_host_overlay_draw(10, 10);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(s_second.calls, 1);

    // The HUD pair adds one call to each log again, which takes both from 1 to 2.
    psx_host_set_hud_draw_cb(replace_hud_self, &first);
    psx_host_hud_draw(10, 10);
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(s_second.calls, 2);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
}

// A context that knows which hook it was installed on: a draw of the
// other hook, or of another size, reaching it is counted as wrong.
struct RoutedLog {
    enum Hook { kOverlay, kHud } hook;
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    explicit RoutedLog(Hook h) : hook(h) {}
};

// Each installed function passes the hook it stands for, so a crossed registration shows as a
// mismatch with the log's own hook. The presenter draws only at 64 by 64. A wrong draw still
// raises calls.
void routed_draw(RoutedLog::Hook reached, int w, int h, void *ctx) {
    auto *log = static_cast<RoutedLog *>(ctx);
    if (log->hook != reached || w != 64 || h != 64) log->wrong++;
    log->calls++;
}
void routed_overlay(int w, int h, void *ctx) { routed_draw(RoutedLog::kOverlay, w, h, ctx); }
void routed_hud(int w, int h, void *ctx) { routed_draw(RoutedLog::kHud, w, h, ctx); }

// A presenting thread draws while the main thread keeps replacing both
// callbacks. Every draw reaches only the callback installed on its hook;
// once a setter returns, its old context is never touched again (checked
// one round later, and the sanitizers catch a use after free); and draws
// issued after the last replacement reach the callbacks installed last.
TEST(HostDraw, ReplacingCallbacksWhileDrawsRunIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<int> issued{0};
    std::thread presenter([&] {
        while (!stop) {
            psx_host_hud_draw(64, 64);
            psx_host_overlay_draw(64, 64);
            // Rises only after both draws, so it counts finished passes.
            issued++;
        }
    });
    int reached = 0, wrong = 0;
    RoutedLog *old_overlay = nullptr, *old_hud = nullptr;
    int old_overlay_calls = 0, old_hud_calls = 0;
    // Checks and frees the pair of the round before. Its counts were taken after both hooks were
    // cleared, so a later rise means a draw still held the old context. Both pointers are set
    // together, so one null test covers the first round.
    auto retire = [&] {
        if (!old_overlay) return;
        EXPECT_EQ(old_overlay->calls, old_overlay_calls) << "a replaced overlay context was drawn to";
        EXPECT_EQ(old_hud->calls, old_hud_calls) << "a replaced HUD context was drawn to";
        reached += old_overlay->calls + old_hud->calls;
        wrong += old_overlay->wrong + old_hud->wrong;
        delete old_overlay;
        delete old_hud;
    };
    for (int i = 0; i < 2000; i++) {
        auto *a = new RoutedLog(RoutedLog::kOverlay);
        auto *b = new RoutedLog(RoutedLog::kHud);
        psx_host_overlay_set_draw_cb(routed_overlay, a);
        psx_host_set_hud_draw_cb(routed_hud, b);
        // Clearing has to precede reading the counts below: they are final only once no draw can
        // still use a or b.
        psx_host_overlay_set_draw_cb(nullptr, nullptr);
        psx_host_set_hud_draw_cb(nullptr, nullptr);
        retire();
        old_overlay = a;
        old_hud = b;
        old_overlay_calls = a->calls;
        old_hud_calls = b->calls;
    }
    // Pairs are freed one round late, so the last one is still left here.
    retire();
    RoutedLog last_overlay(RoutedLog::kOverlay), last_hud(RoutedLog::kHud);
    psx_host_overlay_set_draw_cb(routed_overlay, &last_overlay);
    psx_host_set_hud_draw_cb(routed_hud, &last_hud);
    // Three more finished passes guarantee two whole ones after the installation. With before at
    // 10, the pass that makes 11 may have started earlier, but those that make 12 and 13 did not;
    // hence the lower bound of 2 below.
    const int before = issued;
    while (issued < before + 3) std::this_thread::yield();
    stop = true;
    // After the join issued no longer changes, and nothing draws into the two logs on this stack.
    presenter.join();
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    EXPECT_GE(last_overlay.calls, 2) << "draws after the last replacement reach the overlay callback";
    EXPECT_GE(last_hud.calls, 2) << "and the HUD callback";
    EXPECT_EQ(last_overlay.wrong + last_hud.wrong + wrong, 0) << "every draw reached its own hook's callback";
    // A pass makes two draws, so 100 passes allow 200 calls, plus a slack of 2. Draws that met a
    // cleared hook reach no log, hence a bound and not an equality.
    EXPECT_LE(reached + last_overlay.calls + last_hud.calls, 2 * issued + 2) << "no draw reached two callbacks";
}

// Consumes even numbers and counts every event it gets. It reads ev unchecked, so a null event
// must be stopped before the sink.
int consume_even(const void *ev, void *ctx) {
    ++*static_cast<int *>(ctx);
    return *static_cast<const int *>(ev) % 2 == 0;
}

TEST(HostInput, SinkCaptureAndProviderRegisters) {
    int seen = 0, even = 2, odd = 3;
    EXPECT_EQ(psx_host_input_sink_dispatch(&even), 0) << "no sink";
    psx_host_set_input_sink(consume_even, &seen);
    EXPECT_EQ(psx_host_input_sink_dispatch(&even), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&odd), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    // Two, from even and odd: the dispatch without a sink and the null event add nothing.
    EXPECT_EQ(seen, 2);
    psx_host_set_input_sink(nullptr, nullptr);

    // The query answers 0 or 1, not the value that was set.
    psx_host_set_ui_capture(7);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);

    PsxMenuProvider good{};
    good.version = 1;
    PsxMenuProvider bad{};
    bad.version = 2;
    EXPECT_EQ(psx_menu_set_provider(&good), 1);
    EXPECT_EQ(psx_menu_set_provider(&bad), 0);
    EXPECT_EQ(psx_menu_provider(), &good) << "a refused provider keeps the previous one";
    // Null clears the registration and counts as success. The getter returned the very address
    // that was set, so a provider has to outlive its registration.
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    psx_menu_set_disc_ops(&seen);
    EXPECT_EQ(psx_menu_disc_ops(), &seen);
}

TEST(HostVideo, ChangeBits) {
    PsxHostVideoSettings a{0, 0, 1, 4, 1, 0, 0, 1000};
    PsxHostVideoSettings b = a;
    b.internal_resolution = 6;
    // The plain call asks for no restart here, while the backend form gives bit 0x02 for backend 0
    // and nothing for 1. The live bit 0x80 is reported as well.
    EXPECT_EQ(psx_host_video_restart_bits(&a, &b), 0u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 0), 0x02u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 1), 0u);
    EXPECT_EQ(psx_host_video_live_changes(&a, &b), 0x80u);

    PsxHostVideoSettings c = a;
    c.fullscreen = 1;
    c.frame_generation = 1;
    c.renderer = 0;
    c.scale = 2;
    c.present_thread = 1;
    // The five assignments split into live bits 0x41 and restart bits 0x07; the two masks are
    // separate numberings, so bit 0x01 occurs in both.
    EXPECT_EQ(psx_host_video_live_changes(&a, &c), 0x41u);
    EXPECT_EQ(psx_host_video_restart_bits(&a, &c), 0x07u);
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &c), 0u);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, nullptr, 0), 0u);
}

TEST(CommandLineQuoting, Table) {
    struct Case {
        const char *arg;
        const char *quoted;
    };
    // Backslashes are doubled only before a quote or before the closing quote. In the x, two
    // backslashes, quote, y case the two become four, and a fifth escapes the quote.
    const Case cases[] = {
        {"a", "a"},
        {"", "\"\""},
        {nullptr, "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"dir with space\\", "\"dir with space\\\\\""},
        {"C:\\path\\x", "C:\\path\\x"},
        {"a\\b c", "\"a\\b c\""},
        {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const Case &c : cases) {
        char buf[64];
        size_t n = psx_win_cmdline_quote(c.arg, buf, sizeof buf);
        EXPECT_STREQ(buf, c.quoted) << (c.arg ? c.arg : "(null)");
        EXPECT_EQ(n, std::strlen(c.quoted));
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    // The result is the full quoted length, 7 characters plus 2 quotes, whatever fits. Four bytes
    // hold three characters and the terminator; size 0 or a null buffer only measures.
    EXPECT_EQ(psx_win_cmdline_quote("abc def", small, sizeof small), 9u);
    EXPECT_STREQ(small, "\"ab");
    char untouched = 'q';
    EXPECT_EQ(psx_win_cmdline_quote("abc def", &untouched, 0), 9u);
    EXPECT_EQ(untouched, 'q');
    EXPECT_EQ(psx_win_cmdline_quote("abc def", nullptr, 100), 9u);

    // Joining nothing gives an empty heap string, not null, and the caller frees it.
    char *empty = psx_win_cmdline_join(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    char a0[] = "tovalin", a1[] = "--bios", a2[] = "my bios.bin";
    char *argv[] = {a0, a1, a2};
    char *line = psx_win_cmdline_join(3, argv);
    EXPECT_STREQ(line, "tovalin --bios \"my bios.bin\"");
    std::free(line);
}

std::string s_marker;
// The hook takes no argument, so the path travels in s_marker. The temporary stream closes at the
// end of the statement, which puts the bytes in the file before the process image goes.
void write_marker() { std::ofstream(s_marker) << "saved"; }

TEST(Relaunch, ExitHandlersRunBeforeTheImageIsReplaced) {
    qvtest::TempDir tmp;
    s_marker = tmp.file("options-saved").string();
    // The relaunched image is this test program running no test at all.
    char a0[] = "quorvalen_tests", a1[] = "--gtest_filter=NoSuchTest.Nothing";
    char *argv[] = {a0, a1, nullptr};
    // The hook and the replacement happen in the child. Code 3 appears only if the relaunch
    // returns, and the marker file is how the parent learns that the hook ran.
    EXPECT_EXIT(
        {
            psx_relaunch_set_before_hook(write_marker);
            psx_relaunch_self(2, argv);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(qvtest::read_file(s_marker).size(), 5u) << "the before-relaunch work ran";
}

TEST(Relaunch, AFailedRelaunchExitsNonZeroAndSaysWhy) {
    EXPECT_EXIT(QuorvalenV4::host_relaunch_or_exit(0, nullptr), ::testing::ExitedWithCode(1),
                "quorvalen: relaunch failed");
}

} // namespace
