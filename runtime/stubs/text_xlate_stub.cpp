#include "xlate/text_xlate.h"

#include "stubs/text_xlate_stub_seam.h"

// No translation is loaded, so no upload translator is installed: uploads
// are left as they are.

// What the host asked to load is recorded for its tests; nothing loads.
TextXlateStubState &text_xlate_stub_state() {
    static TextXlateStubState s;
    return s;
}
extern "C" void text_xlate_init(const char *game_config_path, const char *const *language_codes, int count) {
    TextXlateStubState &s = text_xlate_stub_state();
    s.game_config_path = game_config_path ? game_config_path : "";
    s.language_codes.assign(language_codes, language_codes + (language_codes && count > 0 ? count : 0));
}
extern "C" void text_xlate_set_language(const char *language) {
    text_xlate_stub_state().languages_set.emplace_back(language ? language : "");
}
