/*
 * Passes a text through the hook in s_hook, or returns it unchanged without one; null becomes ""
 * before either.
 */
#include "launcher/ui/ui_i18n.h"

#include "launcher/launcher_settings.h"

namespace {

ui::I18nHook s_hook = nullptr;

} // namespace

const char *launcher_i18n_text(const char *text) {
    const char *t = text ? text : "";
    return s_hook ? s_hook(t) : t;
}

namespace ui {

void set_i18n_hook(I18nHook hook) { s_hook = hook; }

const char *tr(const char *text) { return launcher_i18n_text(text); }

} // namespace ui
