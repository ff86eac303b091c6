// The moderation list and moderation.ini: the file's exact bytes, what the
// reader accepts and skips, the ignore/block/remove rules, the 512-entry
// cap, the blocked-id list, a failed save that leaves the old file, and a
// removal from a list drawn in a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/launcher_moderation.h"
#include "launcher/ui/ui_items.h"
#include "launcher_ui/ui_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

using Entry = std::tuple<std::string, std::string, int>;

// An empty folder of this test process's own, removed when it ends.
fs::path fresh_dir(const char *name) {
    static const qvtest::TempDir root;
    const fs::path dir = root.file(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::vector<Entry> entries() {
    std::vector<Entry> all;
    for (int i = 0; i < recomp_moderation_count(); i++) {
        char id[40], name[64];
        int level = 0;
        EXPECT_EQ(recomp_moderation_get(i, id, sizeof id, name, sizeof name, &level), 1);
        all.emplace_back(id, name, level);
    }
    return all;
}

// Loads a folder holding exactly this file text.
std::vector<Entry> read_text(const char *name, const std::string &text) {
    const fs::path dir = fresh_dir(name);
    spit(dir / "moderation.ini", text);
    recomp_moderation_load(dir.c_str());
    return entries();
}

// Every case starts as the process does: no list loaded.
class LauncherModeration : public ::testing::Test {
protected:
    void SetUp() override { recomp_moderation_reset_for_tests(); }
    void TearDown() override { recomp_moderation_reset_for_tests(); }
};

TEST_F(LauncherModeration, SavingBeforeTheFirstLoadIsRefused) {
    EXPECT_EQ(recomp_moderation_save(), -1);
    recomp_moderation_set("abc", "Abe", 1);
    EXPECT_EQ(recomp_moderation_level("abc"), 1) << "live for this run";
}

TEST_F(LauncherModeration, TheFileIsTheHeaderAndOneSectionPerLevel) {
    const fs::path dir = fresh_dir("write");
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    EXPECT_EQ(recomp_moderation_save(), 0);
    EXPECT_EQ(slurp(dir / "moderation.ini"), kHeader);
    EXPECT_EQ(kHeader.size(), 561u);
    recomp_moderation_set("b1", "Bad Guy", 2);
    recomp_moderation_set("i1", "Chatty", 1);
    recomp_moderation_set("i2", "", 1);
    EXPECT_EQ(slurp(dir / "moderation.ini"), kHeader + "\n[ignored]\ni1 = Chatty\ni2 = \n\n[blocked]\nb1 = Bad Guy\n");
    // What was written reads back, in the file's order.
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{"i1", "Chatty", 1}, {"i2", "", 1}, {"b1", "Bad Guy", 2}}));
}

// What the user wrote by hand stays through the launcher's saves: comments
// (before, between and inside the sections), blank lines, sections the list
// does not own and untouched entries byte for byte; a removed entry's line
// goes, a moved one goes to its new section's end, a new one to the end of
// the last section of its level.
TEST_F(LauncherModeration, AHandEditedFileKeepsItsCommentsAndOtherSectionsThroughSaves) {
    const fs::path dir = fresh_dir("hand");
    const std::string mine = "# my own notes\n"
                             "\n"
                             "[ignored]\n"
                             "; spammers from the weekend\n"
                             "a1=Spammer   \n"
                             "a2 = Loud\n"
                             "\n"
                             "[friends]\n"
                             "f1 = Best friend\n"
                             "[blocked]\n"
                             "b1 = Griefer # since march\n";
    spit(dir / "moderation.ini", mine);
    recomp_moderation_load(dir.c_str());
    ASSERT_EQ(recomp_moderation_save(), 0);
    EXPECT_EQ(slurp(dir / "moderation.ini"), mine) << "a save of what was read changes nothing";
    recomp_moderation_set("a2", "", 0);      // removed
    recomp_moderation_set("a3", "New", 1);   // new, ignored
    recomp_moderation_set("a1", "", 2);      // moved to blocked
    EXPECT_EQ(slurp(dir / "moderation.ini"), "# my own notes\n"
                                              "\n"
                                              "[ignored]\n"
                                              "; spammers from the weekend\n"
                                              "a3 = New\n"
                                              "\n"
                                              "[friends]\n"
                                              "f1 = Best friend\n"
                                              "[blocked]\n"
                                              "b1 = Griefer # since march\n"
                                              "a1 = Spammer\n");
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{"a3", "New", 1}, {"b1", "Griefer # since march", 2}, {"a1", "Spammer", 2}}));
}

