// The lobby's settings modal, mod plan and files, and footer against the
// recording netplay table: endpoint split, clamped match settings, the
// guest mirror, the mod-file lookups, the checked install of downloads,
// the host's start sequence and PLAY's reasons.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cdrom/checksum.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_lobby_footer.h"
#include "launcher/ui/ui_lobby_mods.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher_ui/netplay_fixture.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;

namespace {

// A mod provider over a few features' resources and a real package root.
struct Provider {
    // Its user pointer is set to this same object, which the callbacks get back through of(), so a
    // Provider must not move once it is wired up.
    RecompLauncherCModProvider table{};
    // "package/feature" -> its resources
    std::map<std::string, std::vector<RecompLauncherCModResource>> resources;
    std::vector<RecompLauncherCModFeature> features;
    // Stays null until use_package_root() is called; install and remove then report failure
    // instead of reaching for a package root.
    std::unique_ptr<QuorvalenV4::ModPackageManager> packages;
    std::string error;
    // Entries are added before the work is tried, so the list shows attempts, the failed ones
    // included.
    std::vector<std::string> calls;
};

Provider *of(void *user) { return static_cast<Provider *>(user); }

// An unknown package or feature has no resources, so the answer is 0 and not an error.
int p_resource_count(void *user, const char *package, const char *feature) {
    auto it = of(user)->resources.find(std::string(package) + "/" + feature);
    return it == of(user)->resources.end() ? 0 : static_cast<int>(it->second.size());
}
// An unknown key or an index outside the list returns 0 and leaves out as it was.
int p_resource_get(void *user, const char *package, const char *feature, int index, RecompLauncherCModResource *out) {
    auto it = of(user)->resources.find(std::string(package) + "/" + feature);
    if (it == of(user)->resources.end() || index < 0 || index >= static_cast<int>(it->second.size())) return 0;
    *out = it->second[index];
    return 1;
}
// On failure the manager's reason is left in error, where p_error() picks it up.
int p_install(void *user, const char *archive) {
    Provider *p = of(user);
    p->calls.push_back("install");
    return p->packages && p->packages->install_archive(archive, nullptr, nullptr, &p->error) ? 1 : 0;
}
int p_remove(void *user, const char *id, const char *version) {
    Provider *p = of(user);
    p->calls.push_back(std::string("remove ") + id + " " + version);
    return p->packages && p->packages->remove_version(id, version, &p->error) ? 1 : 0;
}
// The pointer leads into error itself and holds only until that string changes.
const char *p_error(void *user) { return of(user)->error.c_str(); }
int p_feature_count(void *user) { return static_cast<int>(of(user)->features.size()); }
int p_feature_get(void *user, int index, RecompLauncherCModFeature *out) {
    if (index < 0 || index >= p_feature_count(user)) return 0;
    *out = of(user)->features[index];
    return 1;
}

// required and ready are independent. A file counts as missing when it is required and not ready,
// so optional ones never hold a player up.
RecompLauncherCModResource resource(const char *id, const char *label, bool required, bool ready) {
    RecompLauncherCModResource r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    r.required = required;
    r.ready = ready;
    return r;
}

// features is a comma-separated list of feature ids. The shown name is made from the id, so gamma
// appears as "gamma pack". The digest stays empty until a case writes one.
LobbyPlanEntry plan_entry(const char *id, const char *version, bool installed, const char *features = "") {
    LobbyPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "%s", id);
    std::snprintf(e.version, sizeof e.version, "%s", version);
    std::snprintf(e.name, sizeof e.name, "%s pack", id);
    e.installed = installed;
    std::snprintf(e.features, sizeof e.features, "%s", features);
    return e;
}

// The latency comes third and local before host, so two flags swapped by mistake would still
// compile.
LobbyMember member(int slot, const char *name, int latency, bool local = false, bool host = false) {
    LobbyMember mm{};
    mm.slot = slot;
    std::snprintf(mm.name, sizeof mm.name, "%s", name);
    mm.latency_ms = latency;
    mm.is_local = local;
    mm.is_host = host;
    return mm;
}

// extra goes after the target table, so it has to open tables of its own. id and version are
// inserted without escaping and must not contain quotes.
std::string manifest(const std::string &id, const std::string &version, const std::string &extra = "") {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Test\"\ndescription = \"A test package.\"\n\n[[target]]\ngame_id = \"SLUS-99999\"\n" + extra;
}

