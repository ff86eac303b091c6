// The device, memory and input command families over loopback against the
// real devices: guest programs of the guest kit run on the interpreter
// first (the server thread only answers once a request arrives), then
// the commands read what the run left. Also the bad-input sweep of the
// memory and input commands, and the families whose sources record nothing
// in this build answering their neutral shapes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "debugcmd/debug_cmd_fixture.h"
#include "debugcmd/debug_input.h"
#include "devdiff.h"
#include "diag/debug_hooks.h"
#include "diag/fntrace.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "platform/sdl_seam.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_exchange.h"
#include "support/cd_image.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Guest code runs on the test's own thread, while the base's poller thread answers the requests. A
// test therefore finishes its run before it sends a line, and the replies describe a machine that
// is standing still.
class DebugCmdDevices : public qvtest::DebugCommands {
protected:
    // The base comes first because it clears the recorders and starts the server. The poller is
    // already turning during the boot, but it touches the guest only when a request arrives. If
    // writing the BIOS fails, the assertion leaves before the server learns of cpu, and the test
    // body is skipped.
    void SetUp() override {
        qvtest::DebugCommands::SetUp();
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        qv_guest_devices_boot();
        debug_server_set_cpu(&cpu);
    }
    // cpu belongs to this class and is destroyed before the base's members, so the server's
    // pointer is withdrawn first. Only then does the base join the poller and shut the server
    // down.
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        qvtest::DebugCommands::TearDown();
    }
    // Loads a guest kit program, runs it with the given frame limit and returns the values it
    // left. Failures are recorded with EXPECT, so a program that did not finish still returns a
    // list, perhaps a short one. Callers that index the result have to check its size first.
    std::vector<uint32_t> run_program(const char *name, uint32_t frames = 600) {
        std::string err;
        EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program(name), &err)) << err;
        last = qv_guest_run(&cpu, frames);
        EXPECT_TRUE(last.finished) << name << ": " << last.error;
        const QvGuestResults *r = qv_guest_results();
        // The count is cut to the capacity of the values array, so a count that is too large
        // cannot carry the copy past its end. The vector holds its own copy, which a later run
        // does not change.
        return std::vector<uint32_t>(r->values, r->values + std::min<uint32_t>(r->count, QV_GUEST_MAX_VALUES));
    }
    qvtest::TempDir tmp;
    CPUState cpu{};
    // Kept beside the returned values because the VBlank check needs the number of cycles the run
    // took.
    QvGuestRun last;
};

