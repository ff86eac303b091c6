// The built-in file browser on temporary folders, hosted in its own modal
// the way the screen hosts it: the filter, the listing and its order, the
// start folder, walking folders, the three kinds of answer, typed names
// taken inside the listed folder, refusals, and the callback's contract.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_browser.h"
#include "launcher_ui/launcher_ui_browser_driver.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Drives the picker through whole frames against real files. A test lays out files in its
// temporary folder, opens a request whose callback appends to an Answers, and runs frames so the
// modal can appear. It then clicks and types by label, and checks both the texts shown and the
// answers gathered. The open request is state shared by the whole process and not held by the
// fixture, so opening another replaces it, and one left over has to be ended before the next test.
void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// The answers a request's callback got, in order ("(null)" for a cancel).
struct Answers {
    // A cancel is stored as the text "(null)", so it differs from no answer at all, which leaves
    // the list empty.
    std::vector<std::string> got;
    // The returned function holds a pointer to this object, so an Answers must outlive the request
    // it was given to and stay where it is.
    std::function<void(const char *)> callback() {
        return [this](const char *p) { got.push_back(p ? p : "(null)"); };
    }
};

// Ties the request to `a` by reference; the filters and the description are moved in, and left
// empty they set no restriction and no text.
ui::PickRequest request(int kind, const fs::path &start, Answers &a, std::vector<std::string> filters = {},
                        std::string description = "") {
    ui::PickRequest r;
    r.kind = kind;
    r.start_folder = start.string();
    r.filters = std::move(filters);
    r.filter_description = std::move(description);
    r.on_picked = a.callback();
    return r;
}

// The list's rows of the last frame, in order.
std::vector<std::string> rows(uitest::Driver &d, const fs::path &folder) {
    std::vector<std::string> out;
    // The log also holds buttons and fields, so a label counts as a row only if it starts with
    // "[Folder] " or names something in the folder. "Up" or "Cancel" drops out because no such
    // file exists.
    for (const std::string &l : d.labels())
        if (l.rfind("[Folder] ", 0) == 0 || fs::exists(folder / l)) out.push_back(l);
    return out;
}

// Each test gets its own temporary folder, headless interface and answer list. The driver is built
// without a callback, so its frames draw the picker's modal.
class Browser : public qvtest::TempDirTest {
protected:
    uitest::Driver d;
    Answers a;
    // A request still open would reach the next test with a callback pointing into this fixture's
    // destroyed answers, so it is ended here while `a` is still alive.
    void TearDown() override {
        if (ui::builtin_picker_open()) ui::builtin_picker_finish(nullptr);
    }
    // Types into the name field, then presses the button.
    void type_name_and_press(const std::string &typed, const char *button) {
        // The click gives the field the focus; typed characters go to whichever field has it.
        d.click("builtin_picker_selected");
        d.type(typed);
        d.click(button);
    }
};

// Only the last part of the path is compared: "/d.bin/readme" fails "*.bin" although its folder
// ends that way. A star has meaning only at the start, so "g*.cue" and "ga?e.cue" are literal
// names and do not match "game.cue". "*.*" takes a name without a dot too, as do an empty pattern
// and an empty list.
TEST_F(Browser, PatternsMatchBySuffixOrWholeNameWithoutLetterCase) {
    struct Case {
        std::vector<std::string> filters;
        const char *path;
        bool match;
    } cases[] = {
        {{"*.bin"}, "/d/track 2.BIN", true},
        {{"*.bin"}, "/d/bin", false},
        {{"*.bin"}, "/d/track.bin.old", false},
        {{"*.bin"}, "/d.bin/readme", false},
        {{"*.cue", "*.bin"}, "/d/GAME.CUE", true},
        {{"*.cue", "*.bin"}, "/d/readme.txt", false},
        {{"GAME.CUE"}, "/d/game.cue", true},
        {{"ga?e.cue"}, "/d/game.cue", false},
        {{"g*.cue"}, "/d/game.cue", false},
        {{"*"}, "/d/anything", true},
        {{"*.*"}, "/d/noext", true},
        {{""}, "/d/noext", true},
        {{}, "/d/noext", true},
    };
    for (const Case &c : cases) {
        // Matching is asked of the open request, so every case opens its own, replacing the one
        // before.
        ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), a, c.filters));
        EXPECT_EQ(ui::builtin_picker_matches(c.path), c.match) << c.path << " against " << c.filters.size()
                                                               << " patterns";
    }
}