TEST_F(LauncherModeration, TheReaderTrimsSplitsAndSkipsWhatDoesNotParse) {
    const std::string id39(39, 'a'), id40(40, 'b'), name70(70, 'n');
    // A line over 511 characters whose tail, read as a piece of its own,
    // would look like an entry.
    const std::string long_line = "pad = " + std::string(505, 'p') + "evil = tail";
    struct Case {
        const char *what;
        std::string text;
        std::vector<Entry> want;
    } cases[] = {
        {"blanks around key, '=' and name", "[blocked]\n \t x1 \t=  Some Name \t\r\n", {{"x1", "Some Name", 2}}},
        {"a section in another letter case is skipped", "[Ignored]\nx = X\n[ignored]\ny = Y\n", {{"y", "Y", 1}}},
        {"an unknown section is skipped", "[friends]\nf = F\n[blocked]\nb = B\n", {{"b", "B", 2}}},
        {"lines before the first section are skipped", "x = X\n[ignored]\ny = Y\n", {{"y", "Y", 1}}},
        {"comments and blank lines", "[ignored]\n# c = C\n; d = D\n\n   \nz = Z\n", {{"z", "Z", 1}}},
        {"no '=' gives an empty name", "[ignored]\nlonely\n", {{"lonely", "", 1}}},
        {"only the first '=' splits", "[ignored]\nk = a = b\n", {{"k", "a = b", 1}}},
        {"an empty key is skipped", "[ignored]\n = name\n", {}},
        {"39 characters are an id, 40 are not", "[ignored]\n" + id39 + " = A\n" + id40 + " = B\n", {{id39, "A", 1}}},
        {"the name is cut to 63 characters", "[ignored]\nk = " + name70 + "\n", {{"k", std::string(63, 'n'), 1}}},
        {"a cut never splits a character", "[ignored]\nk = " + std::string(62, 'n') + "\xC3\xA9\n",
         {{"k", std::string(62, 'n'), 1}}},
        {"the first entry of an id wins, across sections too", "[ignored]\nd = One\nd = Two\n[blocked]\nd = Three\n",
         {{"d", "One", 1}}},
        {"a last line without a newline", "[blocked]\nend = E", {{"end", "E", 2}}},
        {"an over-long line is skipped whole", "[ignored]\n" + long_line + "\nok = O\n", {{"ok", "O", 1}}},
        {"a line holding a NUL byte is skipped",
         "[ignored]\nnul\0hidden = H\nok = O\n"s, {{"ok", "O", 1}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_text(("read" + std::to_string(n++)).c_str(), c.text), c.want) << c.what;
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(read_text("missing_file_is_empty", ""), std::vector<Entry>{});
    recomp_moderation_load(fresh_dir("absent").c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
}

TEST_F(LauncherModeration, IgnoreBlockAndRemoveFollowTheAccountNotTheName) {
    recomp_moderation_load(fresh_dir("rules").c_str());
    recomp_moderation_set("acct1", "Old Name", 1);
    EXPECT_EQ(recomp_moderation_is_ignored("acct1"), 1);
    EXPECT_EQ(recomp_moderation_is_blocked("acct1"), 0);
    EXPECT_EQ(recomp_moderation_level("Old Name"), 0) << "never matched on names";
    EXPECT_EQ(recomp_moderation_level("ACCT1"), 0) << "ids compare exactly";
    // Blocking the ignored player changes the entry in place (a new name
    // is kept, an empty one keeps the old).
    recomp_moderation_set("acct1", "", 2);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct1", "Old Name", 2}}));
    EXPECT_EQ(recomp_moderation_is_ignored("acct1"), 1) << "blocked counts as ignored";
    recomp_moderation_set("acct1", "New Name", 2);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct1", "New Name", 2}}));
    // Unblocking removes: it does not fall back to ignored.
    recomp_moderation_set("acct1", "", 0);
    EXPECT_EQ(recomp_moderation_count(), 0);
    EXPECT_EQ(recomp_moderation_level("acct1"), 0);
    // Removing the first of three moves the last into its place.
    for (const char *id : {"a", "b", "c"}) recomp_moderation_set(id, id, 1);
    recomp_moderation_set("a", nullptr, 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"c", "c", 1}, {"b", "b", 1}}));
    // Nothing happens for a null or empty id, or removing an absent one.
    recomp_moderation_set(nullptr, "x", 1);
    recomp_moderation_set("", "x", 1);
    recomp_moderation_set("zz", "x", 0);
    EXPECT_EQ(recomp_moderation_count(), 2);
    EXPECT_EQ(recomp_moderation_level(nullptr), 0);
    char id[40], name[64];
    int level = 0;
    EXPECT_EQ(recomp_moderation_get(2, id, sizeof id, name, sizeof name, &level), 0);
    EXPECT_EQ(recomp_moderation_get(-1, id, sizeof id, name, sizeof name, &level), 0);
    EXPECT_EQ(recomp_moderation_get(0, nullptr, 0, nullptr, 0, &level), 1);
    EXPECT_EQ(level, 1);
}