// Builds a small disc image, lets the guest program read from it, and then asks several recorders
// about the same sectors. Each family has to agree on the file's position, which is looked up in
// the image and not assumed.
TEST_F(DebugCmdDevices, AGuestLoadersSectorReadShowsInTheDriveAndChannelThreeHistories) {
    fs::create_directories(tmp.file("root"));
    std::vector<uint8_t> content(5000);
    // The pattern makes neighbouring bytes differ and wraps at 256. The first four bytes are 00,
    // 07, 0e and 15, so the history's hex text has to begin with 00070e15.
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i * 7);
    tmp.write("root/DATA.BIN", content);
    const fs::path iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(tmp.file("root"), "QVDEBUG", iso);
    // A separate reader finds where the image builder placed the file, so the expected sector
    // numbers do not depend on the builder's layout.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));
    ASSERT_TRUE(qv_guest_devices_mount(iso.c_str()));
    run_program("dev_cdrom", 120);
    const int lba = static_cast<int>(entry.lba);
    // Rounds the size up to whole 2048-byte sectors: (5000 + 2047) / 2048 is 3, so the last sector
    // is lba + 2.
    const int last_lba = lba + static_cast<int>((content.size() + 2047) / 2048) - 1;

    const json st = q(R"({"cmd":"cdrom_state","id":1})");
    EXPECT_EQ(st["has_disc"], 1);
    EXPECT_EQ(st["last_sector"]["size"], 2048);
    EXPECT_GE(st["last_sector"]["lba"].get<int>(), lba);
    EXPECT_LE(st["last_sector"]["lba"].get<int>(), last_lba + 1) << "read-ahead may deliver one more";
    EXPECT_GT(st["seq"].get<uint64_t>(), 0u);

    // The lines are sent in order against the state that one run left. An ASSERT inside a check
    // only leaves that check, so the later lines are still sent.
    run({
        {R"({"cmd":"cdrom_sector_history","id":2,"lba":)" + std::to_string(lba) + "}",
         [&](const json &j) {
             // This has to be fatal for the check, because the lines below index the first entry.
             ASSERT_GE(j["emitted"].get<int>(), 1) << "a decimal lba keeps its value";
             const json &e = j["entries"][0];
             EXPECT_EQ(e["lba"], lba);
             EXPECT_EQ(e["data_delivered"], 1);
             // The first bytes of the file's first sector.
             std::string hex;
             // Two lower-case digits per byte, as the reply prints them; four bytes give the eight
             // characters compared below.
             for (int i = 0; i < 4; i++) {
                 char b[3];
                 std::snprintf(b, sizeof b, "%02x", content[static_cast<size_t>(i)]);
                 hex += b;
             }
             EXPECT_EQ(e["hex"].get<std::string>().substr(0, 8), hex);
         }},
        {R"({"cmd":"cdrom_sector_history","id":3,"lba":"16"})",
         [&](const json &j) {
             // The text "16" means sector 0x16, which is 22, while a bare number 16 would stay 16.
             // An empty list passes as well: the check is that no other sector slips through the
             // filter, not that sector 22 was read.
             for (const json &e : j["entries"]) EXPECT_EQ(e["lba"], 0x16) << "quoted text is hexadecimal";
         }},
        {R"({"cmd":"dma_cdrom_history","id":4,"count":64})",
         [&](const json &j) {
             // Searches the whole reply because the channel may also have moved sectors that do
             // not belong to the file. One entry inside the file's range that really moved words
             // is enough.
             bool found = false;
             for (const json &e : j["entries"])
                 if (e["lba"].get<int>() >= lba && e["lba"].get<int>() <= last_lba && e["moved_words"].get<int>() > 0)
                     found = true;
             EXPECT_TRUE(found) << j.dump().substr(0, 600);
         }},
        {R"({"cmd":"cdrom_command_history","id":5,"count":64})",
         [](const json &j) {
             // Only entries of kind "exec" are collected, so a command that appears under another
             // kind alone does not count.
             std::vector<std::string> cmds;
             for (const json &e : j["entries"])
                 if (e["kind"] == "exec") cmds.push_back(e["cmd"]);
             EXPECT_NE(std::find(cmds.begin(), cmds.end(), "0x02"), cmds.end()) << "Setloc";
             EXPECT_NE(std::find(cmds.begin(), cmds.end(), "0x06"), cmds.end()) << "ReadN";
         }},
        {R"({"cmd":"cdrom_trace_dump","id":6,"count":0})",
         [](const json &j) { EXPECT_LE(j["emitted"].get<int>(), 1) << "count 0 behaves as 1"; }},
        {R"({"cmd":"cdrom_sector_dump","id":7,"offset":100000})",
         [](const json &j) {
             // Offset 100000 lies far beyond a 2048-byte sector. The command answers with nothing
             // to show instead of an error.
             EXPECT_EQ(j["len"], 0);
             EXPECT_EQ(j["hex"], "");
         }},
        {R"({"cmd":"cd_read_log","id":8,"tail":16})",
         [&](const json &j) { EXPECT_FALSE(j["entries"].empty()); }},
        {R"({"cmd":"cdrom_instant_rate","id":9,"n":5000})",
         [](const json &j) { EXPECT_EQ(j["instant_max_per_frame"], 4096); }},
        {R"({"cmd":"disc_select","id":10})",
         [](const json &j) { EXPECT_EQ(j["error"], "no multi-disc roster registered"); }},
    });
}

