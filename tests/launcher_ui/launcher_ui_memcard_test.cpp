// The save panel over card files in a temporary folder: what each file is
// shown as, the grid's layout rules, and New, which only ever creates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/launcher_disc_services.h"
#include "launcher/launcher_memcard.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_controller.h"
#include "launcher_ui/psx_launcher_model.h"
#include "launcher_ui/ui_harness.h"
#include "sio/memcard.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(LauncherUiMemcardRules, GridSlotsBlocksAndNames) {
    // A card is 300 wide unless the panel is narrower: 250 gives one card of 250. Two cards of 300
    // do not fit in 500, so there is one column; 2000 still gives two, as spare width adds neither
    // columns nor card width.
    struct Grid {
        float width;
        int columns;
        float card;
    } const kGrids[] = {{500, 1, 300}, {700, 2, 300}, {250, 1, 250}, {2000, 2, 300}};
    for (const Grid &g : kGrids) {
        float card = 0;
        EXPECT_EQ(ui::save_grid_columns(g.width, 8, 2, &card), g.columns) << g.width;
        EXPECT_EQ(card, g.card) << g.width;
    }
    // Only an exact 1 means one slot; anything else, zero and negative counts included, falls back
    // to two.
    for (int n : {0, 3, -1, 2}) EXPECT_EQ(ui::save_slot_count(n), 2) << n;
    EXPECT_EQ(ui::save_slot_count(1), 1);
    // Bit n stands for block n + 1: 0x4003 has bits 0, 1 and 14 set. Bit 15, alone in 0x8000,
    // would be a sixteenth block and is ignored.
    EXPECT_EQ(ui::memcard_used_blocks(0x4003), 3) << "blocks 1, 2 and 15";
    EXPECT_EQ(ui::memcard_used_blocks(0x8000), 0) << "only the 15 blocks count";

    // A path that is empty or ends in a separator of either kind has no file name, so the slot's
    // name is used, counted from 1. In the last case 36 digits and a 4-byte character make 40
    // bytes, one too many, so the cut falls back to 36.
    struct Name {
        const char *path;
        int slot;
        const char *name;
    } const kNames[] = {
        {"/cards/", 0, "Memory Card 1"}, {"C:\\cards\\", 1, "Memory Card 2"}, {"", 0, "Memory Card 1"},
        {"/cards/a.mcd", 0, "a.mcd"},    {"D:\\x\\b.mcr", 1, "b.mcr"},
        {"/c/0123456789012345678901234567890123456789.mcd", 0, "012345678901234567890123456789012345678"},
        // A character that would pass the 39th byte is left out whole.
        {"/c/012345678901234567890123456789012345\xF0\x9F\x8E\xAE.mcd", 0, "012345678901234567890123456789012345"},
    };
    for (const Name &n : kNames) {
        // Larger than the longest name expected, which shows that the 39-byte limit is the
        // function's own and not the buffer's.
        char buf[64];
        ui::memcard_card_name(n.path, n.slot, buf, sizeof buf);
        EXPECT_STREQ(buf, n.name) << n.path;
    }
}

class SavePanel : public qvtest::TempDirTest, protected uitest::PsxLauncherModel {
protected:
    uitest::HeadlessUi ui_{1100, 700};

    // The inspector and the enabled slots are filled in before init(), so the model starts out
    // with them; the disabled-card test relies on this when it toggles once and expects 0.
    void SetUp() override {
        info.memcard_inspect = ae_memcard_inspect;
        settings.memcard_enable1 = settings.memcard_enable2 = 1;
        init();
    }
    // Starts from a formatted image and marks frames 1, 2 and 15 as used, one frame for each
    // block. That is read back as mask 0x4003, or 3 of 15 blocks. Each call writes the same
    // saves.mcd again.
    std::string card_with_saves() {
        const std::string path = tmp.file("saves.mcd").string();
        std::vector<uint8_t> image(MEMCARD_IMAGE_BYTES);
        memcard_format(image.data());
        for (int block : {1, 2, 15}) image[size_t(block) * MEMCARD_FRAME_BYTES] = 0x51;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
        return path;
    }
    // Draws two frames to let the layout settle and logs the third. The labels are copied, so the
    // list stays valid when more frames are drawn.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (int i = 0; i < 2; i++) ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); });
        for (const ui::LoggedItem &it : ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); })) out.push_back(it.label);
        return out;
    }
    bool shows(const std::string &label) {
        const std::vector<std::string> l = labels();
        return std::find(l.begin(), l.end(), label) != l.end();
    }
};

