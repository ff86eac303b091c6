// A user at the headless launcher interface: frames drawn by a callback
// (hosting the built-in browser's own modal, as the screen does), and
// clicks, typing and Enter given to the toolkit the way its backend would,
// with what each frame showed read back from the item log.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_items.h"
#include "launcher_ui/ui_harness.h"

namespace uitest {

constexpr int kEnterKey = 13;

struct Driver {
    HeadlessUi ui;
    std::function<void()> draw;

    explicit Driver(std::function<void()> d = {}, float w = 1100, float h = 760) : ui(w, h), draw(std::move(d)) {
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
        if (!draw) draw = [this] { ui::draw_builtin_picker_modal(nullptr, &ui.theme); };
    }
    const std::vector<ui::LoggedItem> &frame() { return ui.frame(draw); }
    // Settles popups and layout (a modal appears a frame after it opens).
    const std::vector<ui::LoggedItem> &frames(int n = 3) {
        for (int i = 1; i < n; i++) frame();
        return frame();
    }
    const ui::LoggedItem *find(const std::string &label) { return find_item(label); }
    bool shows(const std::string &label) { return find(label) != nullptr; }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const ui::LoggedItem &it : ui::item_log_last_frame()) out.push_back(it.label);
        return out;
    }
    // Presses and releases the left button over the item of the last frame.
    bool click(const std::string &label) {
        frames(2);
        const ui::LoggedItem *it = find(label);
        if (!it) {
            ADD_FAILURE() << "no item labelled \"" << label << "\"";
            return false;
        }
        press_over(*it, [this] { frame(); });
        frame();
        return true;
    }
    void type(const std::string &text) {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frames(2);
    }
    void enter() {
        ImGuiIO &io = ImGui::GetIO();
        io.KeysDown[kEnterKey] = true;
        frame();
        io.KeysDown[kEnterKey] = false;
        frames(2);
    }
};

} // namespace uitest