// Compares two independent views of one run: the numbers the guest program counted itself, and the
// counters the devices kept.
TEST_F(DebugCmdDevices, TimersInterruptsAndVBlanksMatchTheFramesAProgramRan) {
    const std::vector<uint32_t> v = run_program("devdiff", 600);
    // The result list is indexed by the DD_V constants below, so a short list has to stop the test
    // here.
    ASSERT_GT(v.size(), static_cast<size_t>(DD_V_T2_IRQS));
    const json t = q(R"({"cmd":"timers_state","id":1})");
    ASSERT_EQ(t["timers"].size(), 3u);
    EXPECT_EQ(t["timers"][1]["target"], DD_T1_LINES);
    EXPECT_EQ(t["timers"][2]["target"], DD_T2_TARGET);
    // The mask keeps the low ten bits, which hold the timer's settings. The bits above them are
    // status flags that change while the timer runs. The two expected values differ only in bit 8,
    // the clock source: timer 1 counts scanlines and timer 2 the system clock.
    EXPECT_EQ(std::stoul(t["timers"][1]["mode"].get<std::string>(), nullptr, 16) & 0x3FFu, 0x158u);
    EXPECT_EQ(std::stoul(t["timers"][2]["mode"].get<std::string>(), nullptr, 16) & 0x3FFu, 0x058u);
    // A lower bound and not an equality, because a timer can raise an interrupt that the guest's
    // handler does not get to count.
    EXPECT_GE(t["timers"][1]["irqs"].get<uint64_t>(), v[DD_V_T1_IRQS]) << "every interrupt the handler counted";
    EXPECT_GE(t["timers"][2]["irqs"].get<uint64_t>(), v[DD_V_T2_IRQS]);
    // The timer restarts at its target, so the target itself is the highest value allowed.
    EXPECT_LT(t["timers"][2]["counter"].get<unsigned>(), DD_T2_TARGET + 1);

    const json vb = q(R"({"cmd":"vblank_rate","id":2})");
    const uint64_t per_frame = vb["vblank_cycles"].get<uint64_t>();
    ASSERT_GT(per_frame, 0u);
    // Whole frames only, since the division drops a frame that was cut off at the end. The
    // tolerance of 1.0 below covers a VBlank falling on either side of that cut.
    const uint64_t frames = last.cycles / per_frame;
    EXPECT_NEAR(static_cast<double>(vb["cycle_paced_raise"].get<uint64_t>()), static_cast<double>(frames), 1.0)
        << "one VBlank per frame's cycles";
    EXPECT_GE(vb["cycle_paced_raise"].get<uint64_t>(), v[DD_V_VBLANKS]);
    EXPECT_EQ(vb["video_standard"], "NTSC");

    const json irq = q(R"({"cmd":"irq_state","id":3})");
    EXPECT_EQ(irq["i_mask"], "0x00000000") << "the program cleared I_MASK at its end";
    EXPECT_EQ(irq["cop0_sr"].get<std::string>().back() & 1, 0) << "and IEc";
    const json exc = q(R"({"cmd":"irq_exc_stats","id":4})");
    // The four sources are summed, so the check does not depend on which of them the program
    // happened to take. If the program recorded nothing, the bound falls to 0.
    EXPECT_GE(exc["src"]["vblank"]["n"].get<uint64_t>() + exc["src"]["tmr1"]["n"].get<uint64_t>() +
                  exc["src"]["tmr2"]["n"].get<uint64_t>() + exc["src"]["dma"]["n"].get<uint64_t>(),
              v[DD_V_RECORD_COUNT] > 0 ? 1u : 0u);
    const json ds = q(R"({"cmd":"dma_state","id":5})");
    EXPECT_EQ(ds["channels"].size(), 7u);
    EXPECT_GE(ds["gpu_ot"]["starts"].get<uint64_t>(), DD_FRAMES) << "one linked list a frame";
    const json tr = q(R"({"cmd":"dma_trace_dump","id":6,"count":8})");
    EXPECT_GT(tr["total"].get<uint64_t>(), 0u);
    // Clearing has to restart the numbering and not just empty the list, which is why total and
    // oldest are checked along with emitted. No guest code runs between the two requests, so no
    // new record can appear.
    EXPECT_EQ(q(R"({"cmd":"dma_trace_clear","id":7})")["ok"], true);
    const json cleared = q(R"({"cmd":"dma_trace_dump","id":8})");
    EXPECT_EQ(cleared["total"], 0);
    EXPECT_EQ(cleared["oldest"], 0);
    EXPECT_EQ(cleared["emitted"], 0);
}