// One stored (uncompressed) ZIP entry, as a package archive holds it.
std::vector<uint8_t> stored_zip(const std::string &name, const std::string &data) {
    // out takes the local header and the data, central the directory record, which follows them in
    // the file and so is built apart.
    std::vector<uint8_t> out, central;
    // ZIP stores its numbers with the low byte first: 0x1234 is written as 34 12.
    auto u16 = [](std::vector<uint8_t> &v, uint32_t x) {
        v.push_back(x & 0xFF);
        v.push_back((x >> 8) & 0xFF);
    };
    auto u32 = [&](std::vector<uint8_t> &v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    // The data is not compressed, so one size serves as both the packed and the unpacked one in
    // either header.
    const uint32_t crc = crc32_compute(data.data(), data.size()), size = static_cast<uint32_t>(data.size());
    u32(out, 0x04034b50);
    // Five 16-bit fields, of which only the first, the format version needed, is not 0. The zero
    // in the method field is what marks the data as stored.
    for (int i = 0; i < 5; i++) u16(out, i == 0 ? 20 : 0);
    u32(out, crc), u32(out, size), u32(out, size), u16(out, static_cast<uint32_t>(name.size())), u16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    u32(central, 0x02014b50);
    u16(central, 20), u16(central, 20);
    for (int i = 0; i < 4; i++) u16(central, 0);
    u32(central, crc), u32(central, size), u32(central, size), u16(central, static_cast<uint32_t>(name.size()));
    for (int i = 0; i < 4; i++) u16(central, 0);
    // The upper half of the file attributes carries the Unix mode of a regular file. The 0 after
    // it is the offset of the local header, as the only entry starts the archive.
    u32(central, 0100644u << 16), u32(central, 0);
    central.insert(central.end(), name.begin(), name.end());
    // Taken before the directory is appended, because the end record has to give the offset where
    // the directory begins.
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    // The two ones are the number of entries on this disk and in total; both have to match the
    // single record written above.
    u16(out, 0), u16(out, 0), u16(out, 1), u16(out, 1);
    u32(out, static_cast<uint32_t>(central.size())), u32(out, at), u16(out, 0);
    return out;
}

std::string sha256_of(const std::vector<uint8_t> &bytes) {
    uint8_t sum[32];
    // 32 bytes give 64 hex digits, plus one place for the terminator.
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), sum);
    psx_sha256_hex(sum, hex);
    return hex;
}

// Runs the lobby's parts on a fake netplay table and a provider whose package root is real, in a
// working directory of the fixture's own. Cases draw a single part in a frame or call its
// functions directly, then look at the model, the item log, the recorded calls or the files on
// disk.
class LobbyParts : public uitest::NetplayFixture {
protected:
    Provider provider;

    void SetUp() override {
        // Comes first because dir, which the archives and the package root are built under, has to
        // exist before a case writes files.
        enter_dir("lobbyparts");
        init();
        provider.table.user = &provider;
        provider.table.feature_resource_count = p_resource_count;
        provider.table.feature_resource_get = p_resource_get;
        provider.table.install = p_install;
        provider.table.remove = p_remove;
        provider.table.error = p_error;
        provider.table.feature_count = p_feature_count;
        provider.table.feature_get = p_feature_get;
        m->mod_provider = &provider.table;
        // Emptied so that a message found later was written by the case itself.
        m->status_text[0] = '\0';
        // Confirms that the model itself leads to the fake table, so np() hands the drawing
        // functions the same table that the model would.
        ASSERT_EQ(ui::np_table(m.get()), &fake.table);
        fake.calls.clear();
    }
    const RecompLauncherCNetplayCallbacks *np() const { return &fake.table; }
    // Everything except the host flag and the two seats stays zero, so no member is seated and
    // nothing is reported missing.
    ui::LobbySnapshot snap(bool host) {
        ui::LobbySnapshot s{};
        s.is_host = host;
        s.seat_count = 2;
        return s;
    }
    // Draws the modal for one frame. The case has to set lobby_settings_open first.
    void settings_frame(bool host) {
        const ui::LobbySnapshot s = snap(host);
        ui.frame([&] { ui::draw_lobby_settings_modal(m.get(), &ui.theme, np(), s); });
    }
    static const ui::LoggedItem *item(const std::string &label) { return uitest::find_item(label); }
    // A package root with a staged archive of the given manifest.
    fs::path archive(const std::string &manifest_text, std::string *digest) {
        // The archive holds a manifest and nothing else, which is enough for an install.
        const std::vector<uint8_t> zip = stored_zip("manifest.toml", manifest_text);
        const fs::path path = dir / "download.zip";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before anyone opens it for the install. The name is always the same, so a new
        // archive replaces the last.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(zip.data()), zip.size());
        *digest = sha256_of(zip);
        return path;
    }
    void use_package_root() {
        // Packages installed through this manager end up in mods/installed/<id>/<version>, the
        // place the cases look at.
        provider.packages = std::make_unique<QuorvalenV4::ModPackageManager>(dir / "mods");
    }
};

