// The probe, profile, interpreter, dispatch, overlay, mod and translator
// command families over loopback, and the bad-input sweep: every numeric
// field gets the malformed values and every path field the names that
// would leave the output folder, and nothing outside it is created.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debugcmd/debug_cmd_fixture.h"
#include "diag/debug_hooks.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "diag/guest_cycle_profile.h"
#include "mods/func_override.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_resident.h"
#include "overlay/overlay_module.h"
#include "psx_cpu.h"
#include "xlate/text_xlate.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Case = qvtest::DebugCase;

class DebugCmdState : public qvtest::DebugCommands {
protected:
    // Every entry below a folder, recursively.
    static std::vector<std::string> tree(const fs::path &p) {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            names.push_back(fs::relative(it->path(), p).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DebugCmdState, ProbeWatchAndProfileCommands) {
    run({
        {R"({"cmd":"pc_probe_arm","id":1,"pcs":"0, 0x80010000 0x00010000"})",
         [](const json &j) { EXPECT_EQ(j["n_pcs"], 1) << "0 is dropped and both forms are one physical PC"; }},
        {R"({"cmd":"pc_probe_arm","id":2})",
         [](const json &j) { EXPECT_EQ(j["error"], "pc_probe_arm needs pcs=... and/or vq_intro=1..5"); }},
        {R"({"cmd":"pc_probe_arm","id":3,"vq_intro":3,"n":500})",
         [](const json &j) {
             EXPECT_EQ(j["n_pcs"], 8);
             EXPECT_EQ(j["sample_max"], 64);
         }},
        {R"({"cmd":"pc_probe_arm","id":4,"vq_intro":-7})", [](const json &j) { EXPECT_EQ(j["n_pcs"], 9); }},
        {R"({"cmd":"pc_probe_dump","id":5})",
         [](const json &j) {
             EXPECT_EQ(j["slots"].size(), 9u);
             EXPECT_EQ(j["slots"][0]["pc"], "0x00044580");
         }},
        {R"({"cmd":"cyc_watch","id":6})", [](const json &j) { EXPECT_EQ(j["error"], "cyc_watch requires pc"); }},
        {R"({"cmd":"cyc_watch","id":7,"pc":"0x80010000","end":"0x80000000","n":5000})",
         [](const json &j) {
             EXPECT_EQ(j["region"], 0) << "physical end 0 is point mode";
             EXPECT_EQ(j["anchor_phys"], "0x00010000");
             EXPECT_EQ(j["max_hits"], 1024);
         }},
        {R"({"cmd":"cyc_watch_dump","id":8})", [](const json &j) { EXPECT_EQ(j["armed"], 1); }},
        {R"({"cmd":"cyc_watch_clear","id":9})", [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"cyc_watch_dump","id":10})", [](const json &j) { EXPECT_EQ(j["armed"], 0); }},
        {R"({"cmd":"ra_load_watch","id":11,"value":"0x80012345"})",
         [](const json &j) {
             EXPECT_EQ(j["watch"], "0x80012345");
             EXPECT_EQ(j["regs"].size(), 32u);
             EXPECT_TRUE(j["regs"].contains("ra"));
         }},
        {R"({"cmd":"s3_smear_watch","id":12,"lo":"0x10","hi":"0x20"})",
         [](const json &j) { EXPECT_EQ(j["armed"], true); }},
        {R"({"cmd":"phase_profile","id":13,"window":100})", [](const json &j) { EXPECT_EQ(j["window_s"], 62); }},
        {R"({"cmd":"phase_hot","id":14,"set":"static"})", [](const json &j) { EXPECT_EQ(j["set"], "static"); }},
        {R"({"cmd":"stack_profile","id":15})", [](const json &j) { EXPECT_EQ(j["sp"]["stride"], 128); }},
        {R"({"cmd":"ce_profile","id":16})", [](const json &j) { EXPECT_EQ(j["ce"]["cur_frame"], 4294967295u); }},
        {R"({"cmd":"starv_ring","id":17})", [](const json &j) { EXPECT_EQ(j["returned"], 0); }},
    });
}

TEST_F(DebugCmdState, GuestCycleProfileGroupsAndWritesItsCsvInsideTheOutputFolder) {
    for (uint32_t i = 0; i < 10; i++) {
        g_psx_last_fn_entry = i < 7 ? 0x80010000u : 0x80020000u;
        s_frame_count = i;
        gcp_record(1000 + i, 100 + i);
    }
    run({
        {R"({"cmd":"gcp_ring","id":1})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 10);
             EXPECT_EQ(j["oldest_frame"], 0);
             EXPECT_EQ(j["newest_frame"], 9);
             EXPECT_EQ(j["newest_cycle"], 1009);
         }},
        {R"({"cmd":"gcp_ring","id":2,"key":"zz","frame_hi":-5})",
         [](const json &j) {
             EXPECT_EQ(j["key"], "fn") << "any other letter groups by function";
             EXPECT_EQ(j["rows"], 10) << "a negative frame_hi includes every frame";
             ASSERT_EQ(j["top"].size(), 2u);
             EXPECT_EQ(j["top"][0]["addr"], "0x80010000");
             EXPECT_EQ(j["top"][0]["weight"], 100 + 101 + 102 + 103 + 104 + 105 + 106);
         }},
        {R"({"cmd":"gcp_ring","id":3,"key":"fn","frame_lo":8})", [](const json &j) { EXPECT_EQ(j["rows"], 2); }},
        {R"({"cmd":"gcp_ring","id":4,"path":"prof/run.csv","frame_lo":2,"frame_hi":4})",
         [](const json &j) {
             EXPECT_EQ(j["rows"], 3);
             EXPECT_EQ(j["weight"], 102 + 103 + 104);
         }},
        {R"({"cmd":"gcp_ring","id":5,"path":"/tmp/qv-gcp-refused.csv"})",
         [](const json &j) { EXPECT_EQ(j["error"], "absolute path refused: /tmp/qv-gcp-refused.csv"); }},
    });
    std::ifstream csv(out.file("prof/run.csv"));
    std::string header, row;
    std::getline(csv, header);
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    std::vector<std::string> rows;
    while (std::getline(csv, row)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("2,1002,2,102,", 0), 0u) << rows[0];
    EXPECT_FALSE(fs::exists("/tmp/qv-gcp-refused.csv"));
}

TEST_F(DebugCmdState, InterpreterAndDispatchCommands) {
    for (uint32_t i = 0; i < 5; i++) psx_unknown_dispatch_record(0x80050000u + (i % 2) * 4, 0x50000u + (i % 2) * 4, 0, 0, 0);
    CPUState cpu{};
    for (uint32_t i = 0; i < 3; i++) fntrace_record(&cpu, 0x80060000u + i * 4);
    for (int i = 0; i < 10; i++) event_ring_record(EVENT_RING_IRQ_DELIVER, i);
    run({
        {R"({"cmd":"dispatch_stats","id":1})",
         [](const json &j) {
             EXPECT_EQ(j["miss_total"], 5);
             EXPECT_EQ(j["static_hits"], 0);
         }},
        {R"({"cmd":"unknown_dispatch_log","id":2})",
         [](const json &j) {
             ASSERT_EQ(j["summary"].size(), 2u);
             EXPECT_EQ(j["summary"][0]["count"], 3);
         }},
        {R"({"cmd":"unknown_dispatch_log","id":3})",
         [](const json &j) {
             ASSERT_EQ(j["summary"].size(), 2u) << "the summary rebuilt the table from the ring";
             EXPECT_EQ(j["summary"][0]["phys"], "0x00050000");
             EXPECT_EQ(j["summary"][0]["count"], 3);
             EXPECT_EQ(j["unique"], 2);
         }},
        {R"({"cmd":"unknown_dispatch_log","id":4,"tail":100000})",
         [](const json &j) {
             EXPECT_EQ(j["tail"], 5);
             EXPECT_EQ(j["entries"][4]["seq"], 4);
         }},
        {R"({"cmd":"disp_ring","id":5,"count":500})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 3);
             EXPECT_EQ(j["entries"][2]["target"], "0x80060008");
         }},
        {R"({"cmd":"dispatch_check","id":6,"addr":"0"})", [](const json &j) { EXPECT_EQ(j["found"], false); }},
        {R"({"cmd":"event_ring_tail","id":7,"n":0})",
         [](const json &j) {
             EXPECT_EQ(j["ring"]["total"], 10);
             EXPECT_EQ(j["ring"]["events"].size(), 1u) << "n 0 asks for one event";
         }},
        {R"({"cmd":"event_ring_dump","id":8,"path":"rings/events.json"})",
         [](const json &j) { EXPECT_EQ(j["entries"], 10); }},
        {R"({"cmd":"segment_misses","id":9,"tail":5})", [](const json &j) { EXPECT_EQ(j["tail"], 0); }},
        {R"({"cmd":"dirty_block_log","id":10})",
         [](const json &j) {
             EXPECT_EQ(j["total"], 0);
             EXPECT_EQ(j["available"], 0);
         }},
        {R"({"cmd":"dirty_insn_log","id":11,"changed_only":1})", [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"dirty_ram_stats","id":12,"skip":1000000})",
         [](const json &j) {
             EXPECT_EQ(j["per_pc_emitted"], 0);
             EXPECT_EQ(j["per_pc_skipped"], j["per_pc_matching"]);
             EXPECT_EQ(j["dirty_bitmap_words"].size(), dirty_ram_get_bitmap_word_count());
         }},
        {R"({"cmd":"insn_freeze","id":13,"addr":"0x80012340","nth":3})",
         [](const json &j) { EXPECT_EQ(j["freeze_addr"], "0x00012340"); }},
        {R"({"cmd":"insn_freeze_status","id":14})", [](const json &j) { EXPECT_EQ(j["nth"], 3); }},
        {R"({"cmd":"xprobe_watch","id":15})",
         [](const json &j) { EXPECT_EQ(j["count"], 0); EXPECT_TRUE(j.contains("note")); }},
        {R"({"cmd":"xprobe_watch","id":16,"targets":"0x80010000,0x80020000"})",
         [](const json &j) { EXPECT_EQ(j["count"], 2); }},
        {R"({"cmd":"lockstep","id":17,"lo":5})", [](const json &j) { EXPECT_TRUE(j.contains("lockstep")); }},
        {R"({"cmd":"insn_freeze_snapshot","id":18})", [](const json &j) { EXPECT_EQ(j["regs"].size(), 32u); }},
        {R"({"cmd":"dirty_insn_dump_file","id":19,"path":"logs/insn.json"})",
         [](const json &j) { EXPECT_EQ(j["file"], "logs/insn.json"); }},
    });
    const json events = json::parse(std::ifstream(out.file("rings/events.json")));
    EXPECT_EQ(events.size(), 10u);
    EXPECT_TRUE(json::parse(std::ifstream(out.file("logs/insn.json"))).is_array());
    // A file that cannot be written (a folder stands there): the reply keeps
    // its text and the log says why, on one line.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(error_of(R"({"cmd":"dirty_insn_dump_file","id":20,"path":"logs"})"), "open failed");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quorvalen: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(DebugCmdState, OverlayCommands) {
    // The commands switch the run's event stepping, interrupt suppression
    // and blocked routines; later cases get them back as they were.
    struct PutBack {
        uint32_t conservative = g_psx_clock.step_conservative;
        int irq_on = 0;
        uint32_t irq_rate = 0;
        PutBack() { overlay_loader_get_irq_suppress(&irq_on, &irq_rate, nullptr); }
        ~PutBack() {
            g_psx_clock.step_conservative = conservative;
            overlay_loader_set_irq_suppress(irq_on, irq_rate);
            overlay_loader_native_block_clear();
        }
    } put_back;
    run({
        {R"({"cmd":"overlay_native_event_granularity","id":1,"mode":"normal"})",
         [](const json &j) { EXPECT_EQ(j["event_granularity"], "normal"); }},
        {R"({"cmd":"overlay_native_event_granularity","id":2,"mode":"Conservative"})",
         [](const json &j) { EXPECT_EQ(j["event_granularity"], "normal") << "only the exact word"; }},
        {R"({"cmd":"overlay_native_event_granularity","id":3,"mode":"conservative"})",
         [](const json &j) { EXPECT_EQ(j["event_granularity"], "conservative"); }},
        {R"({"cmd":"overlay_native_event_granularity","id":4})",
         [](const json &j) { EXPECT_EQ(j["error"], "missing mode (conservative|normal)"); }},
        {R"({"cmd":"overlay_irq_ratelimit","id":5,"n":0})", [](const json &j) { EXPECT_EQ(j["ratelimit"], 1); }},
        {R"({"cmd":"overlay_native_block","id":6,"addr":"0x80010000"})",
         [](const json &j) { EXPECT_EQ(j["count"], 1); }},
        {R"({"cmd":"overlay_native_block","id":7,"clear":1,"addr":"0x80020000"})",
         [](const json &j) {
             ASSERT_EQ(j["count"], 1);
             EXPECT_EQ(j["blocked"][0], "0x00020000");
         }},
        {R"({"cmd":"overlay_static_entries","id":8})",
         [](const json &j) {
             EXPECT_EQ(j["error"], "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
         }},
        {R"({"cmd":"overlay_dump","id":9,"lo":"0x1FF000"})",
         [](const json &j) { EXPECT_TRUE(j["regions"].empty()); }},
        {R"({"cmd":"autocompile_run","id":10})",
         [](const json &j) {
             EXPECT_EQ(j["started"], 0) << "the compiler is not configured";
             EXPECT_TRUE(j["backend"].is_string());
         }},
        {R"({"cmd":"autocompile_status","id":11})", [](const json &j) { EXPECT_TRUE(j.contains("compile")); }},
        {R"({"cmd":"overlay_loader_status","id":12})", [](const json &j) { EXPECT_TRUE(j.contains("last_msg")); }},
        {R"({"cmd":"data_shards","id":13,"enable":7})", [](const json &j) { EXPECT_TRUE(j.contains("enabled")); }},
        {R"({"cmd":"kernel_bless","id":14})", [](const json &j) { EXPECT_TRUE(j.contains("patch_skips")); }},
        {R"({"cmd":"overlay_fp_dump","id":15,"path":"fp/log.json"})",
         [](const json &j) { EXPECT_EQ(j["entries"], 0); }},
        {R"({"cmd":"overlay_shadow_dump","id":16})", [](const json &j) { EXPECT_TRUE(j.contains("shadow")); }},
    });
    EXPECT_TRUE(json::parse(std::ifstream(out.file("fp/log.json"))).is_array());
}

