// A debug server on a free loopback port with the real command table, a
// thread of the test playing the emulation thread, and a client that sends
// one request line and parses the reply with nlohmann-json. The output
// folder of client names is a fresh folder of the test. Families are
// checked as tables of request lines, each with a check on its reply.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugcmd/debug_commands.h"
#include "debugcmd/debug_handlers.h"
#include "diag/debug_hooks.h"
#include "diag/fntrace.h"
#include "diag/guest_cycle_profile.h"
#include "diag/debug_client_path.h"
#include "diag/debug_server.h"
#include "diag/debug_server_seam.h"
#include "diag/diag_recorders.h"
#include "diag/event_ring.h"
#include "diag/parity_trace.h"
#include "exec/psx_dispatch_loop.h"
#include "gl/gl_backend_diag.h"
#include "mods/mod_guest_access.h"
#include "overlay/loader_diag.h"
#include "platform/sdl_seam.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

namespace qvtest {

// One request line sent to the debug port and its reply parsed; a reply
// that is not one JSON value fails the test.
inline nlohmann::json ask_json(int port, const std::string &line) {
    const std::string r = ask(port, line + "\n");
    try {
        return nlohmann::json::parse(r);
    } catch (const std::exception &e) {
        ADD_FAILURE() << line << " -> not JSON: " << e.what() << "\n" << r.substr(0, 400);
        return nlohmann::json();
    }
}

// One request line and the check on its parsed reply.
struct DebugCase {
    std::string line;
    std::function<void(const nlohmann::json &)> check;
};

class DebugCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The state the commands report starts as in a fresh process.
        debug_hooks_reset();
        fntrace_reset();
        guest_cycle_profile_reset();
        diag_recorders_reset();
        event_ring_clear();
        parity_trace_arm(0);
        parity_trace_reset();
        device_trace_arm(0);
        device_trace_reset();
        psx_segment_miss_reset();
        overlay_loader_native_block_clear();
        overlay_fp_log_clear();
        psx_mod_guest_access_reset();
        g_psx_dispatch.static_hits = 0;
        debug_cmd_wtrace_reset();
        debug_cmd_rtrace_reset();
        gl_renderer_perf_reset();
        port = free_port();
        debug_server_test_set_deadlines(5000, 20000);
        debug_server_set_command_runner(debug_command_run);
        debug_client_path_set_folder(out.path().c_str());
        ::testing::internal::CaptureStdout();
        debug_server_init(port);
        ::testing::internal::GetCapturedStdout();
        poller = std::thread([this] {
            while (!stop) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Host input commands reach SDL from this thread, which SDL did
            // not create: its per-thread data (the error text an unknown key
            // name sets) is freed only on request.
            qv_sdl_tls_cleanup();
        });
    }
    void TearDown() override {
        stop = true;
        poller.join();
        debug_server_shutdown();
        debug_client_path_set_folder(nullptr);
    }
    // The raw reply to one request line.
    std::string raw(const std::string &line) { return ask(port, line + "\n"); }
    // The reply parsed; a reply that is not one JSON value fails the test.
    nlohmann::json q(const std::string &line) { return ask_json(port, line); }
    // The error text of a refused request ("" when it was not refused).
    std::string error_of(const std::string &line) {
        const nlohmann::json j = q(line);
        return j.is_object() && j.value("ok", true) == false ? j.value("error", std::string("?")) : "";
    }
    // Sends each line in order and runs its check on the reply; a reply
    // that is not a JSON object has already failed in q.
    void run(const std::vector<DebugCase> &cases) {
        for (const DebugCase &c : cases) {
            SCOPED_TRACE(c.line);
            const nlohmann::json j = q(c.line);
            if (j.is_object()) c.check(j);
        }
    }

    TempDir out;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread poller;
};

} // namespace qvtest