// The names are chosen so that byte order would fail: "Zeta" would come before "sub", and
// "GAME.CUE" before "b.BIN". "readme.txt" fits neither pattern and must be absent.
TEST_F(Browser, ListsFoldersFirstThenMatchingFilesInCaseFoldedOrder) {
    fs::create_directories(tmp.file("sub"));
    fs::create_directories(tmp.file("Zeta"));
    for (const char *f : {"GAME.CUE", "track 1.bin", "readme.txt", "b.BIN"}) touch(tmp.file(f));
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), a, {"*.cue", "*.bin"}, "Discs"));
    // The modal appears a frame after it is opened, so the log is read only after several frames.
    d.frames();
    EXPECT_EQ(rows(d, tmp.path()),
              (std::vector<std::string>{"[Folder] sub", "[Folder] Zeta", "b.BIN", "GAME.CUE", "track 1.bin"}));
    EXPECT_TRUE(d.shows("Showing: Discs"));
    // A folder request lists folders only.
    ui::open_builtin_picker(nullptr, request(ui::kPickFolder, tmp.path(), a));
    d.frames();
    EXPECT_EQ(rows(d, tmp.path()), (std::vector<std::string>{"[Folder] sub", "[Folder] Zeta"}));
    EXPECT_TRUE(a.got.empty()) << "the replaced request is never answered";
}

TEST_F(Browser, AFolderRequestAnswersTheFolderShownAfterWalkingDownAndUp) {
    fs::create_directories(tmp.file("sub/deeper"));
    ui::open_builtin_picker(nullptr, request(ui::kPickFolder, tmp.path(), a));
    d.frames();
    // The click ends with a further frame, so the listing of "sub" can be checked straight away.
    d.click("[Folder] sub");
    EXPECT_TRUE(d.shows("[Folder] deeper"));
    d.click("Use this folder");
    // The first answer closed the picker, so the second walk needs a new request. Both answers
    // gather in the same list, which is compared in order at the end.
    ui::open_builtin_picker(nullptr, request(ui::kPickFolder, tmp.path(), a));
    d.frames();
    d.click("[Folder] sub");
    d.click("Up");
    d.click("Use this folder");
    EXPECT_EQ(a.got, (std::vector<std::string>{tmp.file("sub").string(), tmp.path().string()}));
    EXPECT_FALSE(ui::builtin_picker_open());
}

// The cases go down the order of preference: the start path, the model's disc, the folder of the
// program, HOME, then the working folder. A case leaves the earlier places empty or missing, while
// the later ones may be set and must lose.
TEST_F(Browser, BrowsingStartsAtTheFirstPlaceThatExists) {
    fs::create_directories(tmp.file("start"));
    fs::create_directories(tmp.file("home"));
    fs::create_directories(tmp.file("app"));
    touch(tmp.file("start/chosen.cue"));
    touch(tmp.file("disc.cue"));
    LauncherModel m{};
    // This path names an existing file, so the case with the missing "gone.cue" falls back to it
    // and can confirm it without typing.
    std::snprintf(m.media_path, sizeof m.media_path, "%s", tmp.file("disc.cue").c_str());
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char *what;
        std::string start, appimage, home;
        bool with_model;
        int kind;
        std::string answer;
    } cases[] = {
        {"a start file is preselected", tmp.file("start/chosen.cue").string(), "", tmp.file("home").string(), true,
         ui::kPickOpen, tmp.file("start/chosen.cue").string()},
        {"a start folder", tmp.file("start").string(), "", "", true, ui::kPickFolder, tmp.file("start").string()},
        {"the chosen disc", tmp.file("gone.cue").string(), "", tmp.file("home").string(), true, ui::kPickOpen,
         tmp.file("disc.cue").string()},
        {"the program's folder", "", tmp.file("app/Tovalin.AppImage").string(), tmp.file("home").string(), false,
         ui::kPickFolder, tmp.file("app").string()},
        {"home", "", "", tmp.file("home").string(), false, ui::kPickFolder, tmp.file("home").string()},
        {"nothing set: the working folder", "", "", "", false, ui::kPickFolder, cwd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables are set before the picker opens, so the case's environment is in place
        // when the start folder is chosen.
        qvtest::ScopedEnv app("RECOMP_APPIMAGE_PATH", c.appimage.empty() ? nullptr : c.appimage.c_str());
        qvtest::ScopedEnv home("HOME", c.home.empty() ? nullptr : c.home.c_str());
        // The list is shared by the cases and compared whole, so an earlier answer would fail the
        // next one.
        a.got.clear();
        ui::open_builtin_picker(c.with_model ? &m : nullptr, request(c.kind, c.start, a));
        d.frames();
        d.click(c.kind == ui::kPickFolder ? "Use this folder" : "Use selected file");
        EXPECT_EQ(a.got, std::vector<std::string>{c.answer});
    }
}