TEST_F(DebugCmdState, OverlayDumpListsAFileOnlyWhenItWasWritten) {
    // Two runs of dirty pages: 0x100000 and 0x102000..0x103FFF.
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count(), 0);
    words[0x100 / 32] = 1u | (3u << 2);
    dirty_ram_set_bitmap_words(words.data(), static_cast<uint32_t>(words.size()));
    uint8_t *ram = memory_get_ram_ptr();
    std::memset(ram + 0x100000, 0x5A, 0x1000);
    std::memset(ram + 0x102000, 0xA5, 0x2000);
    const std::string line = R"({"cmd":"overlay_dump","id":1,"lo":"0x100000","dir":"ov"})";
    const json first = q(line);
    ASSERT_EQ(first["regions"].size(), 2u) << first.dump();
    for (const json &r : first["regions"]) {
        const fs::path f = out.path() / "ov" / r["file"].get<std::string>();
        EXPECT_EQ(fs::file_size(f), r["size"].get<uint64_t>());
    }
    // A folder where the first region's file goes: that file cannot be
    // written, and the listing says so instead of naming it.
    const fs::path blocked = out.path() / "ov" / first["regions"][0]["file"].get<std::string>();
    fs::remove(blocked);
    fs::create_directories(blocked / "inside");
    ::testing::internal::CaptureStderr();
    const json again = q(line);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(again["regions"].size(), 2u) << again.dump();
    EXPECT_EQ(again["regions"][0]["written"], false);
    EXPECT_FALSE(again["regions"][0].contains("file"));
    EXPECT_EQ(again["regions"][0]["crc32"], first["regions"][0]["crc32"]);
    EXPECT_EQ(again["regions"][1]["file"], first["regions"][1]["file"]);
    EXPECT_NE(err.find("quorvalen: overlay_dump: "), std::string::npos) << err;
    dirty_ram_set_bitmap_words(nullptr, 0);
    std::memset(ram + 0x100000, 0, 0x4000);
}