// Runs in stages that build on each other: valid accesses, then refused ones measured against a
// copy of RAM, then the watchpoint slots, and last a kernel table the test writes itself.
TEST_F(DebugCmdDevices, RamWritesRoundTripAndEverythingOutsideRamAndScratchpadIsRefused) {
    // The order matters. The refused write of 0x1A5 comes first, then the valid one to the same
    // address, and the read back returns a5 followed by an untouched 00. Address 0x9F8003FF is the
    // KSEG0 view of scratchpad byte 0x1F8003FF, so it returns the 7e written just before. A count
    // of 1000 words is cut to 256.
    run({
        {R"({"cmd":"write_ram","id":1,"addr":"0x80100000","val":"0x1A5"})",
         [](const json &j) { EXPECT_EQ(j["ok"], false) << "nine bits are not one byte"; }},
        {R"({"cmd":"write_ram","id":1,"addr":"0x80100000","val":"0xA5"})",
         [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"write_ram","id":2,"addr":"0x1F8003FF","val":"0x7E"})",
         [](const json &j) { EXPECT_EQ(j["ok"], true) << "the scratchpad's last byte"; }},
        {R"({"cmd":"read_ram","id":3,"addr":"0x00100000","len":2})",
         [](const json &j) { EXPECT_EQ(j["hex"], "a500") << "one byte, through the KUSEG view"; }},
        {R"({"cmd":"dump_ram","id":4,"addr":"0x9F8003FF"})", [](const json &j) { EXPECT_EQ(j["hex"], "7e"); }},
        {R"({"cmd":"read_ram","id":5,"addr":"0xA0100000","len":0})",
         [](const json &j) { EXPECT_EQ(j["len"], 1) << "len 0 reads one byte"; }},
        {R"({"cmd":"mem_words","id":6,"addr":"0x80100000","count":1000})",
         [](const json &j) { EXPECT_EQ(j["words"].size(), 256u); }},
    });
    // Looks into the RAM buffer directly, so that the write and read commands cannot merely agree
    // with each other. Address 0x80100000 is offset 0x100000 of RAM.
    EXPECT_EQ(memory_get_ram_ptr()[0x100000], 0xA5);
    const uint8_t *ram = memory_get_ram_ptr();
    // A full copy taken after the valid writes and before the refusals. The comparison further
    // down finds a stray byte at whatever address it landed.
    const std::vector<uint8_t> before(ram, ram + psx_ram_size());
    // The addresses are the top of the address space, the first byte after the 1 KB scratchpad and
    // the first byte after the 2 MB of RAM. The largest length, 2147483647, makes address plus
    // length wrap in 32 bits: 0xFFFFFFFF plus 1 is already 0. A range check that adds without care
    // would accept it.
    for (const char *addr : {"0xFFFFFFFF", "0x1F800400", "0x00200000"})
        for (const char *len : {"0", "1", "2147483647"}) {
            SCOPED_TRACE(std::string(addr) + " len " + len);
            const std::string read = std::string(R"({"cmd":"read_ram","id":7,"addr":")") + addr + R"(","len":)" + len + "}";
            EXPECT_NE(error_of(read), "");
            EXPECT_NE(error_of(std::string(R"({"cmd":"write_ram","id":8,"addr":")") + addr + R"(","val":"0x55"})"), "");
        }
    // A negative length, one too wide for 32 bits and one given as hexadecimal text. Two answers
    // are allowed: the length is raised to 1, or the request is refused as larger than RAM. Any
    // other length or error text fails.
    for (const char *bad : {R"("len":-1)", R"("len":1000000000000)", R"("len":"0x7FFFFFFF")"}) {
        const json j = q(std::string(R"({"cmd":"read_ram","id":9,"addr":"0x80000000",)") + bad + "}");
        if (j.value("ok", false)) EXPECT_EQ(j["len"], 1) << bad << ": clamped up";
        else EXPECT_EQ(j["error"], "len above RAM size") << bad;
    }
    // The start address is RAM's last byte and is valid by itself; the second byte would fall
    // outside, so the whole range has to be checked.
    EXPECT_EQ(error_of(R"({"cmd":"read_ram","id":10,"addr":"0x801FFFFF","len":2})"), "range leaves RAM or scratchpad");
    EXPECT_EQ(error_of(R"({"cmd":"read_ram","id":11})"), "missing addr");
    EXPECT_EQ(error_of(R"({"cmd":"write_ram","id":12,"addr":"0x80000000"})"), "missing val");
    EXPECT_EQ(error_of(R"({"cmd":"read_ram","id":13,"addr":"zz"})"), "addr is not a hexadecimal address");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram)) << "no refused write reached RAM";
    // A length equal to the RAM size is still accepted. The reply carries two digits per byte,
    // 4194304 characters for 2097152 bytes.
    EXPECT_EQ(q(R"({"cmd":"read_ram","id":14,"addr":"0x80000000","len":2097152})")["hex"].get<std::string>().size(),
              2u * psx_ram_size());

    // Eight neighbouring addresses, 0x80001000 to 0x80001007, take all eight slots, so the ninth
    // has to be refused. Each one reports itself as inert.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(q(R"({"cmd":"watch","id":20,"addr":"0x8000100)" + std::to_string(i) + "\"}")["inert"], true);
    EXPECT_EQ(error_of(R"({"cmd":"watch","id":21,"addr":"0x80002000"})"), "all watchpoint slots full (max 8)");
    // Removing the same address twice shows that the first removal really gave up the slot: the
    // second finds nothing.
    EXPECT_EQ(q(R"({"cmd":"unwatch","id":22,"addr":"0x80001003"})")["ok"], true);
    EXPECT_EQ(error_of(R"({"cmd":"unwatch","id":23,"addr":"0x80001003"})"), "watchpoint not found");
    // Equal bounds make an empty range, which is refused.
    EXPECT_EQ(error_of(R"({"cmd":"dirty_break_range","id":24,"lo":"0x80010000","hi":"0x80010000"})"), "invalid range");

    // The kernel's event-block table: base at 0x120, size at 0x124.
    for (uint32_t i = 0; i < 8; i++) psx_host_write_byte(0x80000120 + i, i < 4 ? (0x00001000u >> (8 * i)) & 0xFF : (20u >> (8 * (i - 4))) & 0xFF);
    // The bytes above are stored lowest first, giving base 0x1000 and size 20. 20 / 28 is 0 in
    // whole numbers, so the base is still reported but no entry is read.
    const json ev = q(R"({"cmd":"evcb_snapshot","id":25})");
    EXPECT_EQ(ev["snapshot"]["evcb_base"], "0x00001000");
    EXPECT_EQ(ev["snapshot"]["entry_count"], 0) << "20 bytes hold no 28-byte block";
    EXPECT_TRUE(ev["snapshot"]["entries"].empty());
}