// Splitting at the last colon keeps an IPv6 address whole: "[::1]:9000" gives "[::1]" and "9000".
// The default port is used only where there is no colon, so "host:" yields an empty port.
TEST_F(LobbyParts, AnEndpointSplitsAtItsLastColonWithTheDefaultPort) {
    const std::string long_text(10000, 'a');
    struct Case {
        std::string endpoint, address, port;
    } const cases[] = {{"10.0.0.5:7000", "10.0.0.5", "7000"},
                       {"10.0.0.5", "10.0.0.5", "7777"},
                       {"", "", "7777"},
                       {"[::1]:9000", "[::1]", "9000"},
                       {"host:", "host", ""},
                       {"h:12345678901234567890", "h", "123456789012345"},
                       {long_text, std::string(63, 'a'), "7777"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint.substr(0, 40));
        // The sizes set the expected cuts: 63 characters of address and 15 of port, each with its
        // terminator. The port 12345678901234567890 therefore ends after its fifteenth digit.
        char address[64], port[16];
        ui::lobby_split_endpoint(c.endpoint.c_str(), address, sizeof address, port, sizeof port);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
    }
}

// A guest reads the host's settings every frame, cut to their ranges; the
// host reads them once per opening from the footer.
TEST_F(LobbyParts, AGuestMirrorsTheTableEachFrameAndTheHostOncePerOpening) {
    m->lobby_settings_open = 1;
    struct Case {
        // The delay is kept within 2 to 20 and the prediction within 2 to 16, so 25 and 99 become
        // 20 and 16, while 1 and -4 both become 2.
        int delay, prediction, want_delay, want_prediction;
    } const cases[] = {{7, 9, 7, 9}, {25, 99, 20, 16}, {1, -4, 2, 2}, {INT_MIN, INT_MAX, 2, 16}};
    for (const Case &c : cases) {
        fake.ints["input_delay"] = c.delay;
        fake.ints["input_prediction"] = c.prediction;
        // The synced flag is not cleared between rounds, so the values follow the table for a
        // guest whatever that flag says.
        settings_frame(false);
        EXPECT_EQ(m->lobby_input_delay, c.want_delay);
        EXPECT_EQ(m->lobby_input_prediction, c.want_prediction);
    }
    ASSERT_TRUE(item("MATCH SETTINGS"));
    EXPECT_TRUE(item(" (set by the host)"));
    ASSERT_TRUE(item("manual_input_delay"));
    // The guest sees the same box as the host but cannot change it.
    EXPECT_FALSE(item("manual_input_delay")->enabled);

    // Clearing the flag is what counts as a new opening for the host: the next frame reads the
    // table and later ones leave the model alone.
    ui::lobby_settings_synced() = false;
    fake.ints["input_delay"] = 8;
    settings_frame(true);
    EXPECT_EQ(m->lobby_input_delay, 8);
    EXPECT_TRUE(item("manual_input_delay")->enabled);
    // A later change in the table must not overwrite what the host may be editing, so the 12 is
    // expected only after the flag is cleared again.
    fake.ints["input_delay"] = 12;
    settings_frame(true);
    EXPECT_EQ(m->lobby_input_delay, 8) << "the host keeps its own edits once read";
    ui::lobby_settings_synced() = false;
    settings_frame(true);
    EXPECT_EQ(m->lobby_input_delay, 12);
}

// Prediction is locked under delay-sync, even for the host.
TEST_F(LobbyParts, PredictionIsDisabledWithoutRollback) {
    m->lobby_settings_open = 1;
    struct Case {
        int rollback;
        // manual is the model's setting; box and field say which control is enabled. The box needs
        // rollback, the number field needs rollback and the box ticked.
        bool manual, box, field;
    } const cases[] = {{0, true, false, false}, {1, false, true, false}, {1, true, true, true}};
    for (const Case &c : cases) {
        // Puts both inputs into one number for the trace: rollback 1 with manual on reads 11.
        SCOPED_TRACE(c.rollback * 10 + c.manual);
        fake.ints["rollback"] = c.rollback;
        m->lobby_manual_prediction = c.manual;
        // The host reads the table once per opening, so each case is made a fresh one.
        ui::lobby_settings_synced() = false;
        settings_frame(true);
        ASSERT_TRUE(item("manual_input_prediction"));
        EXPECT_EQ(item("manual_input_prediction")->enabled, c.box);
        ASSERT_TRUE(item("lobby_input_prediction"));
        EXPECT_EQ(item("lobby_input_prediction")->enabled, c.field);
    }
}

// The current type is looked up by its id and not by its place in the list: 2 is Relay, and 5
// belongs to no entry although the list has two.
TEST_F(LobbyParts, TheConnectionTypeShowsTheCurrentLabelOrUnsupported) {
    m->lobby_settings_open = 1;
    fake.connection_types = {{1, "Direct"}, {2, "Relay"}};
    fake.ints["connection_type_count"] = 2;
    fake.ints["connection_type"] = 2;
    settings_frame(true);
    EXPECT_TRUE(item("Relay"));
    fake.ints["connection_type"] = 5;
    settings_frame(true);
    EXPECT_TRUE(item("Unsupported connection type"));
}