int reply_with_break(const char *args, char *out, uint32_t size) {
    std::snprintf(out, size, "line one\nsaid \"%s\"", args);
    return 7;
}

// A Latin-1 byte and a tab, or (args "long") quotes that fill the reply
// text but for the room that byte's escape would need.
int reply_latin1(const char *args, char *out, uint32_t size) {
    if (std::strcmp(args, "long") == 0)
        std::snprintf(out, size, "%s\xE9", std::string(1021, '"').c_str());
    else
        std::snprintf(out, size, "caf\xE9\tx");
    return 0;
}

int no_op(struct CPUState *) { return 0; }

TEST_F(DebugCmdState, ModCommandsEscapeWhatModsGive) {
    psx_mod_register_command("echo", reply_with_break);
    psx_mod_register_command("latin", reply_latin1);
    ASSERT_EQ(func_override_add("odd\"id\\x", 0x80010000u, no_op, -1), 0);
    psx_mod_counter_add("count\"er", 3);
    run({
        {R"({"cmd":"mod_cmd","id":1})", [](const json &j) { EXPECT_EQ(j["error"], "name required"); }},
        {R"({"cmd":"mod_cmd","id":2,"name":"nobody"})",
         [](const json &j) { EXPECT_EQ(j["error"], "unknown mod command"); }},
        {R"({"cmd":"mod_cmd","id":3,"name":"echo","args":"hi"})",
         [](const json &j) {
             EXPECT_EQ(j["result"], 7);
             EXPECT_EQ(j["reply"], "line one\nsaid \"hi\"");
         }},
        {R"({"cmd":"mod_cmd","id":9,"name":"latin"})",
         [](const json &j) { EXPECT_EQ(j["reply"], "caf\u00e9x") << "the byte as its code point, the tab dropped"; }},
        {R"({"cmd":"mod_cmd","id":10,"name":"latin","args":"long"})",
         [](const json &j) { EXPECT_EQ(j["reply"], std::string(1021, '"')) << "cut before a whole escape"; }},
        {R"({"cmd":"func_override","id":4})",
         [](const json &j) {
             ASSERT_EQ(j["count"], 1);
             EXPECT_EQ(j["overrides"][0]["id"], "odd\"id\\x");
             EXPECT_EQ(j["overrides"][0]["credit"], "self");
         }},
        {R"({"cmd":"mod_counters","id":5})", [](const json &j) { EXPECT_EQ(j["counters"][0]["name"], "count\"er"); }},
        {R"({"cmd":"resident_events","id":6,"count":0})",
         [](const json &j) { EXPECT_EQ(j["error"], "count must be positive"); }},
        {R"({"cmd":"host_launch_timings","id":8,"count":1000})",
         [](const json &j) {
             EXPECT_EQ(j["capacity"], 256);
             EXPECT_LE(j["entries"].size(), 256u);
         }},
    });
    EXPECT_NE(raw(R"({"cmd":"mod_cmd","id":3,"name":"echo","args":"x"})").find("line one\\nsaid"), std::string::npos)
        << "the line break arrives as backslash-n";
}