TEST_F(SavePanel, EachFileShowsWhatItIs) {
    const std::string blank = tmp.file("blank.mcd").string();
    ASSERT_EQ(launcher_memcard_create(blank.c_str(), nullptr, 0), 0);
    const std::string saves = card_with_saves();
    const std::string small = tmp.file("small.mcd").string();
    std::ofstream(small, std::ios::binary) << std::string(1000, 'M');
    const std::string big = tmp.file("big.mcd").string();
    {
        // One byte too long but starting with "MC", so the size alone must get it refused.
        std::vector<char> bytes(MEMCARD_IMAGE_BYTES + 1, 0);
        bytes[0] = 'M', bytes[1] = 'C';
        std::ofstream(big, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string folder = tmp.file("x.mcd").string();
    fs::create_directory(folder);
    const std::string zeros = tmp.file("zeros.mcd").string();
    // The opposite case: the right size without the "MC" start, so the size alone is not enough
    // either.
    std::ofstream(zeros, std::ios::binary) << std::string(MEMCARD_IMAGE_BYTES, '\0');

    // The kinds are 0 for a card, 1 for nothing at that path and 2 for something that is not a
    // card, a folder included.
    struct Case {
        std::string path;
        int kind;
        const char *blocks;
    } const kCases[] = {
        {blank, 0, "card 1 blocks 0 / 15"}, {saves, 0, "card 1 blocks 3 / 15"},
        {small, 2, "card 1 blocks 0 / 15"}, {big, 2, "card 1 blocks 0 / 15"},
        {folder, 2, "card 1 blocks 0 / 15"}, {zeros, 2, "card 1 blocks 0 / 15"},
        {tmp.file("none.mcd").string(), 1, "card 1 blocks 0 / 15"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ui::memcard_file_kind(c.path.c_str()), c.kind);
        // A folder or a missing path has no bytes to compare, so it gets an empty list and the
        // check at the end of the loop passes it by.
        const std::vector<uint8_t> before = fs::is_regular_file(c.path) ? qvtest::read_file(c.path) : std::vector<uint8_t>{};
        ASSERT_EQ(launcher_model_set_memcard_path(&m, 0, c.path.c_str()), 1);
        const std::vector<std::string> l = labels();
        EXPECT_NE(std::find(l.begin(), l.end(), c.blocks), l.end());
        // Checked both ways: a missing file, kind 1, must not be called "not a memory card".
        EXPECT_EQ(std::find(l.begin(), l.end(), "not a memory card") != l.end(), c.kind == 2);
        EXPECT_NE(std::find(l.begin(), l.end(), fs::path(c.path).filename().string()), l.end()) << "the card's name";
        if (fs::is_regular_file(c.path)) {
            EXPECT_EQ(qvtest::read_file(c.path), before) << "never rewritten";
        }
    }
    // Slot 0 still holds the last case, the missing file, so no blocks are left over from the
    // cards shown before it.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 0), 0);
    ASSERT_EQ(launcher_model_set_memcard_path(&m, 1, saves.c_str()), 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m, 1), 0x4003);
    EXPECT_TRUE(shows("card 2 blocks 3 / 15"));
}

TEST_F(SavePanel, NewCreatesOnlyWhereNothingIs) {
    const std::string path = tmp.file("new.mcd").string();
    ASSERT_TRUE(ui::memcard_new_card(&m, 0, path.c_str())) << m.status_text;
    EXPECT_EQ(fs::file_size(path), MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(ui::memcard_file_kind(path.c_str()), 0);
    // Creating the card also puts it in the slot, with no separate step to choose it.
    EXPECT_STREQ(m.settings.memcard_card1, path.c_str());
    EXPECT_TRUE(shows("card 1 blocks 0 / 15"));

    // A second New on the same name, or on any file there, is refused and
    // the file keeps its bytes.
    const std::string saves = card_with_saves();
    for (const std::string &target : {path, saves}) {
        const std::vector<uint8_t> before = qvtest::read_file(target);
        // Cleared on each pass, so that the message of the pass before cannot satisfy the check.
        m.status_text[0] = '\0';
        EXPECT_FALSE(ui::memcard_new_card(&m, 1, target.c_str()));
        EXPECT_STREQ(m.status_text, "A file with that name already exists");
        EXPECT_EQ(qvtest::read_file(target), before);
        EXPECT_STRNE(m.settings.memcard_card2, target.c_str()) << "the slot is unchanged";
    }

    // A write that fails says why in the status line and leaves nothing.
    const std::string nowhere = tmp.file("missing/dir/card.mcd").string();
    EXPECT_FALSE(ui::memcard_new_card(&m, 1, nowhere.c_str()));
    EXPECT_NE(std::string(m.status_text).find("card.mcd"), std::string::npos) << m.status_text;
    // Looks at the topmost folder, so it also proves that no parent folders were made for the
    // failed write.
    EXPECT_FALSE(fs::exists(tmp.file("missing")));
}

TEST_F(SavePanel, ADisabledCardKeepsItsButtons) {
    launcher_model_toggle_memcard(&m, 0);
    ASSERT_EQ(m.settings.memcard_enable1, 0);
    for (int i = 0; i < 2; i++) ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); });
    const auto &items = ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); });
    // Counted because the loop alone would pass if neither button were drawn.
    int buttons = 0;
    for (const ui::LoggedItem &it : items)
        if (it.label == "Browse 1" || it.label == "New 1") {
            buttons++;
            EXPECT_TRUE(it.enabled) << it.label;
        }
    EXPECT_EQ(buttons, 2);
    EXPECT_TRUE(shows("Memory Card 1")) << "no path: the slot's default name";
}

TEST_F(SavePanel, EachCardsButtonsStayAGapInsideItsBorder) {
    // Side by side at the first-run width, card 1's New and card 2's Browse
    // are apart by the grid's gap and each card's inner gap.
    for (int i = 0; i < 2; i++) ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); });
    const auto &items = ui_.frame([&] { ui::panel_save_draw(&m, &ui_.theme); });
    const ui::LoggedItem *new1 = nullptr, *browse2 = nullptr;
    for (const ui::LoggedItem &it : items) {
        if (it.label == "New 1") new1 = &it;
        if (it.label == "Browse 2") browse2 = &it;
    }
    // Both pointers stay null when a label is missing, so this must come before they are used.
    ASSERT_TRUE(new1 && browse2);
    // Browse 2 has to start above the bottom of New 1; if the cards were stacked, the horizontal
    // distance below would mean nothing.
    ASSERT_LT(browse2->min.y, new1->max.y) << "the cards side by side";
    const float gap = ui_.theme.metrics[ui::kSmallGap];
    // Half a pixel is allowed for rounding: with a gap of 10 the buttons must be at least 29.5
    // apart.
    EXPECT_GE(browse2->min.x - new1->max.x, 3.0f * gap - 0.5f) << "two inner gaps and the grid's";
}

} // namespace
