// Writes the toolkit's Japanese glyph ranges as "U+XXXX-YYYY" lines into
// the file named by its argument: the list the build cuts the Japanese
// font down to, so that the subset holds exactly the characters the
// launcher asks that font for.
#include <imgui.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_glyph_ranges OUT\n");
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "launcher_glyph_ranges: cannot write %s\n", argv[1]);
        return 1;
    }
    ImFontAtlas atlas;
    for (const ImWchar *r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2)
        std::fprintf(f, "U+%04X-%04X\n", unsigned(r[0]), unsigned(r[1]));
    return std::fclose(f) == 0 ? 0 : 1;
}