// The two commands carry the resident reports themselves: the registry's
// record of a preparation, and the event ring cut by frame and count.
TEST_F(DebugCmdState, ResidentCommandsCarryTheResidentReports) {
    QuorvalenV4::resident::reset_for_tests();
    const PSXResidentSpecFile files[] = {{"NOWHERE.BIN", 0, nullptr}};
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "TITLE\"Q";
    spec.format = "fmt";
    spec.files = files;
    spec.file_count = 1;
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr) << "no disc: the preparation fails, leaving a record";
    const uint64_t frame = s_frame_count;
    psx_resident_record("read", 0, 100, 2048, 1);
    psx_resident_record("miss", -1, 200, 4096, 0);
    std::vector<char> own(1 << 16);
    ASSERT_EQ(psx_resident_status_json(own.data(), static_cast<uint32_t>(own.size())), 1);
    run({
        {R"({"cmd":"resident_status","id":7})",
         [&](const json &j) {
             EXPECT_EQ(j["ok"], true);
             EXPECT_EQ(j["packs"], json::parse(own.data()));
             ASSERT_EQ(j["packs"].size(), 1u);
             EXPECT_EQ(j["packs"][0]["title"], "TITLE\"Q");
             EXPECT_EQ(j["packs"][0]["state"], "failed");
         }},
        {R"({"cmd":"resident_events","id":8,"count":1})",
         [](const json &j) {
             EXPECT_EQ(j["ok"], true);
             EXPECT_EQ(j["total"], 2);
             EXPECT_EQ(j["capacity"], 8192);
             ASSERT_EQ(j["entries"].size(), 1u) << "count keeps the newest";
             EXPECT_EQ(j["entries"][0]["op"], "miss");
             EXPECT_EQ(j["entries"][0]["file"], -1);
         }},
        {R"({"cmd":"resident_events","id":9,"frame_lo":-5})",
         [](const json &j) {
             ASSERT_EQ(j["entries"].size(), 2u);
             EXPECT_EQ(j["entries"][0]["op"], "read");
             EXPECT_EQ(j["entries"][0]["lba"], 100);
         }},
        {"{\"cmd\":\"resident_events\",\"id\":10,\"frame_lo\":" + std::to_string(frame + 1) + "}",
         [](const json &j) { EXPECT_TRUE(j["entries"].empty()) << "both events lie below frame_lo"; }},
    });
    QuorvalenV4::resident::reset_for_tests();
}