TEST_F(Browser, TheCallbackIsCalledOnceAndMayOpenTheNextRequest) {
    touch(tmp.file("one.cue"));
    // Cancel answers null, once.
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), a));
    d.frames();
    d.click("Cancel");
    // More frames after the cancel give a second call of the callback the chance to show up as a
    // second entry.
    d.frames();
    EXPECT_EQ(a.got, std::vector<std::string>{"(null)"});
    EXPECT_FALSE(ui::builtin_picker_open());
    // A replaced request is dropped unanswered; only the second answers.
    Answers first, second;
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), first));
    ui::open_builtin_picker(nullptr, request(ui::kPickFolder, tmp.path(), second));
    d.frames();
    d.click("Use this folder");
    EXPECT_TRUE(first.got.empty());
    EXPECT_EQ(second.got, std::vector<std::string>{tmp.path().string()});
    // An answer that asks the next question: the new request is served.
    Answers chained;
    // `a` only fills the slot; the callback is replaced just below, so this request answers into
    // `chained`.
    ui::PickRequest r = request(ui::kPickFolder, tmp.path(), a);
    r.on_picked = [&](const char *p) {
        chained.got.push_back(p ? p : "(null)");
        // Starting at an existing file preselects it, which is why the later press needs no typed
        // name. The request is opened from inside the callback, while the first one is still being
        // answered.
        ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.file("one.cue"), chained));
    };
    ui::open_builtin_picker(nullptr, std::move(r));
    d.frames();
    d.click("Use this folder");
    // Had the picker cleared its state after calling back, it would have wiped the request just
    // opened, and this would be false.
    EXPECT_TRUE(ui::builtin_picker_open());
    d.click("Use selected file");
    EXPECT_EQ(chained.got, (std::vector<std::string>{tmp.path().string(), tmp.file("one.cue").string()}));
}

TEST_F(Browser, ASaveNameLandsInTheListedFolderAndOverwritingAsksTwice) {
    touch(tmp.file("old.sav"));
    ui::open_builtin_picker(nullptr, request(ui::kPickSave, tmp.path(), a));
    d.frames();
    // "new.sav" does not exist yet, so a single press answers.
    type_name_and_press("new.sav", "Save here");
    EXPECT_EQ(a.got, std::vector<std::string>{tmp.file("new.sav").string()});

    // Both passes bring the picker to the point where it asks about "old.sav"; the first then
    // confirms, the second edits the name.
    for (bool retype : {false, true}) {
        SCOPED_TRACE(retype ? "typing disarms" : "the second press overwrites");
        a.got.clear();
        ui::open_builtin_picker(nullptr, request(ui::kPickSave, tmp.path(), a));
        d.frames();
        type_name_and_press("old.sav", "Save here");
        EXPECT_TRUE(a.got.empty());
        EXPECT_TRUE(d.shows("That file already exists. Press Overwrite to replace it."));
        if (retype) {
            d.click("builtin_picker_selected");
            // Any edit makes the name a different one, so the question already asked no longer
            // covers it and the button goes back to its first label.
            d.type("2");
            EXPECT_TRUE(d.shows("Save here"));
            EXPECT_FALSE(d.shows("Overwrite"));
        } else {
            d.click("Overwrite");
            EXPECT_EQ(a.got, std::vector<std::string>{tmp.file("old.sav").string()});
        }
    }
    // No name, or a folder that is not there.
    a.got.clear();
    // The retyping pass left its request open with text in the name field; the new request must
    // start with an empty field.
    ui::open_builtin_picker(nullptr, request(ui::kPickSave, tmp.path(), a));
    d.frames();
    d.click("Save here");
    EXPECT_TRUE(d.shows("Type a file name to save as."));
    EXPECT_TRUE(a.got.empty()) << "the field typed into for the replaced request is not this one's";
    type_name_and_press("nowhere/new.sav", "Save here");
    EXPECT_TRUE(d.shows("That folder does not exist."));
}