// The public address is asked once per run; a failure reads Unavailable.
TEST_F(LobbyParts, ThePublicAddressIsFetchedOnceAndFailsToUnavailable) {
    m->direct_lobby = 1;
    std::snprintf(m->lobby_endpoint, sizeof m->lobby_endpoint, "10.0.0.5:7000");
    fake.ints["public_ip"] = 0;
    // Three frames but one call: the failure is remembered like a result, so a slow or dead lookup
    // is not repeated on each frame.
    for (int i = 0; i < 3; i++) ui.frame([&] { ui::draw_lobby_room_panel(m.get(), &ui.theme, np()); });
    EXPECT_STREQ(m->lobby_public_ip, "Unavailable");
    EXPECT_EQ(fake.calls_of("public_ip").size(), 1u);
    EXPECT_TRUE(item("LAN IP Address"));
    EXPECT_TRUE(item("Public IP Address"));
}

// A room on the lobby server shows the server and the relay text where a direct room shows its
// addresses.
TEST_F(LobbyParts, TheLobbyServerRoomShowsTheServerAndTheRelay) {
    m->direct_lobby = 0;
    fake.ints["match_relay_info"] = 1;
    // The text contains format directives. Used as a format string it would read arguments that do
    // not exist, so the label has to come back character for character.
    fake.texts["match_relay_info"] = "relay eu-1 %s%n";
    ui.frame([&] { ui::draw_lobby_room_panel(m.get(), &ui.theme, np()); });
    EXPECT_TRUE(item("Lobby Server"));
    EXPECT_TRUE(item("relay eu-1 %s%n")) << "peer text is drawn as text";
}

// The input is a list of package/feature pairs separated by semicolons. A feature without a
// required label is shown by its own id, and entries that are empty or have no slash are skipped.
TEST_F(LobbyParts, FileLabelsListEachRequiredLabelOnce) {
    provider.resources["a/x"] = {resource("disc", "Other disc", true, false), resource("opt", "Extras", false, false)};
    provider.resources["a/y"] = {resource("disc2", "Other disc", true, true)};
    provider.resources["b/none"] = {resource("opt", "Extras", false, false)};
    struct Case {
        const char *items, *want;
    } const cases[] = {{nullptr, ""},
                       {"", ""},
                       {"a/x;a/x", "Other disc"},
                       {"noslash", ""},
                       {"b/none", "none"},
                       {"a/x;;a/y;c/feat/deep", "Other disc, feat/deep"},
                       {"c/q;c/r;c/q", "q, r"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items ? c.items : "null");
        EXPECT_EQ(ui::lobby_files_labels(m.get(), c.items), c.want);
    }
    // Without a provider there are no labels to look up, so even a known pair falls back to the
    // feature id.
    m->mod_provider = nullptr;
    EXPECT_EQ(ui::lobby_files_labels(m.get(), "a/x"), "x");
}

// A mod that is not installed has to be downloaded before its files matter, so only installed plan
// entries are searched for files to select.
TEST_F(LobbyParts, MissingFilesAreOnePerLabelFromInstalledPlanModsOnly) {
    provider.resources["a/x"] = {resource("disc", "Other disc", true, false), resource("ok", "Ready", true, true)};
    provider.resources["a/y"] = {resource("disc", "Other disc", true, false), resource("pad", "Pad map", true, false)};
    provider.resources["b/z"] = {resource("far", "Far file", true, false)};
    // The empty piece in "x,,y" is skipped. Feature y names Other disc again and adds Pad map; the
    // far file of b does not count, as b is not installed.
    fake.plan = {plan_entry("a", "1.0.0", true, "x,,y"), plan_entry("b", "1.0.0", false, "z")};
    auto missing = ui::lobby_local_missing_files(m.get(), np());
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_STREQ(missing[0].resource.label, "Other disc");
    // For a label needed twice the first feature that asks for it is kept, so this is x and not y.
    EXPECT_EQ(missing[0].feature_id, "x");
    EXPECT_STREQ(missing[1].resource.label, "Pad map");
    EXPECT_EQ(missing[1].package_name, "a pack");

    // A plan of 1,000 entries with unterminated names is cut and read safely.
    fake.plan.assign(1000, plan_entry("a", "1.0.0", true, "x"));
    // Fills each name to its last byte. Read as a plain C string it would run on into the next
    // field, so the copy has to stop at 63 characters.
    for (LobbyPlanEntry &e : fake.plan) std::memset(e.name, 'n', sizeof e.name);
    fake.calls.clear();
    missing = ui::lobby_local_missing_files(m.get(), np());
    // The repeated entries all ask for the same label, so a single file is left.
    EXPECT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].package_name, std::string(63, 'n'));
    // Reading stops at 256 entries or fewer, however many the table reports.
    EXPECT_LE(fake.calls_of("mod_plan_get").size(), 256u);

    m->mod_provider = nullptr;
    EXPECT_TRUE(ui::lobby_local_missing_files(m.get(), np()).empty());
}