TEST_F(DebugCmdState, XlateReloadRereadsAChangedTable) {
    const fs::path dir = out.path() / "game";
    fs::create_directories(dir / "translations");
    const char *src = "835a815b837582b582dc82b782a9";
    std::ofstream(dir / "translations" / "t.toml") << "[[entry]]\nsrc_hex = \"" << src << "\"\nen = \"Save?\"\n";
    ::testing::internal::CaptureStderr();
    text_xlate_init(dir.c_str(), "en");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(q(R"({"cmd":"xlate","id":1})")["xlate"]["table_entries"], 1) << "no sub: the statistics";
    std::ofstream(dir / "translations" / "u.toml") << "[[entry]]\nsrc_hex = \"8250\"\nen = \"1\"\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(q(R"({"cmd":"xlate","id":2,"sub":"reload"})")["xlate"]["entries"], 2);
    EXPECT_EQ(q(R"({"cmd":"xlate","id":3})")["xlate"]["table_entries"], 2);
    ::testing::internal::GetCapturedStderr();
}

// Every numeric field with the malformed values: each request is either
// refused with an error naming the key or answered whole.
TEST_F(DebugCmdState, MalformedNumbersAreClampedOrRefusedByName) {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"fntrace_dump", "count"},      {"fntrace_dump", "seq_lo"},       {"fntrace_dump", "target_lo"},
        {"fn_entry_dump", "seq_hi"},    {"call_focus_dump", "frame_lo"}, {"callret_watch", "lo"},
        {"thread_trace", "count"},      {"thread_trace", "tcb"},          {"sreg_trace_dump", "func_lo"},
        {"restore_trace_window", "byte_seq"}, {"pc_probe_arm", "n"},      {"cyc_watch", "pc"},
        {"phase_profile", "window"},    {"phase_hot", "top"},             {"gcp_ring", "frame_hi"},
        {"gcp_ring", "top"},            {"parity_dump", "count"},         {"devtrace_dump", "cyc_lo"},
        {"mmio_dump", "addr"},          {"rtrace_arm", "lo"},             {"wtrace_add", "hi"},
        {"wtrace_dump", "pc_lo"},       {"wtrace_trans_dump", "seq_lo"},  {"wtrace_del", "slot"},
        {"overlay_irq_ratelimit", "n"}, {"overlay_native_block", "addr"}, {"overlay_cps_probe", "addr"},
        {"overlay_candidates", "pc"},   {"overlay_dump", "lo"},           {"dirty_ram_stats", "lo"},
        {"dirty_ram_stats", "skip"},    {"dirty_insn_log", "pc_lo"},      {"insn_freeze", "addr"},
        {"dispatch_check", "addr"},     {"unknown_dispatch_log", "tail"}, {"disp_ring", "count"},
        {"event_ring_tail", "n"},       {"segment_misses", "tail"},       {"lockstep", "lo"},
        {"resident_events", "count"},   {"host_launch_timings", "count"}, {"data_shards", "enable"},
    };
    const std::vector<std::string> values = {"\"\"", "-1", "\"-1\"", "0x", "\"0x\"", "99999999999999999999",
                                             "\"99999999999999999999\"", "\"12\""};
    for (const auto &[cmd, key] : fields)
        for (const std::string &v : values) {
            const std::string line = "{\"cmd\":\"" + cmd + "\",\"id\":9,\"" + key + "\":" + v + "}";
            SCOPED_TRACE(line);
            const json j = q(line);
            ASSERT_TRUE(j.is_object());
            EXPECT_EQ(j["id"], 9);
            if (j["ok"] == false) {
                EXPECT_FALSE(j["error"].get<std::string>().empty());
            }
        }
    // A setting whose absent value leaves it in force is left by every
    // malformed value too, and "-1" leaves the freeze count.
    const std::vector<std::string> malformed = {"-1", "\"-1\"", "0x", "\"0x\"", "\"\"", "\"7z\""};
    const struct {
        std::string cmd, key, set, query, member;
        std::vector<std::string> values;
        json kept;
    } settings[] = {
        {"data_shards", "enable", "1", R"({"cmd":"data_shards","id":2})", "enabled", malformed, 1},
        {"insn_freeze", "nth", "3", R"({"cmd":"insn_freeze_status","id":2})", "nth", {"-1", "\"-1\""}, 3},
    };
    for (const auto &c : settings)
        for (const std::string &v : c.values) {
            SCOPED_TRACE(c.cmd + " " + v);
            const std::string head = "{\"cmd\":\"" + c.cmd + "\",\"id\":3,\"" + c.key + "\":";
            q(head + c.set + "}");
            q(head + v + "}");
            EXPECT_EQ(q(c.query)[c.member], c.kept);
        }
    // Other values of the freeze count: the default for a malformed one,
    // saturated when huge, refused when below -1.
    for (const auto &[v, want] : std::vector<std::pair<std::string, json>>{
             {"0x", 1}, {"\"12x\"", 1}, {"99999999999999999999", 2147483647}, {"0", 0}}) {
        SCOPED_TRACE(v);
        q(R"({"cmd":"insn_freeze","id":1,"nth":3})");
        q("{\"cmd\":\"insn_freeze\",\"id\":3,\"nth\":" + v + "}");
        EXPECT_EQ(q(R"({"cmd":"insn_freeze_status","id":2})")["nth"], want);
    }
    q(R"({"cmd":"insn_freeze","id":1,"nth":3})");
    EXPECT_EQ(error_of(R"({"cmd":"insn_freeze","id":1,"nth":-5,"addr":"0x100"})"), "nth is not -1 or a count");
    const json frozen = q(R"({"cmd":"insn_freeze_status","id":2})");
    EXPECT_EQ(frozen["nth"], 3);
    EXPECT_NE(frozen["freeze_addr"], "0x00000100") << "a refused request changes nothing";
    q(R"({"cmd":"data_shards","id":1,"enable":0})");
    // A malformed address is refused by name rather than read as 0.
    EXPECT_EQ(error_of(R"({"cmd":"fntrace_dump","id":1,"target_lo":"0x"})"), "target_lo is not a hexadecimal address");
    EXPECT_EQ(error_of(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"-1"})"), "seq_lo is not an unsigned number");
    EXPECT_EQ(error_of(R"({"cmd":"rtrace_arm","id":1,"lo":99999999999999999999,"hi":"0x10"})"),
              "lo is not a hexadecimal address");
    EXPECT_EQ(q(R"({"cmd":"phase_profile","id":1,"window":"99999999999999999999"})")["window_s"], 62);
    EXPECT_EQ(q(R"({"cmd":"fntrace_arm","id":1,"target":"12"})")["target"], "0x00000012");
}