// Pad words are active low: 0xFFFF means nothing is held, and a cleared bit is a pressed button.
// The test first checks a fixed override, then a route of timed steps, then the refused arguments.
TEST_F(DebugCmdDevices, AnOverrideReachesTheGuestsOwnPadPollAndARouteFollowsTheFrames) {
    // A known starting point: a connected pad with centred sticks and no button held, so whatever
    // differs later comes from the commands.
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, 0, 128, 128, 128, 128);
    sio_set_pad_state_slot(0, 0xFFFF);
    EXPECT_EQ(q(R"({"cmd":"set_input","id":1,"buttons":"5AF0"})")["ok"], true);
    // The command only stores the override; this call carries it into the pad state. No frame loop
    // runs here, so the test makes the call itself.
    debug_input_apply();
    const json p = q(R"({"cmd":"pad_status","id":2})");
    EXPECT_EQ(p["slot0"]["buttons"], "5AF0");
    EXPECT_EQ(p["override"], 0x5AF0);
    const std::vector<uint32_t> poll = run_program("dev_sio");
    ASSERT_GE(poll.size(), 9u);
    EXPECT_EQ(poll[7], 0xF0u) << "the guest's poll reads the low byte of the held word";
    EXPECT_EQ(poll[9], 0x5Au);

    EXPECT_EQ(q(R"({"cmd":"clear_input","id":3,"port":3})")["ok"], true);
    EXPECT_EQ(q(R"({"cmd":"pad_status","id":4})")["override"], -1) << "port 3 clears port 1";
    // The numbers are decimal pad words: 65519 is 0xFFEF and 65471 is 0xFFBF, each with one button
    // held. 65536 is the first value that needs a seventeenth bit. Neither refused line may
    // disturb the two stored steps, which the frame by frame check below would show.
    run({
        {R"({"cmd":"input_route_append","id":5,"frames":2,"buttons":65519})", [](const json &j) { EXPECT_EQ(j["steps"], 1); }},
        {R"({"cmd":"input_route_append","id":6,"frames":3,"buttons":65471})", [](const json &j) { EXPECT_EQ(j["steps"], 2); }},
        {R"({"cmd":"input_route_append","id":7,"frames":1,"buttons":65536})",
         [](const json &j) { EXPECT_EQ(j["error"], "buttons must be a 16-bit pad word"); }},
        {R"({"cmd":"input_route_start","id":8,"after_load":1,"at_frame":10})",
         [](const json &j) { EXPECT_EQ(j["error"], "after_load must be 0 or 1 and cannot combine with at_frame"); }},
    });
    // Setting the counter by hand makes the start frame exact: the route is to begin two frames
    // later, at 102.
    s_frame_count = 100;
    const json start = q(R"({"cmd":"input_route_start","id":9,"at_frame":102})");
    EXPECT_EQ(start["start_frame"], 102);
    EXPECT_EQ(start["waiting_for_load"], false);
    std::vector<uint16_t> seen;
    // Covers frames 100 to 107. The frame counter moves together with the loop, because the route
    // chooses its step by that counter.
    for (int f = 0; f < 8; f++, s_frame_count++) {
        // Without this reset, a word applied in one frame would still stand in the next, and the
        // end of the route could not be told from its last step.
        sio_set_pad_state_slot(0, 0xFFFF); // what the host sampled this frame
        debug_input_apply();
        seen.push_back(sio_get_pad_buttons_slot(0));
    }
    // Frames 100 and 101 wait, 102 and 103 hold the first step, 104 to 106 the second, and 107 is
    // released again.
    const std::vector<uint16_t> want = {0xFFFF, 0xFFFF, 0xFFEF, 0xFFEF, 0xFFBF, 0xFFBF, 0xFFBF, 0xFFFF};
    EXPECT_EQ(seen, want) << "two frames of the first step from frame 102, three of the second, then nothing";
    EXPECT_EQ(q(R"({"cmd":"input_route_status","id":10})")["active"], false);
    // The loop left the global counter at 108, so it is put back to 0.
    s_frame_count = 0;
    EXPECT_EQ(q(R"({"cmd":"clear_input","id":11})")["ok"], true);

    // Starting a route is stricter than clear_input, which accepted port 3 above: here a port
    // outside 1 and 2 is refused and not mapped to port 1.
    for (const char *port : {"0", "3", "-1"}) {
        SCOPED_TRACE(port);
        const json j = q(std::string(R"({"cmd":"input_route_start","id":12,"port":)") + port + "}");
        EXPECT_EQ(j["error"], "port must be 1 or 2");
    }
    EXPECT_EQ(error_of(R"({"cmd":"set_input","id":13,"port":2,"buttons":"0","pad_type":5})"),
              "pad_type must be -1 (automatic), 0, 1, or 2");
    EXPECT_EQ(error_of(R"({"cmd":"press","id":14,"connected":2,"buttons":0})"),
              "connected must be -1 (automatic), 0, or 1");
    EXPECT_EQ(q(R"({"cmd":"debug_key","id":15,"key":10})")["ok"], false);
}