// "Later" keeps the prompt away until the missing set grows.
TEST_F(LobbyParts, TheFilesPromptReArmsOnlyOnGrowth) {
    provider.resources["a/x"] = {resource("one", "File one", true, false), resource("two", "File two", true, false)};
    fake.plan = {plan_entry("a", "1.0.0", true, "x")};
    // One frame of the popup. It is looked for after two frames wherever the set of missing files
    // has changed.
    auto frame = [&] { ui.frame([&] { ui::draw_lobby_mod_files_popup(m.get(), &ui.theme, np(), false); }); };
    frame();
    frame();
    ASSERT_TRUE(item("Later"));
    EXPECT_TRUE(item("File one"));
    uitest::press_over(*item("Later"), frame);
    frame();
    EXPECT_FALSE(item("Later"));
    // Leaves File two alone missing, a smaller set than the one the user put off.
    provider.resources["a/x"][0].ready = 1; // one picked: shrinks
    frame();
    frame();
    EXPECT_FALSE(item("Later"));
    // Files two and three are missing now, as many as when Later was pressed. The prompt still
    // returns, so growth is measured against the smaller set in between.
    provider.resources["a/x"].push_back(resource("three", "File three", true, false)); // grows
    frame();
    frame();
    EXPECT_TRUE(item("Later"));
    EXPECT_TRUE(item("File three"));
    provider.resources["a/x"] = {};
    frame();
    frame();
    EXPECT_FALSE(item("Later")) << "nothing missing closes the prompt";
}