TEST_F(Browser, ATypedNameIsTakenInTheListedFolderNotTheWorkingFolder) {
    fs::create_directories(tmp.file("work"));
    fs::create_directories(tmp.file("list"));
    touch(tmp.file("work/same.cue"));
    touch(tmp.file("list/same.cue"));
    touch(tmp.file("work/only-here.cue"));
    const fs::path cwd = fs::current_path();
    // With the process working in "work", a name resolved against the working folder would find
    // "only-here.cue" and be answered, though the list shows another folder.
    fs::current_path(tmp.file("work"));
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.file("list"), a, {"*.cue"}, "Cue sheets"));
    d.frames();
    type_name_and_press("only-here.cue", "Use selected file");
    EXPECT_TRUE(a.got.empty());
    EXPECT_TRUE(d.shows("Select an existing file matching: Cue sheets"));
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.file("list"), a, {"*.cue"}));
    d.frames();
    // The file exists in both folders, so the answered path tells which one was used.
    type_name_and_press("same.cue", "Use selected file");
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder goes away and other tests run.
    fs::current_path(cwd);
    EXPECT_EQ(a.got, std::vector<std::string>{tmp.file("list/same.cue").string()});
}

TEST_F(Browser, AnAnswerThatDoesNotFitIsRefusedWholeNeverCut) {
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), a));
    d.frames();
    d.click("builtin_picker_selected");
    d.type(std::string(1100, 'n'));
    // The message is due as soon as the text is entered, before any button is pressed, and the
    // press below must not turn a shortened name into an answer.
    EXPECT_TRUE(d.shows(ui::kPathTooLong));
    d.click("Use selected file");
    EXPECT_TRUE(d.shows(ui::kPathTooLong));
    EXPECT_TRUE(a.got.empty());
    // The folder field refuses the same way and keeps the folder listed.
    touch(tmp.file("here.cue"));
    d.click("builtin_picker_directory");
    d.type(std::string(1100, 'f'));
    d.enter();
    EXPECT_TRUE(d.shows(ui::kPathTooLong));
    // The file was made after the picker opened, so seeing it shows both that the folder is still
    // the old one and that its listing was read again.
    EXPECT_TRUE(d.shows("here.cue"));
    EXPECT_TRUE(ui::builtin_picker_open());
}

TEST_F(Browser, NamesThatAreNotUtf8ShowReplacementsAndOpenTheRightFile) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The dot also ends the second escape: a
    // hex digit there, such as the "c" of "cue", would be read as part of it.
    const std::string raw = "disc\xff\xfe.cue";
    touch(tmp.path() / raw);
    ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.path(), a, {"*.cue"}));
    d.frames();
    // Each bad byte becomes one U+FFFD, which is EF BF BD in UTF-8, so two bytes show as two
    // marks. The label is no longer the file's name, and the answer must come from the raw bytes.
    EXPECT_TRUE(d.shows("disc\xEF\xBF\xBD\xEF\xBF\xBD.cue"));
    d.click("disc\xEF\xBF\xBD\xEF\xBF\xBD.cue");
    d.click("builtin_picker_selected"); // focusing the field leaves the bytes alone
    d.click("Use selected file");
    EXPECT_EQ(a.got, std::vector<std::string>{(tmp.path() / raw).string()});
}

TEST_F(Browser, RefusalsKeepTheRequestOpenWithTheirMessage) {
    fs::create_directories(tmp.file("sub"));
    fs::create_directories(tmp.file("gone"));
    // A folder confirmed as a file, with and without a description.
    for (const char *desc : {"", "Discs"}) {
        ui::open_builtin_picker(nullptr, request(ui::kPickOpen, tmp.file("sub"), a, {}, desc));
        d.frames();
        // The typed path is absolute and names an existing folder, so it is refused for being a
        // folder and not for being missing.
        type_name_and_press(tmp.file("sub").string(), "Use selected file");
        EXPECT_TRUE(d.shows(*desc ? "Select an existing file matching: Discs" : "Select an existing file of the right type."));
    }
    // A typed folder that does not exist.
    d.click("builtin_picker_directory");
    d.type("/no/such/folder");
    d.enter();
    EXPECT_TRUE(d.shows("That folder does not exist or cannot be opened."));
    // A listed folder that goes away lists as empty, with the message.
    ui::open_builtin_picker(nullptr, request(ui::kPickFolder, tmp.file("gone"), a));
    d.frames();
    // The folder is removed while it is listed, so the following frames must notice the loss
    // without a click.
    fs::remove(tmp.file("gone"));
    d.frames();
    EXPECT_TRUE(d.shows("Unable to open this folder."));
    d.click("Use this folder");
    EXPECT_TRUE(d.shows("Open an existing folder first."));
    // The list was never cleared in this test, so it covers all the refusals above at once.
    EXPECT_TRUE(a.got.empty());
    EXPECT_TRUE(ui::builtin_picker_open());
}

} // namespace