// Sends one complete card read byte by byte and then looks for it in the transaction, byte and
// interrupt records.
TEST_F(DebugCmdDevices, ACardReadShowsAsATransactionWithItsBytesAndInterrupts) {
    sio_init();
    // The cards live in the test's own temporary folder, so no card file from elsewhere takes
    // part.
    memcard_init(tmp.path().c_str());
    // The first six bytes select the card, give the read command 0x52, two filler bytes and sector
    // 0x0007, high byte first. The 134 zeros clock out the rest: 2 acknowledge bytes, 2 for the
    // sector number, 128 of data, a checksum and the end byte. That makes 140 in all.
    std::vector<uint8_t> tx = {0x81, 0x52, 0x00, 0x00, 0x00, 0x07};
    tx.resize(tx.size() + 134, 0x00);
    const siotest::Exchange ex = siotest::transact(tx, 0);
    // Fatal, because the checks below describe a read that ran to its end.
    ASSERT_EQ(ex.rx.back(), 0x47) << "the card's end byte";
    run({
        {R"({"cmd":"card_txn_dump","id":1})",
         [&](const json &j) {
             EXPECT_EQ(j["total_closed"], 1);
             EXPECT_EQ(j["open"], false);
             ASSERT_EQ(j["emitted"], 1);
             const json &t = j["entries"][0];
             EXPECT_EQ(t["cmd"], "0x52");
             EXPECT_EQ(t["sector"], "0x0007");
             EXPECT_EQ(t["bytes"], 140);
             EXPECT_EQ(t["end_reason"], "success");
             EXPECT_EQ(t["live"], false);
             // The length is confirmed before single bytes are indexed; index 139 is the last of
             // 140 and holds the end byte.
             ASSERT_EQ(t["tx"].size(), 140u);
             EXPECT_EQ(t["tx"][0], "0x81");
             EXPECT_EQ(t["rx"][139], "0x47");
         }},
        {R"({"cmd":"card_txn_dump","id":2,"slot":1})", [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"sio_trace","id":3,"count":2})",
         [](const json &j) {
             // The two newest bytes come back oldest first, so index 1 is the last byte of the
             // exchange.
             ASSERT_EQ(j["count"], 2);
             EXPECT_EQ(j["entries"][1]["rx"], "0x47");
         }},
        {R"({"cmd":"sio_trace_window","id":4,"seq":1,"before":100,"after":1})",
         [](const json &j) {
             ASSERT_GE(j["emitted"].get<int>(), 2);
             EXPECT_EQ(j["entries"][0]["seq"], j["oldest"]) << "a before reaching past 0 starts at the oldest";
         }},
        {R"({"cmd":"sio_irq_window","id":5,"byte_seq":5,"before":100})",
         [](const json &j) { EXPECT_GT(j["emitted"].get<int>(), 0) << "the acknowledged bytes' interrupts"; }},
        {R"({"cmd":"sio_irq_window","id":6})", [](const json &j) { EXPECT_EQ(j["error"], "missing byte_seq"); }},
        {R"({"cmd":"sio_state","id":7})",
         [](const json &j) {
             EXPECT_EQ(j["mc_reads"], 1);
             EXPECT_EQ(j["mc_read_done"], 1);
         }},
        {R"({"cmd":"mc_status","id":8})", [](const json &j) { EXPECT_TRUE(j["slot0"]["dirty"].is_boolean()); }},
    });
}