// A download is installed only when it is the plan's package: its digest,
// id and version; anything else is refused and the file deleted.
TEST_F(LobbyParts, ADownloadInstallsOnlyWhenItMatchesThePlan) {
    use_package_root();
    std::string digest;
    // why is a part of the message expected on a refusal. It is empty for the good case, where the
    // search then matches any text.
    struct Case {
        const char *name;
        std::string manifest_text;
        const char *plan_version;
        bool good_digest, upper_digest, ok;
        const char *why;
    } const cases[] = {
        {"wrong digest", manifest("gamma", "1.0.0"), "1.0.0", false, false, false, "SHA-256 differs"},
        {"digest not hex", manifest("gamma", "1.0.0"), "1.0.0", false, false, false, "no valid SHA-256"},
        {"other version", manifest("gamma", "2.0.0"), "1.0.0", true, false, false, "not the plan's gamma 1.0.0"},
        {"other id", manifest("delta", "1.0.0"), "1.0.0", true, false, false, "holds delta 1.0.0"},
        {"good, upper-case digest", manifest("gamma", "1.0.0"), "1.0.0", true, true, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because an install attempt deletes the file whether it
        // succeeds or not.
        const fs::path path = archive(c.manifest_text, &digest);
        LobbyPlanEntry e = plan_entry("gamma", c.plan_version, false);
        // Sixty-four zeros are a well-formed digest that does not match, which separates this
        // refusal from the one for text that is not hex.
        std::string d = c.good_digest ? digest : std::string(64, '0');
        // Keeps the length at 64 and spoils two digits, so the characters and not the length cause
        // the refusal.
        if (std::string(c.name) == "digest not hex") d = "zz" + d.substr(2);
        // Hex digits are compared without regard to case, so a plan that writes its digest in
        // capitals still matches.
        if (c.upper_digest)
            for (char &ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::snprintf(e.sha256, sizeof e.sha256, "%s", d.c_str());
        std::string why;
        EXPECT_EQ(ui::lobby_install_mod_archive(m.get(), e, path.c_str(), false, &why), c.ok) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(path)) << "the download is deleted";
        EXPECT_EQ(fs::exists(dir / "mods" / "installed" / "gamma" / "1.0.0"), c.ok);
        // In the case with the other id the digest fits the file, so the refusal depends on the
        // manifest; nothing may be left under the id the archive names.
        EXPECT_FALSE(fs::exists(dir / "mods" / "installed" / "delta"));
    }
    // A package that asks for code is not taken from a host.
    const fs::path path = archive(manifest("eps", "1.0.0", "\n[[feature]]\nid = \"f\"\nname = \"F\"\n\n[[plugin]]\n"
                                                           "feature = \"f\"\nid = \"hook\"\n"),
                                  &digest);
    // Id, version and digest all agree with the archive here, so the plugin table in its manifest
    // is what is left to cause the refusal.
    LobbyPlanEntry e = plan_entry("eps", "1.0.0", false);
    std::snprintf(e.sha256, sizeof e.sha256, "%s", digest.c_str());
    std::string why;
    EXPECT_FALSE(ui::lobby_install_mod_archive(m.get(), e, path.c_str(), false, &why));
    EXPECT_FALSE(fs::exists(dir / "mods" / "installed" / "eps")) << why;
}

// Replacing a local copy needs the user's confirmation.
TEST_F(LobbyParts, ReplacingALocalCopyNeedsTheConfirmation) {
    use_package_root();
    std::string digest;
    fs::path path = archive(manifest("gamma", "1.0.0"), &digest);
    LobbyPlanEntry e = plan_entry("gamma", "1.0.0", false);
    std::snprintf(e.sha256, sizeof e.sha256, "%s", digest.c_str());
    std::string why;
    ASSERT_TRUE(ui::lobby_install_mod_archive(m.get(), e, path.c_str(), false, &why)) << why;
    // Has the manager read its root again, so the copy just installed is known before the
    // replacement asks for its removal.
    ASSERT_TRUE(provider.packages->scan(&why)) << why;
    // The plan now says that a local copy exists, and this is what makes the confirmation
    // necessary.
    e.installed = 1;
    // The attempt before used up the file, so an identical archive is written for each try.
    path = archive(manifest("gamma", "1.0.0"), &digest);
    EXPECT_FALSE(ui::lobby_install_mod_archive(m.get(), e, path.c_str(), false, &why));
    EXPECT_NE(why.find("only after you confirm"), std::string::npos) << why;
    // Still the one call from the first install: the refusal comes before the provider is asked,
    // so the local copy is untouched.
    EXPECT_EQ(provider.calls, std::vector<std::string>{"install"});
    path = archive(manifest("gamma", "1.0.0"), &digest);
    EXPECT_TRUE(ui::lobby_install_mod_archive(m.get(), e, path.c_str(), true, &why)) << why;
    // The old copy is removed before the new one is installed, since both have the same id and
    // version and so the same folder.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"install", "remove gamma 1.0.0", "install"}));
    EXPECT_TRUE(fs::exists(dir / "mods" / "installed" / "gamma" / "1.0.0" / "manifest.toml"));
}

// The guest's modal: the arrow of an installed mod asks first and names
// the host; without the availability slot there are no download controls.
TEST_F(LobbyParts, TheGuestPlanAsksBeforeReplacingAndHidesDownloadsWithoutTheSlot) {
    fake.members = {member(0, "Hostess", 30, false, true), member(1, "Me", 0, true)};
    // gamma is installed and delta is not, which gives one row that would replace something and
    // one that would not.
    fake.plan = {plan_entry("gamma", "1.0.0", true), plan_entry("delta", "2.0.0", false)};
    fake.ints["mods_unavailable"] = 1;
    fake.ints["mod_download_available"] = 1;
    fake.ints["mod_download_progress"] = -1;
    fake.ints["mod_entry_progress"] = -1;
    // Reports no finished download, so the calls seen below come from the buttons alone.
    fake.table.mod_download_take = [](void *, int, char *, size_t) { return 0; };
    m->lobby_mods_open = 1;
    auto frame = [&] { ui.frame([&] { ui::draw_lobby_mods_modal(m.get(), &ui.theme, np(), false); }); };
    frame();
    frame();
    ASSERT_TRUE(item("gamma pack"));
    EXPECT_TRUE(item("1 mod(s) unavailable. The match cannot start until they are."));
    // Both rows use the label "get", so a search by label cannot tell them apart. They are
    // collected as copies in drawing order, the first being gamma's.
    std::vector<ui::LoggedItem> gets;
    for (const ui::LoggedItem &it : ui::item_log_last_frame())
        if (it.label == "get") gets.push_back(it);
    ASSERT_EQ(gets.size(), 2u);
    fake.calls.clear();
    uitest::press_over(gets[0], frame);
    frame();
    // The press on an installed mod opens only the question; the download is requested after
    // Replace.
    EXPECT_TRUE(fake.calls_of("mod_download_one").empty()) << fake.log();
    ASSERT_TRUE(item("Replace your copy of gamma pack 1.0.0 with the one Hostess sends?"));
    ASSERT_TRUE(item("Replace"));
    uitest::press_over(*item("Replace"), frame);
    // The argument is the entry's index in the plan, and gamma comes first.
    EXPECT_EQ(fake.calls_of("mod_download_one"), std::vector<std::string>{"mod_download_one(0)"});

    // Availability is told by the slot itself here: a null entry hides the download controls even
    // though the fake still holds an answer of 1.
    fake.table.mod_download_available = nullptr;
    // Moves the pointer off the page, so that no button stays hovered while the changed rows are
    // drawn.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    frame();
    frame();
    EXPECT_FALSE(item("get"));
    EXPECT_TRUE(item("get_off"));
    EXPECT_FALSE(item("Download"));
    EXPECT_TRUE(item("This build cannot download mods from the host yet. Install them yourself to play. You can "
                     "stay in the lobby \u2014 the match simply will not start until every player has them."));
}

// A finished download that the table hands over with the wrong digest is
// refused with the reason, and leaves neither the file nor a folder.
TEST_F(LobbyParts, AHandedOverDownloadWithTheWrongDigestIsRefused) {
    use_package_root();
    // A lambda can become a plain function pointer only without captures, so the path is passed
    // through a static that it may use directly.
    static std::string s_path;
    std::string digest;
    s_path = archive(manifest("gamma", "1.0.0"), &digest).string();
    LobbyPlanEntry e = plan_entry("gamma", "1.0.0", false);
    // A valid digest in form, but not that of the archive.
    std::snprintf(e.sha256, sizeof e.sha256, "%s", std::string(64, 'a').c_str());
    fake.plan = {e};
    fake.table.mod_download_take = [](void *, int index, char *out, size_t cap) {
        if (index != 0 || s_path.empty()) return 0;
        std::snprintf(out, cap, "%s", s_path.c_str());
        // The path is given out once; later calls then return 0, as the same file must not be
        // handed over twice.
        s_path.clear();
        return 1;
    };
    // lobby_mods_open is not set in this case, so a finished download is picked up by the draw
    // call and does not wait for the user to open the modal.
    ui.frame([&] { ui::draw_lobby_mods_modal(m.get(), &ui.theme, np(), false); });
    EXPECT_NE(std::string(m->status_text).find("Refused gamma pack 1.0.0 from the host"), std::string::npos)
        << m->status_text;
    EXPECT_NE(std::string(m->status_text).find("SHA-256 differs"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "download.zip"));
    EXPECT_FALSE(fs::exists(dir / "mods" / "installed" / "gamma"));
}

// The latencies sit on both sides of each step: with rollback 49 ms gives 4 and 50 ms gives 5,
// with delay-sync 33 ms gives 4 and 34 ms gives 5. Negative values act like 0, and INT_MAX must
// end at the cap of 20 without overflowing on the way.
TEST_F(LobbyParts, TheAutomaticDelayFollowsTheHighestLatency) {
    struct Case {
        int latency;
        bool rollback;
        int want;
    } const cases[] = {{0, true, 4},    {49, true, 4},     {50, true, 5},      {79, true, 5},  {80, true, 7},
                       {119, true, 7},  {159, true, 8},    {199, true, 9},     {200, true, 10}, {-1, true, 4},
                       {0, false, 4},   {1, false, 4},     {33, false, 4},     {34, false, 5},  {210, false, 10},
                       {700, false, 20}, {INT_MAX, false, 20}, {-50, false, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.latency) + (c.rollback ? " rollback" : " delay-sync"));
        EXPECT_EQ(ui::lobby_auto_input_delay(c.latency, c.rollback), c.want);
    }
}

