// Test seam of the translation stand-in: what the host asked it to load.
// Goes away with the stand-in when the translation engine lands.
#pragma once

#include <string>
#include <vector>

struct TextXlateStubState {
    std::string game_config_path;
    std::vector<std::string> language_codes;
    std::vector<std::string> languages_set; // each session's language, in order
};

TextXlateStubState &text_xlate_stub_state();