// Follows a key name from the debug port into the SDL event queue, then checks that refused names
// leave the queue empty.
TEST_F(DebugCmdDevices, HostKeysReachTheEventQueueAndBadNamesAreRefused) {
    // Scoped: the driver would otherwise reach the programs later cases start.
    qvtest::ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_EVENTS)) << qv_sdl_get_error();
    QvSdlEvent e;
    // Empties the queue of whatever starting SDL put there, so the events read later come from the
    // command.
    while (qv_sdl_poll_event(&e)) {
    }
    EXPECT_EQ(q(R"({"cmd":"host_key","id":1,"name":"A"})")["ok"], true);
    std::vector<uint32_t> types;
    // Events of other kinds are skipped, since SDL may add its own between the two key events.
    while (qv_sdl_poll_event(&e))
        if (e.type == QV_SDL_EVENT_KEY_DOWN || e.type == QV_SDL_EVENT_KEY_UP) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<uint32_t>{QV_SDL_EVENT_KEY_DOWN, QV_SDL_EVENT_KEY_UP})) << "a press and a release";
    const std::string long_name(300, 'k');
    // Three ways a name can be unusable: empty, a modifier with no key after it, and 300
    // characters long.
    for (const std::string &name : {std::string(""), std::string("Ctrl+"), long_name}) {
        // The trace shows the length, which tells the three apart without printing the long name.
        SCOPED_TRACE(name.size());
        EXPECT_EQ(q(R"({"cmd":"host_key","id":2,"name":")" + name + "\"}")["ok"], false);
    }
    int pushed = 0;
    while (qv_sdl_poll_event(&e))
        if (e.type == QV_SDL_EVENT_KEY_DOWN || e.type == QV_SDL_EVENT_KEY_UP) pushed++;
    EXPECT_EQ(pushed, 0) << "refused names push nothing";
    // SDL is closed before the scoped driver setting goes away at the end of the test.
    qv_sdl_quit();
}