// A null expectation means that the call must not be made. Prediction follows as delay plus 4, so
// 5 gives 9, 10 gives 14 and a manual 12 gives 16. Under delay-sync it is not sent.
TEST_F(LobbyParts, PlayDerivesDelayAndPredictionThenStarts) {
    struct Case {
        const char *name;
        bool rollback, manual_delay;
        int manual_value, peer_latency;
        const char *delay, *prediction;
    } const cases[] = {
        {"rollback 50 ms", true, false, 0, 50, "set_input_delay(5)", "set_input_prediction(9)"},
        {"rollback 200 ms", true, false, 0, 200, "set_input_delay(10)", "set_input_prediction(14)"},
        {"delay-sync 210 ms", false, false, 0, 210, "set_input_delay(10)", nullptr},
        {"delay-sync 700 ms", false, false, 0, 700, "set_input_delay(20)", nullptr},
        {"alone", false, false, 0, -999, "set_input_delay(4)", nullptr},
        {"manual delay", true, true, 12, 50, nullptr, "set_input_prediction(16)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The local player's own latency of 900 must not count. If it did, the case without a peer
        // would not come out at the lowest delay, 4.
        fake.members = {member(0, "Me", 900, true, true)};
        // -999 is the table's mark for no second player.
        if (c.peer_latency != -999) fake.members.push_back(member(1, "Peer", c.peer_latency));
        m->lobby_rollback = c.rollback;
        m->lobby_manual_delay = c.manual_delay;
        m->lobby_manual_prediction = 0;
        // The 6 differs from every expected delay, so an old value sent by mistake would be
        // noticed.
        m->lobby_input_delay = c.manual_delay ? c.manual_value : 6;
        fake.calls.clear();
        ui::lobby_start_match(m.get(), np());
        const auto d = fake.calls_of("set_input_delay"), p = fake.calls_of("set_input_prediction");
        EXPECT_EQ(d, c.delay ? std::vector<std::string>{c.delay} : std::vector<std::string>{});
        EXPECT_EQ(p, c.prediction ? std::vector<std::string>{c.prediction} : std::vector<std::string>{});
        EXPECT_EQ(fake.calls_of("set_ready"), std::vector<std::string>{"set_ready(1)"});
        EXPECT_EQ(fake.calls_of("start_match").size(), 1u);
        EXPECT_STREQ(m->netplay_status, "Starting match\u2026");
    }
    fake.ints["mods_unavailable"] = 2;
    fake.ints["start_match"] = 1;
    fake.calls.clear();
    ui::lobby_start_match(m.get(), np());
    // With mods unavailable the local player is reported as not ready, yet the start is still
    // tried. The non-zero answer set for start_match is what produces the failure text.
    EXPECT_EQ(fake.calls_of("set_ready"), std::vector<std::string>{"set_ready(0)"});
    EXPECT_STREQ(m->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
}

// The snapshot starts with all five obstacles at once. Each round expects the text for the first
// one left and then removes just that one, so the list fixes their order as well as their wording.
TEST_F(LobbyParts, PlayGivesTheFirstReasonThatApplies) {
    ui::LobbySnapshot s{};
    s.seated = 1;
    s.launch_blocked = true;
    s.local_missing_count = 1;
    s.not_ready_count = 1;
    s.files_waiting_count = 1;
    const char *const want[] = {
        "Waiting for another player to join", "Select your copy of the game first",
        "Select the files this lobby's mods need first",
        "Waiting for every player to be ready (their copy of the game, or this lobby's mods)",
        "Waiting for every player to select the files this lobby's mods need"};
    for (const char *w : want) {
        ASSERT_TRUE(ui::lobby_play_block_reason(s));
        EXPECT_STREQ(ui::lobby_play_block_reason(s), w);
        // The tests run in the same order as the expected texts, so each pass clears the obstacle
        // whose text was just compared.
        if (s.seated < 2) s.seated = 2;
        else if (s.launch_blocked) s.launch_blocked = false;
        else if (s.local_missing_count) s.local_missing_count = 0;
        else if (s.not_ready_count) s.not_ready_count = 0;
        else s.files_waiting_count = 0;
    }
    EXPECT_EQ(ui::lobby_play_block_reason(s), nullptr);
}

// Leave Lobby forgets the room, tells the table and returns to Netplay;
// Room Info reopens the settings for a fresh read; Mods needs a provider.
TEST_F(LobbyParts, TheFooterLeavesAndOpensTheModals) {
    fake.ints["is_host"] = 0;
    auto frame = [&] { ui.frame([&] { ui::draw_lobby_footer(m.get(), &ui.theme, ImVec2(0, 600), 1000); }); };
    frame();
    ASSERT_TRUE(item("Room Info"));
    ASSERT_TRUE(item("View Mods"));
    // Set beforehand so that the click can be seen to clear it; otherwise the check would also
    // pass if nothing happened.
    ui::lobby_settings_synced() = true;
    uitest::press_over(*item("Room Info"), frame);
    EXPECT_TRUE(m->lobby_settings_open);
    EXPECT_FALSE(ui::lobby_settings_synced());
    uitest::press_over(*item("View Mods"), frame);
    EXPECT_TRUE(m->lobby_mods_open);
    // The room's fields get values other than 0 first, so that the checks after leaving show they
    // were really reset.
    m->direct_lobby = 1;
    m->room_size = 4;
    m->list_requested = 1;
    ui::lobby_rom_dismissed() = true;
    fake.calls.clear();
    // Leaving also closes both modals opened above, which would otherwise still be marked open in
    // the next room.
    uitest::press_over(*item("Leave Lobby"), frame);
    EXPECT_EQ(fake.calls_of("leave").size(), 1u);
    EXPECT_FALSE(m->lobby_settings_open || m->lobby_mods_open || m->direct_lobby || m->list_requested);
    EXPECT_EQ(m->room_size, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    // The dismissal belongs to the room that was left, so the game-copy prompt may appear again in
    // the next one.
    EXPECT_FALSE(ui::lobby_rom_dismissed());
    m->mod_provider = nullptr;
    frame();
    EXPECT_FALSE(item("View Mods"));
}

// With the flag at 0 none of these entry points calls the table.
TEST_F(LobbyParts, WithoutNetplayNothingIsCalledOrDrawn) {
    m->netplay_available = 0;
    // Both modals are marked open, so the missing flag and not a closed modal is what keeps them
    // from drawing.
    m->lobby_settings_open = m->lobby_mods_open = 1;
    fake.plan = {plan_entry("a", "1.0.0", true, "x")};
    const auto &items = ui.frame([&] {
        ui::draw_lobby_settings_modal(m.get(), &ui.theme, np(), snap(true));
        ui::draw_lobby_mods_modal(m.get(), &ui.theme, np(), false);
        ui::draw_lobby_mod_files_popup(m.get(), &ui.theme, np(), false);
        ui::draw_lobby_room_panel(m.get(), &ui.theme, np());
        ui::draw_lobby_footer(m.get(), &ui.theme, ImVec2(0, 600), 1000);
        // Starting a match draws nothing by itself, so for this call the empty call log below is
        // the check that matters.
        ui::lobby_start_match(m.get(), np());
    });
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(fake.log(), "");
}

} // namespace