TEST_F(LauncherModeration, AFileOfTenThousandEntriesKeepsTheFirst512WithOneLine) {
    std::string text = "[blocked]\n";
    for (int i = 0; i < 10000; i++) text += "id" + std::to_string(i) + " = Player " + std::to_string(i) + "\n";
    text += std::string(2000, 'x') + "\n";
    testing::internal::CaptureStderr();
    const std::vector<Entry> got = read_text("cap", text);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(got.front(), Entry("id0", "Player 0", 2));
    EXPECT_EQ(got.back(), Entry("id511", "Player 511", 2));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("[rui] "), std::string::npos);
    EXPECT_NE(err.find("9488"), std::string::npos) << "the dropped entries are counted: " << err;
    // A full list takes no new id, but its entries still change and go.
    recomp_moderation_set("newcomer", "N", 1);
    EXPECT_EQ(recomp_moderation_level("newcomer"), 0);
    recomp_moderation_set("id5", "", 1);
    EXPECT_EQ(recomp_moderation_level("id5"), 1);
    recomp_moderation_set("id7", "", 0);
    EXPECT_EQ(recomp_moderation_count(), 511);
    recomp_moderation_set("newcomer", "N", 1);
    EXPECT_EQ(recomp_moderation_level("newcomer"), 1);
}

TEST_F(LauncherModeration, TheBlockedListStopsBeforeAnIdThatDoesNotFit) {
    recomp_moderation_load(fresh_dir("list").c_str());
    char buf[10] = "garbage";
    EXPECT_EQ(recomp_moderation_blocked_list(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    recomp_moderation_set("abcd", "", 2);
    recomp_moderation_set("ignored", "", 1);
    recomp_moderation_set("efghij", "", 2);
    EXPECT_EQ(recomp_moderation_blocked_list(buf, sizeof buf), 11u);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 11u);
    char big[32];
    EXPECT_EQ(recomp_moderation_blocked_list(big, sizeof big), 11u);
    EXPECT_STREQ(big, "abcd;efghij");
    char exact[12];
    EXPECT_EQ(recomp_moderation_blocked_list(exact, sizeof exact), 11u);
    EXPECT_STREQ(exact, "abcd;efghij") << "11 bytes and the terminator";
}

TEST_F(LauncherModeration, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    const fs::path dir = fresh_dir("failed");
    spit(dir / "moderation.ini", kHeader + "\n[ignored]\nkeep = Kept\n");
    const std::string before = slurp(dir / "moderation.ini");
    recomp_moderation_load(dir.c_str());
    ASSERT_EQ(recomp_moderation_count(), 1);
    // The folder path becomes a regular file (root writes anywhere else).
    const fs::path aside = dir.string() + ".aside";
    fs::remove_all(aside);
    fs::rename(dir, aside);
    spit(dir, "not a folder");
    testing::internal::CaptureStderr();
    recomp_moderation_set("new", "New", 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recomp_moderation_level("new"), 2) << "the change is live for this run";
    EXPECT_EQ(recomp_moderation_save(), -1);
    char why[160];
    ASSERT_EQ(recomp_moderation_take_error(why, sizeof why), 1);
    EXPECT_NE(std::string(why).find("moderation.ini"), std::string::npos) << why;
    EXPECT_EQ(recomp_moderation_take_error(why, sizeof why), 0) << "taken once";
    EXPECT_NE(err.find("[rui] moderation list not saved: "), std::string::npos) << err;
    fs::remove(dir);
    fs::rename(aside, dir);
    EXPECT_EQ(slurp(dir / "moderation.ini"), before);
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "moderation.ini");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";
    // Once the folder is back, the next save writes the whole list.
    EXPECT_EQ(recomp_moderation_save(), 0);
    EXPECT_EQ(recomp_moderation_take_error(why, sizeof why), 0);
    EXPECT_EQ(slurp(dir / "moderation.ini"), kHeader + "\n[ignored]\nkeep = Kept\n\n[blocked]\nnew = New\n");
}