TEST_F(DebugCmdDevices, FreezeCheckCountsTheRunAndQuietSourcesAnswerNeutrally) {
    // Armed before the program starts, because calls are recorded as they happen and cannot be
    // recovered afterwards.
    fntrace_arm(-1);
    run_program("devdiff", 600);
    const json f = q(R"({"cmd":"freeze_check","id":1,"window":0})");
    EXPECT_EQ(f["window"], 1) << "window 0 uses 1";
    EXPECT_GT(f["psx_cycle_count"].get<uint64_t>(), 0u);
    EXPECT_GT(f["fn_entry_total"].get<uint64_t>(), 0u) << "the program's calls";
    // The window limits how many of the latest calls are examined: a window of 1 sees one call and
    // so gives exactly one histogram row.
    EXPECT_EQ(f["recent_total"], 1);
    EXPECT_EQ(f["hist"].size(), 1u);
    const json wide = q(R"({"cmd":"freeze_check","id":2,"window":65536})");
    // The histogram is capped at 16 rows. Calls to functions beyond the cap are missing from it,
    // so the sum below may be smaller than recent_total but never larger.
    EXPECT_LE(wide["hist"].size(), 16u);
    uint64_t sum = 0;
    for (const json &h : wide["hist"]) sum += h["count"].get<uint64_t>();
    EXPECT_LE(sum, wide["recent_total"].get<uint64_t>());
    fntrace_arm_clear();

    // Besides the empty answers, the table tries the edges of fixed sizes. SPU RAM ends at
    // 0x80000, so a read of 64 bytes from 0x7FFF0 is cut to 16. Offset 131072 is the first byte
    // past a 128 KB card.
    run({
        {R"({"cmd":"chain_trace","id":3})", [](const json &j) { EXPECT_EQ(j["total"], 0); }},
        {R"({"cmd":"sio_pc_window","id":4})", [](const json &j) { EXPECT_EQ(j["error"], "missing byte_seq"); }},
        {R"({"cmd":"sio_ctrl_reg_trace","id":5,"count":0})", [](const json &j) { EXPECT_TRUE(j["entries"].empty()); }},
        {R"({"cmd":"card_mgr_trace","id":6})", [](const json &j) { EXPECT_EQ(j["oldest"], 0); }},
        {R"({"cmd":"sio_burst_stats","id":7})", [](const json &j) { EXPECT_EQ(j["last_break_reason"], "n/a"); }},
        {R"({"cmd":"evcb_walk_dump","id":8,"count":-1})", [](const json &j) { EXPECT_EQ(j["shown"], 0); }},
        {R"({"cmd":"bioscall_dump","id":9,"tail":100})",
         [](const json &j) {
             // The requested tail of 100 is cut to the number of records held, here 0.
             EXPECT_EQ(j["tail"], 0);
             EXPECT_TRUE(j["entries"].empty());
         }},
        {R"({"cmd":"guest_tty_dump","id":10,"tail":0})", [](const json &j) { EXPECT_EQ(j["hex"], ""); }},
        {R"({"cmd":"first_failure","id":11})", [](const json &j) { EXPECT_EQ(j["message"], "no failures found"); }},
        {R"({"cmd":"capture_freeze","id":12,"frame":0})", [](const json &j) { EXPECT_EQ(j["frozen"], 0); }},
        {R"({"cmd":"capture_mark","id":13,"op":"peek"})",
         [](const json &j) { EXPECT_EQ(j["error"], "op must be status|mark|release"); }},
        {R"({"cmd":"audio_wav","id":14})", [](const json &j) { EXPECT_EQ(j["err"], "missing path"); }},
        {R"({"cmd":"audio_wav","id":15,"path":"a.wav"})",
         [](const json &j) { EXPECT_EQ(j["err"], "dump failed (bad tap/path or empty ring)"); }},
        {R"({"cmd":"audio_wav","id":16,"path":"../a.wav"})", [](const json &j) { EXPECT_EQ(j["ok"], false); }},
        {R"({"cmd":"spu_ram","id":17,"addr":"0x7FFF0","len":64})",
         [](const json &j) { EXPECT_EQ(j["len"], 16); }},
        {R"({"cmd":"spu_ram","id":18,"addr":"0x80000"})",
         [](const json &j) {
             // An address exactly at the end of SPU RAM gives an empty reply, not an error.
             EXPECT_EQ(j["len"], 0);
             EXPECT_EQ(j["hex"], "");
         }},
        {R"({"cmd":"mdec_trace","id":19,"seq_lo":"10","seq_hi":"5"})", [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"turbo_audio_sink","id":20,"n":5})", [](const json &j) { EXPECT_TRUE(j["enabled"].is_number()); }},
        {R"({"cmd":"card_buffer_dump","id":21,"slot":2})", [](const json &j) { EXPECT_EQ(j["error"], "bad slot"); }},
        {R"({"cmd":"card_buffer_dump","id":22,"offset":131072})",
         [](const json &j) { EXPECT_EQ(j["error"], "slot empty or read failed"); }},
        {R"({"cmd":"card_txn_dump","id":23,"count":-1})", [](const json &j) { EXPECT_EQ(j["emitted"], 0); }},
        {R"({"cmd":"imask_trace","id":24})", [](const json &j) { EXPECT_TRUE(j["entries"].is_array()); }},
        {R"({"cmd":"cd_overwrite","id":25})", [](const json &j) { EXPECT_EQ(j["overwrites"], 0); }},
    });
    // A failed dump must not leave an empty file behind in the output folder.
    EXPECT_FALSE(fs::exists(out.path() / "a.wav"));
}

} // namespace