// Every path field with names that leave the output folder: each is
// refused, and nothing outside the folder is created or changed.
TEST_F(DebugCmdState, PathsOutsideTheOutputFolderAreRefusedAndCreateNothing) {
    const qvtest::TempDir outside;
    std::ofstream(outside.file("keep.txt")) << "old";
    ASSERT_EQ(::symlink(outside.path().c_str(), out.file("away").c_str()), 0);
    const std::string long_name(600, 'n');
    const std::vector<std::string> names = {"..", "../escaped", (outside.path() / "abs.json").string(), long_name,
                                            "away/keep.txt", "away/new.json"};
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"gcp_ring", "path"},         {"event_ring_dump", "path"},      {"dirty_block_dump_file", "path"},
        {"dirty_insn_dump_file", "path"}, {"overlay_fp_dump", "path"}, {"overlay_dump", "dir"},
    };
    const auto before = tree(out.path());
    for (const auto &[cmd, key] : fields)
        for (const std::string &n : names) {
            const std::string line = "{\"cmd\":\"" + cmd + "\",\"id\":4,\"lo\":0,\"" + key + "\":\"" + n + "\"}";
            SCOPED_TRACE(cmd + " " + n.substr(0, 40));
            const json j = q(line);
            ASSERT_TRUE(j.is_object());
            EXPECT_EQ(j["ok"], false);
        }
    EXPECT_EQ(tree(outside.path()), std::vector<std::string>{"keep.txt"});
    std::ifstream keep(outside.file("keep.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "old");
    EXPECT_EQ(tree(out.path()), before) << "not even a folder was made";
    EXPECT_FALSE(fs::exists(out.path().parent_path() / "escaped"));
}

} // namespace
