// Save-state slots, their files and the request protocol. Every file goes
// out through the publish helper, so a failed save keeps the old slot; a
// load takes a raw rollback snapshot first and restores it when the load
// fails.
#include "savestate/savestate_slots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_seams.h"
#include "core/exceptions.h"
#include "core/psx_cycles.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_host_frame.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "platform/hex_digest.h"
#include "platform/host_time.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "savestate/savestate.h"
#include "savestate/savestate_container.h"
#include "savestate/savestate_sections.h"

namespace {

// A request waits: the interrupt check polls at once, through the poll
// installed here.
void raise_pending() {
    psx_check_poll_set(PSX_CHECK_POLL_SAVESTATE, savestate_poll);
    // The urgent flag is also the module's sign that work is waiting: savestate_poll returns at
    // once while it is down, and savestate_pending and the status calls report it. Code that ends
    // a request therefore has to lower it.
    psx_check_poll_set_urgent(1);
    g_psx_exc.attention = 1;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Room for a full slot file name. slot_file refuses a name that would not fit, so a very long
// folder makes slots unusable and does not cut the name.
constexpr size_t kNameCap = 600;
// Bounds savestate_read_slot, and through it the compatibility check. A real load reads the file
// itself, up to BOOT_STATE_MAX_BYTES.
constexpr size_t kSlotFileMax = 16u << 20;
// Bounds both a state handed over in memory and the HD texture file beside a slot.
constexpr size_t kBlobMax = 64u << 20;
// Milliseconds a save may wait for a safe resume PC, counted from the first poll that found none
// and not from the request.
constexpr uint64_t kDeferMs = 2000;
// Three 32-bit header words (magic, width, height), then four bytes per pixel. The reader demands
// exactly this size.
constexpr size_t kThumbBytes = 12 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4;
// Once this file exists in the root folder, migrate_legacy leaves that root alone.
constexpr const char *kMarker = ".pst_bios_isolated";

void default_resume(uint32_t pc) { psx_scheduler_resume_at(pc); }
// The three reporting hooks may stay null and are tested before each call. Resuming and the clock
// have working defaults, so the slots also run without a host.
const SavestateHostHooks kDefaultHooks = {nullptr, nullptr, nullptr, default_resume, psx_host_mono_ms};

// All the changeable state of the module, in one instance. The initial values here are also what
// savestate_slots_reset returns to, so a new field needs a value that means nothing is going on.
struct State {
    int configured = 0;
    uint32_t bios = 0, entry = 0;
    char root[512] = "";
    char token[32] = "";
    uint32_t wordsum = 0;
    // Where the slot files live: root/token, or the root itself without a token. Empty means the
    // current directory, and slot_file then puts no slash in front of the name.
    char dir[512] = "";
    // The disc part of a slot file name, such as "_disc1" or "_disc_" plus the identity, or empty.
    // The longest identity kept is 71 characters, which makes 77 with the prefix and still fits.
    char disc[80] = "";
    char disc_identity[72] = "";
    const char *(*identity_of)(int disc) = nullptr;
    char last_error[320] = "";
    // The content part of a slot file name: empty, or "_mods_" and 64 digits, 70 characters and
    // the terminator.
    char content[72] = "";
    // Starts at 1, so slots work without a content digest. A malformed digest clears it, and then
    // no slot has a file name.
    int content_valid = 1;
    int title_blocked = 0;
    // Slot numbers, -1 for no request. A load from memory also uses 0 here, so the number alone
    // does not tell it from a load of slot 0; the blob pointer does.
    int pending_save = -1, pending_load = -1;
    // The slot whose save is waiting for a safe resume PC, and since when. pending_save stays set
    // during that wait.
    int defer_slot = -1;
    uint64_t defer_start = 0;
    // Heap copy owned by this struct. Non-null makes the pending load a load from memory.
    uint8_t *blob = nullptr;
    size_t blob_len = 0;
    // Goes up by one each time a save or load finishes, well or badly, so a host can see an end it
    // did not witness.
    uint32_t generation = 0;
    int last_ok = 0;
    int last_load = 0;
    int last_slot = -1;
    uint32_t polls = 0;
    // Points at string literals, so it needs no freeing, and the JSON status can print it without
    // escaping.
    const char *wait = "";
    uint32_t last_save_pc = 0;
    // Result latches, read and cleared by the savestate_take functions.
    int load_completed = 0, load_failed = 0, save_failed = 0;
    SavestateHostHooks hooks = kDefaultHooks;
};
State s;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void refuse(int is_load, int slot, const char *text) {
    if (s.hooks.refused) s.hooks.refused(is_load, slot, text);
}
void notify(int is_load, int slot, int ok) {
    if (s.hooks.notify) s.hooks.notify(is_load, slot, ok);
}

// The gate in front of each slot file name. title_blocked is not looked at here: a blocked title
// refuses requests, but its slots can still be listed and read.
bool slot_usable(int slot) { return s.configured && s.content_valid && slot >= 0 && slot < SAVESTATE_SLOT_COUNT; }

// The name of one of a slot's files; false when it does not fit.
bool slot_file(int slot, const char *ext, char *buf, size_t size) {
    if (!slot_usable(slot)) return false;
    // With dir "saves/bios", entry 0x80010000, disc part "_disc1", no content part and slot 3,
    // this gives "saves/bios/state_80010000_disc1_slot03.pst". The parts are read at the time of
    // use, so a change of scope changes which file a slot number means.
    const int n = std::snprintf(buf, size, "%s%sstate_%08X%s%s_slot%02d.%s", s.dir, s.dir[0] ? "/" : "", s.entry,
                                s.disc, s.content, slot, ext);
    // snprintf returns the length it wanted, so n >= size means the name was cut. The buffer then
    // holds the cut text, and callers must not use it.
    return n > 0 && static_cast<size_t>(n) < size;
}

bool make_dirs(const char *path) {
    // An empty path stands for the current directory and needs no creating.
    if (!path[0]) return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the error code decides
    // and not the result.
    return !ec;
}

void free_blob() {
    std::free(s.blob);
    s.blob = nullptr;
    s.blob_len = 0;
}

// Drops whatever is waiting and raises the failure latches, so a host polling them learns that its
// request ended. No hook is called and the generation does not move, since no save or load was
// run.
void cancel_requests() {
    if (s.pending_save >= 0 || s.defer_slot >= 0) s.save_failed = 1;
    if (s.pending_load >= 0) s.load_failed = 1;
    s.pending_save = s.pending_load = s.defer_slot = -1;
    s.last_save_pc = 0;
    psx_check_poll_set_urgent(0);
    free_blob();
}

bool hex_digits(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// "state_", 1 to 8 hexadecimal digits, "_slot", two digits, ".pst".
bool legacy_name(const char *name) {
    const size_t len = std::strlen(name);
    // The shortest match is 18 characters, as in "state_8_slot00.pst". Testing the length first
    // keeps the tail pointer below inside the string.
    if (len < 6 + 1 + 5 + 2 + 4 || std::strncmp(name, "state_", 6) != 0) return false;
    // The fixed tail "_slot00.pst" has 11 characters. In "state_80010000_slot00.pst", 25 long, it
    // starts at offset 14, which leaves 8 digits after the prefix. A name with a disc or content
    // part fails the digit test and is not migrated.
    const char *tail = name + len - 11;
    if (std::strncmp(tail, "_slot", 5) != 0 || std::strcmp(tail + 7, ".pst") != 0) return false;
    if (tail[5] < '0' || tail[5] > '9' || tail[6] < '0' || tail[6] > '9') return false;
    const size_t digits = static_cast<size_t>(tail - (name + 6));
    return digits >= 1 && digits <= 8 && hex_digits(name + 6, digits);
}

// A temporary a killed save left in the slot folder: one of a slot's
// files ("state_..." with its extension).
int owns_slot_file(const char *name, void *) { return std::strncmp(name, "state_", 6) == 0; }

bool state_glob(const char *name) {
    // Ten is the prefix and the extension together, so the two comparisons cannot overlap.
    const size_t len = std::strlen(name);
    return len >= 10 && std::strncmp(name, "state_", 6) == 0 && std::strcmp(name + len - 4, ".pst") == 0;
}

// Moves from to to unless to already exists; never replaces a file.
bool rename_no_replace(const char *from, const char *to) { return psx_rename_no_replace(from, to) == 0; }

// Sorts old states lying directly in the root into one folder per BIOS, judged by the file header.
// Runs until the marker file is in place.
void migrate_legacy() {
    if (!s.root[0]) return;
    const std::string root = s.root;
    const std::string marker = root + "/" + kMarker;
    struct stat st;
    if (stat(marker.c_str(), &st) == 0) return;
    make_dirs(s.root);
    int moved = 0, skipped = 0;
    if (DIR *d = opendir(s.root)) {
        while (dirent *e = readdir(d)) {
            if (!legacy_name(e->d_name)) continue;
            const std::string from = root + "/" + e->d_name;
            // A directory with a matching name, or an entry that can no longer be measured, is
            // left where it is and not counted.
            if (stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            uint8_t head[12] = {};
            // The default for whatever the header does not prove otherwise, including files too
            // short to hold one or impossible to open.
            const char *token = "scph1001";
            if (FILE *f = std::fopen(from.c_str(), "rb")) {
                if (std::fread(head, 1, sizeof head, f) == sizeof head) {
                    const uint32_t version = bs::rd32(head + 4);
                    // Bytes 8 to 11 of the header are compared with the OpenBIOS word sum. A
                    // session sum of 0 means none is known and must not match a header that holds
                    // 0.
                    if (bs::rd32(head) == BOOT_STATE_MAGIC && version >= 7 && version <= 10 && s.wordsum != 0 &&
                        bs::rd32(head + 8) == s.wordsum)
                        token = "openbios";
                }
                std::fclose(f);
            }
            const std::string dir = root + "/" + token;
            make_dirs(dir.c_str());
            // A file already in the target folder wins. The old one then stays in the root and
            // counts as skipped.
            if (rename_no_replace(from.c_str(), (dir + "/" + e->d_name).c_str()))
                moved++;
            else
                skipped++;
        }
        closedir(d);
    }
    char text[128];
    // The marker is written even when nothing was moved or some files were skipped, so those are
    // not tried again. If writing it fails, the next configuration runs the migration again.
    const int n = std::snprintf(text, sizeof text, "quorvalen-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved,
                                skipped);
    char why[256];
    if (!psx_publish_file(marker.c_str(), text, static_cast<size_t>(n), why, sizeof why))
        std::fprintf(stderr, "quorvalen: %s not written: %s\n", marker.c_str(), why);
    if (moved || skipped)
        std::printf("quorvalen: savestate BIOS isolate \u2014 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, s.root);
}

// States in the slot folder with no disc token in their name.
void unscoped_note() {
    // This only counts and prints; the files keep their names.
    int count = 0;
    if (DIR *d = opendir(s.dir[0] ? s.dir : ".")) {
        // Searching for "_disc" finds both forms of the disc part, the numbered one and the one
        // with an identity.
        while (dirent *e = readdir(d))
            if (state_glob(e->d_name) && !std::strstr(e->d_name, "_disc")) count++;
        closedir(d);
    }
    if (count > 0)
        std::printf("quorvalen: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them "
                    "says which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s.dir[0] ? s.dir : ".");
}

// Refusal checks shared by every request; 1 when it may be recorded.
int request_allowed(int is_load, int slot, int blob) {
    // The first reason that applies is the one reported. These three come before the configuration
    // test, so they are told to the host even for a load from memory, with the slot number the
    // caller passed.
    const char *text = nullptr;
    if (!s.content_valid)
        text = "Save states require a verified content plan";
    else if (s.title_blocked)
        text = "Save states are unavailable in this game mode";
    else if (!psx_mod_netplay_savestates_supported())
        text = "Save states are unavailable in this netplay mode";
    if (text) {
        std::printf("savestate: %s\n", text);
        refuse(is_load, slot, text);
        return 0;
    }
    if (!s.configured) {
        std::printf(blob ? "savestate: load_blob \u2014 not configured\n" : "savestate: not configured\n");
        if (!blob) refuse(is_load, slot, "Save states are not available yet");
        return 0;
    }
    // A slot number out of range is turned down without a message or a hook call. Loads from
    // memory pass -1 and are exempt.
    if (!blob && (slot < 0 || slot >= SAVESTATE_SLOT_COUNT)) return 0;
    // Only loads need this scheduler; a save may be requested without it.
    if (is_load && !psx_hle_scheduler_enabled()) {
        if (blob) {
            std::printf("savestate: load_blob requires the HLE scheduler\n");
        } else {
            std::printf("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                        "states.\n");
            refuse(is_load, slot, "Cannot load: this run uses the legacy thread scheduler");
        }
        return 0;
    }
    return 1;
}

bool pc_candidate_ok(uint32_t pc) {
    // Masking off the top bit refuses both 0 and 0x80000000. The two constants are the MIPS
    // general exception vectors in RAM and in ROM; execution must not resume there as if it were
    // ordinary program code.
    return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}

void write_hdres(int slot) {
    char name[kNameCap];
    if (!slot_file(slot, "hdres", name, sizeof name)) return;
    uint8_t *data = nullptr;
    size_t len = 0;
    // The texture file is an extra: if it cannot be written, a line is printed and the save still
    // counts as done.
    if (gpu_hd_textures_residency_save(&data, &len) && data && len) {
        char why[256];
        if (!psx_publish_file(name, data, len, why, sizeof why))
            std::fprintf(stderr, "savestate: %s not written: %s\n", name, why);
    } else {
        // With nothing to store, the file of an earlier save in this slot must go, or the next
        // load would pair it with the new state.
        std::remove(name);
    }
    std::free(data);
}

void read_hdres(int slot) {
    char name[kNameCap];
    if (!slot_file(slot, "hdres", name, sizeof name)) return;
    uint8_t *data = nullptr;
    size_t len = 0;
    long size = -1;
    // Most slots may simply have no such file, so this ends without a message and the load stands.
    if (!bs::read_file(name, 1, kBlobMax, &data, &len, &size)) return;
    if (!gpu_hd_textures_residency_load(data, len))
        std::printf("savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                    "resume on new uploads\n",
                    slot);
    std::free(data);
}

void finish(int ok) {
    s.generation++;
    psx_check_poll_set_urgent(0);
    s.last_ok = ok;
}

// Runs one attempt at the pending save. It either leaves the request waiting for a better moment,
// or takes it off and finishes it with success or failure.
void do_save(CPUState *ctx, uint32_t hint) {
    const int slot = s.pending_save;
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    const int safe = pc ? psx_irq_resume_context_snapshot_safe_at(pc) : 0;
    // Without a hint the resolved PC must be the CPU's own, so a fallback such as the return
    // address is not saved. The mask drops the segment bits: 0x80010000 and 0xA0010000 both become
    // 0x00010000 and count as equal.
    const bool proceed = pc != 0 && psx_is_dispatchable(pc) && safe &&
                         (hint != 0 || (pc & 0x1FFFFFFFu) == (ctx->pc & 0x1FFFFFFFu));
    if (!proceed) {
        const uint64_t now = s.hooks.now_ms ? s.hooks.now_ms() : psx_host_mono_ms();
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X sticky=0x%08X "
                      "ra=0x%08X safe=%d site=%d)",
                      hint, ctx->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                      psx_netplay_rb_sticky_bb_pc(), ctx->gpr[31], safe, psx_irq_resume_context_snapshot_site());
        // The first miss for this slot starts the clock and prints once; later misses in the same
        // wait stay silent.
        if (s.defer_slot != slot) {
            s.defer_slot = slot;
            s.defer_start = now;
            std::printf("savestate: deferring slot %d \u2014 %s\n", slot, detail);
        }
        // The request stays pending for the next poll. With a first miss at 10000 ms, a poll at
        // 11999 still returns here and one at 12000 gives up.
        if (now - s.defer_start < kDeferMs) return;
        s.pending_save = s.defer_slot = -1;
        s.last_save_pc = 0;
        s.save_failed = 1;
        finish(0);
        std::printf("savestate: SAVE FAILED slot %d \u2014 %s\n", slot, detail);
        notify(0, slot, 0);
        return;
    }
    s.pending_save = s.defer_slot = -1;
    psx_check_poll_set_urgent(s.pending_load >= 0 ? 1 : 0);
    g_psx_exc.attention = 1;
    if (hint == 0 && pc != hint)
        std::printf("savestate: slot %d resume_pc was 0 \u2014 using fallback pc=0x%08X\n", slot, pc);
    char name[kNameCap];
    int ok = 0;
    if (slot_file(slot, "pst", name, sizeof name)) {
        // The resolved PC goes into a copy, so the file resumes at a checked address while the
        // running CPU keeps its own pc.
        CPUState copy = *ctx;
        copy.pc = pc;
        ok = boot_state_save(&copy, s.bios, s.entry, name);
    } else {
        // slot_file may have left a cut name in the buffer, and the message below prints it.
        name[0] = '\0';
    }
    if (ok) {
        s.last_save_pc = pc;
        s.save_failed = 0;
        // The companion files follow only once the state itself is in place, so a failed save
        // leaves the old slot's picture and textures with the old state. Their own failures do not
        // change ok.
        savestate_capture_thumb(slot);
        write_hdres(slot);
    } else {
        s.last_save_pc = 0;
        s.save_failed = 1;
    }
    // finish lowers the urgent flag, so it runs before notify: a new request made from inside the
    // hook keeps its flag.
    finish(ok);
    std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, name);
    notify(0, slot, ok);
}

// A state saved on another disc than the one in the drive is refused
// (its program would run on and write to this session's cards); one that
// names no disc, or this one, may load. True (with the reason kept) when
// refused.
bool other_disc(const uint8_t *data, size_t len) {
    char saved[72];
    // An empty identity for the drive also skips the comparison, because there is nothing to
    // compare with.
    if (!s.disc_identity[0] || !boot_state_disc_identity_of(data, len, saved, sizeof saved)) return false;
    if (std::strcmp(saved, s.disc_identity) == 0) return false;
    std::snprintf(s.last_error, sizeof s.last_error, "it was saved on disc %s, and the disc in the drive is %s",
                  saved, s.disc_identity);
    return true;
}

// The container loader's reason, kept for the host.
const char *keep_load_error() {
    // Copies the reason into the state and returns that copy, so it can be printed at once and
    // read later through savestate_last_load_error. An empty reason gets a general text.
    const char *why = boot_state_last_load_error();
    std::snprintf(s.last_error, sizeof s.last_error, "%s", why && why[0] ? why : "the state could not be restored");
    return s.last_error;
}

void do_load(CPUState *ctx, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(ctx, hint);
    // Unlike a save, a load has no time limit: while no safe resume PC is found the request stays
    // pending and nothing is reported.
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
    const int slot = s.pending_load;
    // Taken now because free_blob clears the pointer long before the last use of this flag.
    const bool is_blob = s.blob != nullptr;
    s.pending_load = -1;
    psx_check_poll_set_urgent(s.pending_save >= 0 ? 1 : 0);
    g_psx_exc.attention = 1;
    const auto t0 = Clock::now();

    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    // Without a rollback the load is not attempted, since a failure halfway could not be undone.
    // The machine is untouched at this point.
    if (!boot_state_save_buffer_raw(ctx, s.bios, s.entry, &rollback, &rollback_len)) {
        free_blob();
        s.load_failed = 1;
        std::printf("savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        notify(1, slot, 0);
        finish(0);
        return;
    }
    int ok = 0;
    // Cleared for each load that gets this far, so a successful one leaves no old reason behind.
    s.last_error[0] = '\0';
    if (is_blob) {
        // The disc test reads only the container and comes before the loader, so a refusal here
        // has changed nothing in the machine.
        if (other_disc(s.blob, s.blob_len))
            std::printf("savestate: LOAD FAILED blob: %s\n", s.last_error);
        else if (!(ok = boot_state_load_buffer_checked(s.blob, s.blob_len, s.bios, s.entry, ctx,
                                                       savestate_resume_pc_ok)))
            std::printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", s.blob_len, s.entry,
                        keep_load_error());
        // The copy is used once, whatever the outcome; trying again needs a new request.
        free_blob();
    } else {
        char name[kNameCap];
        uint8_t *data = nullptr;
        size_t len = 0;
        long size = -1;
        if (!slot_file(slot, "pst", name, sizeof name)) {
            std::snprintf(s.last_error, sizeof s.last_error, "the slot has no file name here");
            std::printf("savestate: LOAD FAILED slot %d (no path)\n", slot);
        } else if (!bs::read_file(name, 1, BOOT_STATE_MAX_BYTES, &data, &len, &size)) {
            std::snprintf(s.last_error, sizeof s.last_error, "%s",
                          size < 0 ? "the slot is empty or its file cannot be read"
                                   : "the file is larger than a save state may be");
            std::printf("savestate: LOAD FAILED slot %d %s: %s\n", slot, name, s.last_error);
        } else if (other_disc(data, len)) {
            std::printf("savestate: LOAD FAILED slot %d %s: %s\n", slot, name, s.last_error);
        } else {
            // The loader is given savestate_resume_pc_ok to judge the PC stored in the state,
            // since a state that cannot be resumed is of no use.
            ok = boot_state_load_buffer_checked(data, len, s.bios, s.entry, ctx, savestate_resume_pc_ok);
            if (!ok) std::printf("savestate: LOAD FAILED slot %d %s: %s\n", slot, name, keep_load_error());
        }
        std::free(data);
    }
    if (!ok) {
        const uint32_t failed = boot_state_last_failed_section();
        s.load_failed = 1;
        notify(1, slot, 0);
        // A load refused before any section was applied left the machine
        // as it was.
        if (failed) {
            char what[40];
            std::snprintf(what, sizeof what, "savestate: slot %d load", slot);
            // The rollback buffer is handed on here and not freed in this function. The other
            // branch and the successful path free it themselves.
            boot_state_restore_or_halt(rollback, rollback_len, s.bios, s.entry, ctx, failed, what, "its rollback");
        } else {
            std::free(rollback);
        }
        finish(0);
        return;
    }
    std::free(rollback);
    const double boot_ms = ms_since(t0);
    const auto t1 = Clock::now();
    cdrom_accelerate_after_savestate();
    s.load_completed = 1;
    // The latch and the counter are set before the hooks run, so a hook that asks for the status
    // sees the finished load.
    finish(1);
    if (s.hooks.loaded) s.hooks.loaded();
    // Comes after the state is in place because the stored residency has to match the restored
    // VRAM. A load from memory has no slot file to go with it.
    if (!is_blob) read_hdres(slot);
    std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                slot, ctx->pc, boot_ms, ms_since(t1), ms_since(t0), is_blob ? " [blob]" : "");
    // All reporting is done before control goes to the resume call below. That call gets ctx->pc
    // as the load left it, not the PC resolved at the top.
    notify(1, slot, 1);
    (s.hooks.resume_at ? s.hooks.resume_at : default_resume)(ctx->pc);
}

} // namespace

extern "C" {

void savestate_set_host_hooks(const SavestateHostHooks *hooks) {
    // The hooks are copied, so the caller's struct may go away. Null brings back the defaults.
    s.hooks = hooks ? *hooks : kDefaultHooks;
    // A missing clock is filled in here; a missing resume hook is left null and replaced where
    // do_load calls it.
    if (!s.hooks.now_ms) s.hooks.now_ms = psx_host_mono_ms;
}

const SavestateHostHooks *savestate_host_hooks(void) { return &s.hooks; }

void savestate_slots_reset(void) {
    // The flag is touched only if a request of this module was waiting.
    if (s.pending_save >= 0 || s.pending_load >= 0 || s.defer_slot >= 0) psx_check_poll_set_urgent(0);
    // The fresh State below overwrites the pointer, so the copy has to be freed first.
    free_blob();
    // The host's hooks stay: the host sets them once, before any session.
    const SavestateHostHooks hooks = s.hooks;
    // The identity source is not carried over like the hooks, so it has to be installed again
    // after a reset.
    s = State{};
    s.hooks = hooks;
}

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum) {
    // Set even without a root folder; slot files then go to the current directory.
    s.configured = 1;
    s.bios = bios_checksum;
    s.entry = entry_pc;
    s.wordsum = openbios_wordsum;
    std::snprintf(s.root, sizeof s.root, "%s", root ? root : "");
    std::snprintf(s.token, sizeof s.token, "%s", bios_token ? bios_token : "");
    s.dir[0] = '\0';
    if (!s.root[0]) return;
    if (s.token[0]) {
        // Trailing separators go, down to two characters: "/saves//" becomes "/saves". This comes
        // before the migration and the folder name, which both add their own slash.
        size_t len = std::strlen(s.root);
        while (len > 2 && (s.root[len - 1] == '/' || s.root[len - 1] == '\\')) s.root[--len] = '\0';
        migrate_legacy();
        const int n = std::snprintf(s.dir, sizeof s.dir, "%s/%s", s.root, s.token);
        // If the joined path was cut, the root is used in its place. It always fits, as both
        // buffers have the same size.
        if (n < 0 || static_cast<size_t>(n) >= sizeof s.dir) std::snprintf(s.dir, sizeof s.dir, "%s", s.root);
        if (!make_dirs(s.dir)) std::fprintf(stderr, "savestate: cannot create %s\n", s.dir);
        // Clears temporaries that a killed save left behind. The name test keeps this away from
        // other programs' files in the same folder.
        psx_publish_remove_stale(s.dir, owns_slot_file, nullptr);
        // The note depends on the disc part, so it appears only when the disc scope was set before
        // this call.
        if (s.disc[0]) unscoped_note();
    } else {
        std::snprintf(s.dir, sizeof s.dir, "%s", s.root);
        if (!make_dirs(s.dir)) std::fprintf(stderr, "savestate: cannot create %s\n", s.dir);
        psx_publish_remove_stale(s.dir, owns_slot_file, nullptr);
    }
}

void savestate_set_disc_scope(int disc) {
    // From the session's first setting on, the CD-ROM's disc roster
    // tells each later selection.
    cdrom_set_disc_selected_listener(savestate_set_disc_scope);
    // Without a source, or when it returns null, the identity is empty and the disc number alone
    // names the slots.
    const char *identity = s.identity_of ? s.identity_of(disc) : nullptr;
    std::snprintf(s.disc_identity, sizeof s.disc_identity, "%s", identity ? identity : "");
    // Hands the container code the same text that other_disc compares with, so both sides use one
    // spelling of the disc.
    boot_state_set_disc_identity(s.disc_identity);
    // The disc's identity names its slots, so another disc's run from the
    // same folder has slots of its own.
    if (s.disc_identity[0])
        std::snprintf(s.disc, sizeof s.disc, "_disc_%s", s.disc_identity);
    else if (disc > 0)
        std::snprintf(s.disc, sizeof s.disc, "_disc%d", disc);
    else
        s.disc[0] = '\0';
}

// Takes effect at the next disc setting; the identity already stored does not change.
void savestate_set_disc_identity_source(const char *(*identity_of)(int disc)) { s.identity_of = identity_of; }

const char *savestate_disc_identity(void) { return s.disc_identity; }

const char *savestate_last_load_error(void) { return s.last_error; }

int savestate_set_content_scope(const char *digest) {
    char token[sizeof s.content] = "";
    int valid = 1;
    // Null or empty means no content plan, which is valid and adds nothing to the names. A digest
    // that is not lower-case SHA-256 hex makes every slot unusable until a good one is set.
    if (digest && digest[0]) {
        if (is_lower_hex_sha256(digest))
            std::snprintf(token, sizeof token, "_mods_%s", digest);
        else
            valid = 0;
    }
    // A waiting request holds just a slot number, which would mean another file once the token
    // changes, so it is dropped first. Setting the same scope again keeps it.
    if (valid != s.content_valid || std::strcmp(token, s.content) != 0) cancel_requests();
    s.content_valid = valid;
    std::snprintf(s.content, sizeof s.content, "%s", token);
    return valid;
}

void savestate_set_title_blocked(int blocked) {
    s.title_blocked = blocked ? 1 : 0;
    // Blocking drops what is waiting; lifting the block only clears the flag and brings nothing
    // back.
    if (blocked) cancel_requests();
}
int savestate_title_blocked(void) { return s.title_blocked; }
const char *savestate_dir(void) { return s.dir; }
const char *savestate_root_dir(void) { return s.root; }
const char *savestate_bios_token(void) { return s.token; }
uint32_t savestate_openbios_wordsum(void) { return s.wordsum; }
void savestate_get_integrity(uint32_t *out_checksum, uint32_t *out_entry_pc) {
    if (out_checksum) *out_checksum = s.bios;
    if (out_entry_pc) *out_entry_pc = s.entry;
}
uint32_t savestate_last_save_pc(void) { return s.last_save_pc; }

int savestate_slot_path(int slot, char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (slot_file(slot, "pst", buf, size)) return 1;
    // The caller gets an empty string, not the cut name slot_file may have left.
    buf[0] = '\0';
    return 0;
}

int savestate_slot_exists(int slot) {
    char name[kNameCap];
    struct stat st;
    return slot_file(slot, "pst", name, sizeof name) && stat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int savestate_slot_mtime(int slot, int64_t *out_time) {
    char name[kNameCap];
    struct stat st;
    // The output is written on success only, and an empty file counts as no save.
    if (!out_time || !slot_file(slot, "pst", name, sizeof name) || stat(name, &st) != 0 || st.st_size <= 0) return 0;
    *out_time = static_cast<int64_t>(st.st_mtime);
    return 1;
}

int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len) {
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    char name[kNameCap];
    long size = -1;
    // On success the caller owns the buffer and frees it.
    return slot_file(slot, "pst", name, sizeof name) && bs::read_file(name, 1, kSlotFileMax, out_data, out_len, &size);
}

int savestate_write_slot(int slot, const uint8_t *data, size_t len) {
    char name[kNameCap];
    // The bytes are stored as given without being parsed; savestate_slot_compatible tells
    // afterwards whether they suit this session.
    if (!data || !len || !slot_file(slot, "pst", name, sizeof name)) {
        std::printf("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot, s.dir,
                    s.configured);
        return 0;
    }
    make_dirs(s.dir);
    char why[256];
    if (!psx_publish_file(name, data, len, why, sizeof why)) {
        std::printf("savestate: write_slot('%s') failed: %s\n", name, why);
        return 0;
    }
    return 1;
}

int savestate_slot_compatible(int slot, char *reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    if (!s.configured) {
        if (reason && reason_size) std::snprintf(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t len = 0;
    // The word "missing" also covers a file that is empty, too large or unreadable, and a slot
    // number out of range.
    if (!savestate_read_slot(slot, &data, &len)) {
        if (reason && reason_size) std::snprintf(reason, reason_size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(data, len, s.bios, s.entry, reason, reason_size);
    std::free(data);
    return ok;
}

int savestate_capture_thumb(int slot) {
    char name[kNameCap];
    if (!slot_file(slot, "thumb", name, sizeof name)) return 0;
    auto *buf = static_cast<uint8_t *>(std::malloc(kThumbBytes));
    if (!buf) return 0;
    bs::wr32(buf, SAVESTATE_THUMB_MAGIC);
    bs::wr32(buf + 4, SAVESTATE_THUMB_W);
    bs::wr32(buf + 8, SAVESTATE_THUMB_H);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = info.width > 0 ? info.width : 320;
    const int h = info.picture_height > 0 ? info.picture_height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x) {
            // Each thumbnail pixel takes the nearest source pixel, rounding down: column x reads x
            // * w / SAVESTATE_THUMB_W, which stays below w. A disabled display gives opaque black,
            // and the alpha byte is forced to full in both cases.
            const uint32_t argb = info.disabled ? 0xFF000000u
                                                : 0xFF000000u | gpu_display_pixel_argb(&info, x * w / SAVESTATE_THUMB_W,
                                                                                       y * h / SAVESTATE_THUMB_H);
            bs::wr32(buf + 12 + 4 * (y * SAVESTATE_THUMB_W + x), argb);
        }
    char why[256];
    const int ok = psx_publish_file(name, buf, kThumbBytes, why, sizeof why);
    if (!ok) std::fprintf(stderr, "savestate: %s not written: %s\n", name, why);
    std::free(buf);
    return ok;
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height) {
    char name[kNameCap];
    // The caller's size must match exactly, as nothing is scaled; pixels needs room for the whole
    // picture.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H || !slot_file(slot, "thumb", name, sizeof name))
        return 0;
    uint8_t *data = nullptr;
    size_t len = 0;
    long size = -1;
    // Asking for one exact size keeps the fixed offsets below inside the buffer.
    if (!bs::read_file(name, kThumbBytes, kThumbBytes, &data, &len, &size)) return 0;
    const int ok = bs::rd32(data) == SAVESTATE_THUMB_MAGIC && bs::rd32(data + 4) == SAVESTATE_THUMB_W &&
                   bs::rd32(data + 8) == SAVESTATE_THUMB_H;
    // The caller's pixels stay untouched unless all three header words match.
    if (ok)
        for (int i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i) pixels[i] = bs::rd32(data + 12 + 4 * i);
    std::free(data);
    return ok;
}

int savestate_request_save_protocol(int slot) {
    // A result of 1 means recorded, not saved: the work happens in a later savestate_poll, and the
    // outcome arrives through the hooks, the latches and the status.
    if (!request_allowed(0, slot, 0)) return 0;
    s.pending_save = slot;
    s.wait = "boundary";
    s.save_failed = 0;
    s.last_save_pc = 0;
    // Forgets an earlier wait, so this request gets its full time for finding a safe resume PC.
    s.defer_slot = -1;
    s.polls = 0;
    raise_pending();
    s.last_load = 0;
    s.last_slot = slot;
    return 1;
}

int savestate_request_load_protocol(int slot) {
    free_blob();
    if (!request_allowed(1, slot, 0)) return 0;
    s.pending_load = slot;
    s.wait = "boundary";
    s.load_failed = s.load_completed = 0;
    s.polls = 0;
    raise_pending();
    s.last_load = 1;
    s.last_slot = slot;
    return 1;
}

int savestate_request_load_blob_protocol(const uint8_t *data, size_t size) {
    if (!request_allowed(1, -1, 1)) return 0;
    if (!data || size < 1 || size > kBlobMax) return 0;
    // The load runs later, when the caller's buffer may be gone, so the bytes are copied.
    auto *copy = static_cast<uint8_t *>(std::malloc(size));
    if (!copy) {
        std::printf("savestate: load_blob malloc(%zu) failed\n", size);
        return 0;
    }
    std::memcpy(copy, data, size);
    // An earlier blob is released only after the new copy exists, so running out of memory leaves
    // the earlier request intact.
    free_blob();
    s.blob = copy;
    s.blob_len = size;
    s.load_failed = s.load_completed = 0;
    // Slot 0 is a placeholder that marks the load as pending; do_load sees the blob and does not
    // open the slot's file.
    s.pending_load = 0;
    s.wait = "boundary";
    s.polls = 0;
    raise_pending();
    s.last_load = 1;
    s.last_slot = 0;
    return 1;
}

static int netplay_refused() {
    // During netplay these direct requests are refused for host and guest alike. The functions
    // ending in _protocol skip this test, which leaves the synchronised path open.
    if (!psx_netplay_active()) return 0;
    std::printf(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                      : "savestate: netplay guest cannot save/load (host-only)\n");
    return 1;
}

int savestate_request_save(int slot) { return netplay_refused() ? 0 : savestate_request_save_protocol(slot); }
int savestate_request_load(int slot) { return netplay_refused() ? 0 : savestate_request_load_protocol(slot); }

int savestate_pending(void) { return psx_check_poll_urgent(); }
int savestate_take_load_completed(void) {
    // Reading clears the latch, so one caller sees each result. The two functions below work the
    // same way.
    const int v = s.load_completed;
    s.load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = s.load_failed;
    s.load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = s.save_failed;
    s.save_failed = 0;
    return v;
}

void savestate_get_status(SavestateStatus *out) {
    if (!out) return;
    out->generation = s.generation;
    out->pending = static_cast<uint32_t>(psx_check_poll_urgent());
    out->last_ok = s.last_ok;
    out->last_op_load = static_cast<uint32_t>(s.last_load);
    out->last_slot = s.last_slot;
}

int savestate_status_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    // Writes the members without enclosing braces, for the caller to place inside an object of its
    // own.
    const int n = std::snprintf(buf, size,
                                "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,"
                                "\"polls\":%u,\"wait\":\"%s\"",
                                s.generation, psx_check_poll_urgent(), s.last_ok, s.last_load ? "load" : "save",
                                s.last_slot, s.polls, psx_check_poll_urgent() ? s.wait : "");
    if (n < 0) return 0;
    // Returns the characters really written without the terminator: for a buffer of 64 and a
    // longer text, 63.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

uint32_t savestate_resolve_resume_pc(CPUState *ctx, uint32_t hint) {
    // In order of preference, and the first acceptable one wins. The snapshot PC counts only while
    // a snapshot site is set, and the return address comes last. With a hint of 0 and the CPU at
    // 0x80000080, both are passed over and the compiled resume PC is tried next.
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        ctx ? ctx->pc : 0u,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        ctx ? ctx->gpr[31] : 0u,
    };
    for (uint32_t pc : candidates)
        if (pc_candidate_ok(pc)) return pc;
    return 0;
}

int savestate_resume_pc_ok(uint32_t pc) {
    // The same rule as pc_candidate_ok, here applied to the PC inside a state being loaded.
    return pc != 0 && (pc & 3u) == 0 && psx_is_dispatchable(pc) && pc != 0xBFC00180u && pc != 0x80000000u &&
           pc != 0x80000080u;
}

void savestate_poll(CPUState *ctx, uint32_t hint) {
    if (!psx_check_poll_urgent() || !ctx) return;
    s.polls++;
    // Inside a mod's function entry the request is left waiting for a later poll, with the reason
    // kept for the status.
    if (psx_mod_function_entry_active()) {
        s.wait = "mod_callback";
        return;
    }
    if (!psx_mod_snapshot_ready()) {
        s.wait = "mod_snapshot";
        return;
    }
    // Set before the attempts, so it is the reason shown if either one returns for lack of a safe
    // resume PC.
    s.wait = "resume_pc";
    // The save goes first: when both can run in this poll, it stores the machine before the load
    // replaces it.
    if (s.pending_save >= 0) do_save(ctx, hint);
    if (s.pending_load >= 0) do_load(ctx, hint);
}

} // extern "C"
