// The launcher interface without a window: a toolkit context with no
// backends, a fixed display size and frame time, the font atlas built from
// the real font files beside tovalin, fake texture ids, and frames whose
// items land in the item log.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"

namespace uitest {

inline std::string font_path(const char *name) {
    return (std::filesystem::path(QV_TOVALIN_EXE).parent_path() / "assets" / "fonts" / name).string();
}

struct HeadlessUi {
    LauncherTheme theme{};

    explicit HeadlessUi(float width = 1100, float height = 700, const std::string &japanese = font_path("NotoSansJP-Subset.ttf"),
                        const std::string &primary = font_path("LatoLatin-Regular.ttf")) {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        launcher_theme_for("psx", &theme);
        ui::set_current_theme(&theme);
        ui::apply_scale(&theme, 1.0f, primary.c_str(), japanese.c_str(),
                        font_path("NotoSansSymbols2-Regular.ttf").c_str(), font_path("OpenMoji-black-glyf.ttf").c_str());
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~HeadlessUi() {
        ui::set_current_theme(nullptr);
        ImGui::DestroyContext();
    }
    HeadlessUi(const HeadlessUi &) = delete;
    HeadlessUi &operator=(const HeadlessUi &) = delete;

    // One frame inside a full-display window; returns the frame's items.
    const std::vector<ui::LoggedItem> &frame(const std::function<void()> &draw) {
        ui::item_log_new_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
        ui::item_log_new_frame();
        return ui::item_log_last_frame();
    }
};

// The item of the last complete frame logged under label; null when none.
inline const ui::LoggedItem *find_item(const std::string &label) {
    for (const ui::LoggedItem &it : ui::item_log_last_frame())
        if (it.label == label) return &it;
    return nullptr;
}

// A left click as the backend gives it: the mouse moves over the item's
// centre, then the button goes down and up, one frame (drawn by frame) for
// each step. The mouse stays there.
template <class Frame> void press_over(const ui::LoggedItem &item, Frame &&frame) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

} // namespace uitest