TEST_F(LauncherModeration, AnIdOrNameFromOutsideNeverChangesWhatTheFileSays) {
    const fs::path dir = fresh_dir("outside");
    recomp_moderation_load(dir.c_str());
    // Ids the file could not read back as the same key are not kept: a cut
    // id would name another account, and these would be skipped, trimmed or
    // split differently on the next load.
    const std::string id40(40, 'q');
    for (const std::string &bad : {id40, "#x"s, ";x"s, "[blocked]"s, " x"s, "x\t"s, "a=b"s, "a\nb"s, "a\x7f"s}) {
        testing::internal::CaptureStderr();
        recomp_moderation_set(bad.c_str(), "N", 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(recomp_moderation_count(), 0) << bad;
        char why[128];
        ASSERT_EQ(recomp_moderation_take_error(why, sizeof why), 1) << bad;
        EXPECT_NE(std::string(why).find("account id not kept"), std::string::npos) << why;
        EXPECT_NE(err.find("[rui] moderation list: "), std::string::npos) << err;
    }
    recomp_moderation_set(std::string(39, 'q').c_str(), "Q", 1);
    EXPECT_EQ(recomp_moderation_level(std::string(39, 'q').c_str()), 1) << "39 characters fit";
    // A name holding line breaks stays one label: it cannot add an entry.
    recomp_moderation_set("victim", "V", 1);
    recomp_moderation_set("evil", "x\n[blocked]\nvictim = y\r", 1);
    recomp_moderation_load(dir.c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{std::string(39, 'q'), "Q", 1}, {"victim", "V", 1},
                                             {"evil", "x [blocked] victim = y", 1}}));
}

TEST_F(LauncherModeration, WithoutAFolderTheListLivesForTheRunAndSavesSayWhy) {
    const fs::path cwd = fs::current_path();
    const fs::path dir = fresh_dir("nofolder");
    fs::current_path(dir);
    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        recomp_moderation_load(none);
        testing::internal::CaptureStderr();
        recomp_moderation_set("x", "X", 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(recomp_moderation_level("x"), 1);
        char why[160];
        ASSERT_EQ(recomp_moderation_take_error(why, sizeof why), 1);
        EXPECT_NE(std::string(why).find("per-user folder"), std::string::npos) << why;
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing written in the working folder";
}

TEST_F(LauncherModeration, AMissingFolderIsMadeOnTheFirstSave) {
    const fs::path dir = fresh_dir("made") / "quorvalen";
    recomp_moderation_load(dir.c_str());
    recomp_moderation_set("x", "X", 1);
    EXPECT_EQ(slurp(dir / "moderation.ini"), kHeader + "\n[ignored]\nx = X\n");
}

// The "Ignored & Blocked" list body as the modal draws it: a row per
// entry with its Remove button; a removal moves the last entry into the
// removed one's place, so the listing stops for the frame.
void draw_list() {
    for (int i = 0; i < recomp_moderation_count(); i++) {
        char id[40], name[64];
        int level = 0;
        if (!recomp_moderation_get(i, id, sizeof id, name, sizeof name, &level)) break;
        ImGui::PushID(i);
        ImGui::TextUnformatted(name);
        ui::item_log_add(name);
        const bool removed = ui::button("Remove", ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
            recomp_moderation_set(id, "", 0);
            break;
        }
    }
}

std::vector<std::string> labels(const std::vector<ui::LoggedItem> &items) {
    std::vector<std::string> out;
    for (const ui::LoggedItem &it : items) out.push_back(it.label);
    return out;
}

// The list drawn from the same process-wide list, emptied around each case.
using LauncherModerationList = LauncherModeration;

TEST_F(LauncherModerationList, RemoveStopsTheListingForThatFrame) {
    const fs::path dir = fresh_dir("list_frame");
    recomp_moderation_load(dir.c_str());
    for (const char *id : {"A", "B", "C"}) recomp_moderation_set(id, id, 1);
    uitest::HeadlessUi ui;
    ImGuiIO &io = ImGui::GetIO();
    const std::vector<ui::LoggedItem> first = ui.frame(draw_list);
    ASSERT_EQ(labels(first), (std::vector<std::string>{"A", "Remove", "B", "Remove", "C", "Remove"}));
    // Press and release on the first row's Remove.
    io.MousePos = ImVec2((first[1].min.x + first[1].max.x) * 0.5f, (first[1].min.y + first[1].max.y) * 0.5f);
    io.MouseDown[0] = true;
    ui.frame(draw_list);
    io.MouseDown[0] = false;
    EXPECT_EQ(labels(ui.frame(draw_list)), (std::vector<std::string>{"A", "Remove"}))
        << "nothing after the removed row in its frame";
    EXPECT_EQ(labels(ui.frame(draw_list)), (std::vector<std::string>{"C", "Remove", "B", "Remove"}));
    EXPECT_EQ(slurp(dir / "moderation.ini"), kHeader + "\n[ignored]\nC = C\nB = B\n") << "the removal is saved";
}

} // namespace
