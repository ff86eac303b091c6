// The "pfx 1" parser, its file reader and loaders, and the built-in presets.
#include "postfx/pfx_chain.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Holds one parser call's return value and its message. The message is left empty on success, so a
// test that reads it is looking at a refusal.
struct ParseResult {
    int ok;
    std::string msg;
};

// Parses text as a preset named "t" with no loader and an empty folder, which limits its shaders
// to the builtin: ones. The buffer starts as "untouched", so a refusal that writes no message
// shows up as that word and not as a plausible empty string.
ParseResult parse(const std::string &text, PfxChain *chain) {
    char msg[256] = "untouched";
    const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, "", chain, msg, sizeof msg);
    return {ok, ok ? std::string() : std::string(msg)};
}

std::string repeat_passes(int n) {
    std::string s = "pfx 1\n";
    for (int i = 0; i < n; ++i) s += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
    return s;
}

std::string pass_head(const std::string &body) { return "pfx 1\npass a\nshader builtin:blur\n" + body; }

// Each text must be refused with exactly one message, compared whole. Several cases fail only
// after a good pass has been read, so they also check that a refusal lets go of the shader text
// already taken.
TEST(PfxChainParse, RefusedPresetsGiveTheirOneMessageAndHoldNothing) {
    // Longer than the 31 characters a pass name keeps. The case that uses it gives a second name
    // that differs only from the 32nd character on, so both are stored as the same 31 letters and
    // count as duplicates.
    const std::string name40(40, 'n');
    const struct {
        const char *why;
        std::string text;
        // The number is the line where parsing stopped, counted from 1; empty text has no line and
        // gives 0. The checks made once the whole text is read, a pass without a shader and a
        // blend on a middle pass, name the pass and give no line.
        const char *msg;
    } cases[] = {
        {"empty text", "", "line 0: empty preset"},
        {"only blank and comment lines", "\n  # nothing\n\n", "line 3: empty preset"},
        {"header and a comment", "pfx 1   # only a comment", "line 1: no passes"},
        {"capital directive", "PFX 1\n", "line 1: expected 'pfx 1' first"},
        {"version 2", "pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"second header in a pass", pass_head("pfx 1\n"), "line 4: unknown directive 'pfx'"},
        {"second header before a pass", "pfx 1\npfx 1\n", "line 2: 'pfx' outside a pass"},
        {"shader before a pass", "pfx 1\nshader builtin:blur\n", "line 2: 'shader' outside a pass"},
        {"unknown word before a pass", "pfx 1\nwobble\n", "line 2: 'wobble' outside a pass"},
        {"17th pass", repeat_passes(17), "line 34: more than 16 passes"},
        {"pass without a name", "pfx 1\npass\n", "line 2: pass needs a name"},
        {"duplicate pass", pass_head("pass a\n"), "line 4: duplicate pass 'a'"},
        {"names equal in their first 31 characters",
         "pfx 1\npass " + name40 + "\nshader builtin:blur\npass " + name40.substr(0, 31) + "x\n",
         "line 4: duplicate pass 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn'"},
        {"shader without argument", "pfx 1\npass a\nshader # none\n", "line 3: shader needs an argument"},
        {"file path in a built-in preset", "pfx 1\npass a\nshader x.glsl\n",
         "line 3: built-in presets take built-in shaders only: 'x.glsl'"},
        {"unknown built-in shader", "pfx 1\npass a\nshader builtin:sepia\n", "line 3: unknown built-in shader 'sepia'"},
        {"input without source", pass_head("input u_tex\n"), "line 4: input <sampler> <source>"},
        {"fifth input", pass_head("input a source\ninput b source\ninput c mask\ninput d depth\ninput e history\n"),
         "line 8: more than 4 inputs"},
        {"previous on the first pass", pass_head("input u previous\n"), "line 4: the first pass has no previous"},
        {"input naming a later pass", pass_head("input u b\npass b\nshader builtin:blur\n"),
         "line 4: unknown input 'b' (source, mask, depth, history, previous or an earlier pass)"},
        {"input naming its own pass", pass_head("input u a\n"),
         "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {"scale 0", pass_head("scale 0\n"), "line 4: scale must be in (0, 4]"},
        {"scale 4.01", pass_head("scale 4.01\n"), "line 4: scale must be in (0, 4]"},
        {"scale missing", pass_head("scale\n"), "line 4: scale must be in (0, 4]"},
        {"scale not a number", pass_head("scale big\n"), "line 4: scale must be in (0, 4]"},
        {"bad format", pass_head("format rgb565\n"), "line 4: format must be rgba8 or rgba16f"},
        {"bad filter", pass_head("filter\n"), "line 4: filter must be linear or nearest"},
        {"bad blend", pass_head("blend add\n"), "line 4: blend must be replace or screen"},
        {"bad generated", pass_head("generated Run\n"), "line 4: generated must be reuse or run"},
        {"ninth uniform",
         pass_head("uniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\nuniform e 1\nuniform f 1\nuniform g 1\n"
                   "uniform h 1\nuniform i 1\n"),
         "line 12: more than 8 uniforms"},
        {"uniform without a name", pass_head("uniform\n"), "line 4: uniform needs a name"},
        {"uniform without values", pass_head("uniform u_x # later\n"), "line 4: uniform 'u_x' needs 1..4 values"},
        {"letter after the digits", pass_head("uniform u_x 1 2x\n"), "line 4: bad number '2x'"},
        {"unknown directive in a pass", pass_head("colour red\n"), "line 4: unknown directive 'colour'"},
        {"pass without shader", "pfx 1\npass a\nshader builtin:blur\npass b\n", "pass 'b' has no shader"},
        {"screen blend on a middle pass", pass_head("blend screen\npass b\nshader builtin:blur\n"),
         "pass 'a': only the last pass may blend"},
        {"over-long shader argument", "pfx 1\npass a\nshader builtin:" + std::string(600, 'x') + "\n",
         "line 3: shader argument longer than 511 characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        PfxChain chain{};
        const ParseResult r = parse(c.text, &chain);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.msg, c.msg);
        EXPECT_EQ(chain.pass_count, 0);
        // Walks the whole array and not just pass_count entries, since the count is 0 by now and
        // would hide a shader pointer left behind in a slot.
        for (const PfxPass &p : chain.passes) EXPECT_EQ(p.shader, nullptr);
    }
}

// One text that puts the parser's lenient spots together: words after the version, a CRLF line
// end, a comment touching a name, tabs, repeated directives, a surplus uniform value and an
// over-long name. None of them may cause a refusal.
TEST(PfxChainParse, AcceptedPresetFillsEveryField) {
    PfxChain chain{};
    const std::string text = "pfx 1 trailing words are ignored\r\n"
                             "# a comment line\n"
                             "pass first#comment right after the name\n"
                             "\tshader builtin:bloom_bright\n"
                             "  input u_tex source_down\n"
                             "  input u_mask mask\n"
                             "  input u_depth depth\n"
                             "  input u_hist history\n"
                             "  scale 4\n"
                             "  format rgba16f\n"
                             "  format rgba8\n"
                             "  filter nearest\n"
                             "  generated reuse\n"
                             "  uniform u_v 1 2.5 -3 4e1 99\n"
                             "  uniform u_v 7\n"
                             "pass " + std::string(40, 'L') + "\n"
                             "  shader builtin:blur\n"
                             "  input u_a previous\n"
                             "  input u_b first\n"
                             "  input u_c source\n"
                             "  scale 0.5\n"
                             "  generated reuse\n"
                             "  blend screen\n";
    // The second parse sits in the failure message, which gtest evaluates only when the assertion
    // fails, so a passing run parses once.
    ASSERT_EQ(parse(text, &chain).ok, 1) << parse(text, &chain).msg;
    EXPECT_STREQ(chain.name, "t");
    ASSERT_EQ(chain.pass_count, 2);
    // No directive sets these two flags. They follow from the inputs: the first pass reads mask
    // and depth, so the chain as a whole asks for both.
    EXPECT_EQ(chain.needs_mask, 1);
    EXPECT_EQ(chain.needs_depth, 1);

    // A reference into the chain and not a copy, so the check after pfx_chain_set_uniform below
    // sees the changed value.
    const PfxPass &a = chain.passes[0];
    EXPECT_STREQ(a.name, "first");
    EXPECT_STREQ(a.shader, pfx_builtin_shader("bloom_bright"));
    EXPECT_NE(a.shader, pfx_builtin_shader("bloom_bright")); // the chain owns a copy
    ASSERT_EQ(a.input_count, 4);
    const int sources[] = {PFX_IN_SOURCE_DOWN, PFX_IN_MASK, PFX_IN_DEPTH, PFX_IN_HISTORY};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.inputs[i].source, sources[i]);
    EXPECT_STREQ(a.inputs[3].sampler, "u_hist");
    // 4 is the largest scale accepted; the table of refusals has 4.01 just above it.
    EXPECT_EQ(a.scale, 4.0f);
    EXPECT_EQ(a.format, 0); // the later format wins
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    ASSERT_EQ(a.uniform_count, 2); // a repeated name is its own entry
    // The line gives five values, 1 2.5 -3 4e1 99. The first four are kept, with 4e1 read as 40,
    // and the 99 is dropped without an error.
    EXPECT_EQ(a.uniforms[0].count, 4);
    const float v[] = {1.0f, 2.5f, -3.0f, 40.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.uniforms[0].v[i], v[i]);
    EXPECT_EQ(a.uniforms[1].count, 1);

    const PfxPass &b = chain.passes[1];
    // The name in the text has 40 letters and is stored cut to 31.
    EXPECT_EQ(std::string(b.name), std::string(31, 'L'));
    // For an input that names a pass, source holds that pass's index. Here "previous" and "first"
    // both come down to pass 0.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_IN_SOURCE);
    // The text asks for scale 0.5 and generated reuse on this pass. Both are read without an error
    // and then overridden because the pass is the last one.
    EXPECT_EQ(b.scale, 1.0f);   // the last pass always covers the output
    EXPECT_EQ(b.generated, 0);  // and always runs
    EXPECT_EQ(b.blend, 1);

    const float nine = 9.0f;
    // The result counts the entries that carry the name. The first pass declares u_v twice, so one
    // call gives 2.
    EXPECT_EQ(pfx_chain_set_uniform(&chain, "u_v", 1, &nine), 2);
    EXPECT_EQ(a.uniforms[1].v[0], 9.0f);
    pfx_chain_free(&chain);
    EXPECT_EQ(chain.pass_count, 0);
    EXPECT_EQ(chain.passes[0].shader, nullptr);
}

TEST(PfxChainParse, MessagesAreCutToTheCallersBuffer) {
    PfxChain chain{};
    char msg[12];
    EXPECT_EQ(pfx_chain_parse("pfx 1\nwobble\n", nullptr, nullptr, "", &chain, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "line 2: 'wo");
    EXPECT_STREQ(chain.name, "");
}

// Pins the built-in presets field by field, so an edit to a preset's text that changes its passes,
// wiring or numbers has to be matched here.
TEST(PfxBuiltins, PresetsParseIntoTheirChains) {
    PfxChain chain{};
    char msg[256];
    // Both presets run the same single shader. Only u_quality tells them apart: 1 for fxaa_hq, 0
    // for fxaa.
    for (const char *name : {"fxaa", "fxaa_hq"}) {
        ASSERT_EQ(pfx_chain_builtin(name, &chain, msg, sizeof msg), 1) << msg;
        EXPECT_STREQ(chain.name, name);
        ASSERT_EQ(chain.pass_count, 1);
        EXPECT_STREQ(chain.passes[0].shader, pfx_builtin_shader("fxaa"));
        EXPECT_EQ(chain.passes[0].inputs[0].source, PFX_IN_SOURCE);
        EXPECT_STREQ(chain.passes[0].uniforms[0].name, "u_quality");
        EXPECT_EQ(chain.passes[0].uniforms[0].v[0], std::strcmp(name, "fxaa_hq") == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(chain.needs_mask, 0);
    }

    ASSERT_EQ(pfx_chain_builtin("bloom", &chain, msg, sizeof msg), 1) << msg;
    ASSERT_EQ(chain.pass_count, 8);
    EXPECT_EQ(chain.needs_mask, 1);
    EXPECT_EQ(chain.needs_depth, 0);
    // The blur passes in chain order. They alternate between a horizontal and a vertical
    // direction, and the step grows by one with each pair, from 1 to 3.
    const struct {
        const char *name, *shader;
        float dir_x, dir_y;
    } blur_rows[] = {{"h1", "blur", 1, 0}, {"v1", "blur", 0, 1}, {"h2", "blur", 2, 0},
                     {"v2", "blur", 0, 2}, {"h3", "blur", 3, 0}, {"v3", "blur", 0, 3}};
    const PfxPass &bright = chain.passes[0];
    EXPECT_STREQ(bright.name, "bright");
    EXPECT_EQ(bright.inputs[0].source, PFX_IN_SOURCE_DOWN);
    EXPECT_EQ(bright.inputs[1].source, PFX_IN_MASK);
    EXPECT_EQ(bright.uniforms[0].v[0], 0.55f);
    // The seven passes before the composite share their settings: quarter scale, rgba16f, replace,
    // and reuse on a generated frame. That leaves the composite as the one pass to run on such a
    // frame.
    for (int i = 0; i < 7; ++i) {
        const PfxPass &p = chain.passes[i];
        EXPECT_EQ(p.scale, 0.25f) << p.name;
        EXPECT_EQ(p.format, 1) << p.name;
        EXPECT_EQ(p.generated, 1) << p.name;
        EXPECT_EQ(p.blend, 0) << p.name;
    }
    for (int i = 0; i < 6; ++i) {
        const PfxPass &p = chain.passes[i + 1];
        EXPECT_STREQ(p.name, blur_rows[i].name);
        EXPECT_STREQ(p.shader, pfx_builtin_shader(blur_rows[i].shader));
        // Row i is pass i + 1 and reads pass i, so the blurs form a straight line: h1 (pass 1)
        // reads bright (pass 0), and v3 (pass 6) reads h3 (pass 5).
        EXPECT_EQ(p.inputs[0].source, i);
        EXPECT_EQ(p.uniforms[0].count, 2);
        EXPECT_EQ(p.uniforms[0].v[0], blur_rows[i].dir_x);
        EXPECT_EQ(p.uniforms[0].v[1], blur_rows[i].dir_y);
    }
    const PfxPass &comp = chain.passes[7];
    EXPECT_STREQ(comp.name, "composite");
    EXPECT_STREQ(comp.shader, pfx_builtin_shader("bloom_composite"));
    // Index 6 is v3, the end of the blur line. The composite takes the mask as a second input, as
    // the bright pass does.
    EXPECT_EQ(comp.inputs[0].source, 6);
    EXPECT_EQ(comp.inputs[1].source, PFX_IN_MASK);
    EXPECT_EQ(comp.scale, 1.0f);
    EXPECT_EQ(comp.generated, 0);
    EXPECT_EQ(comp.blend, 1);
    EXPECT_STREQ(comp.uniforms[0].name, "u_strength");
    pfx_chain_free(&chain);

    EXPECT_EQ(pfx_chain_builtin("sepia", &chain, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "unknown preset 'sepia'");
    EXPECT_EQ(pfx_builtin_shader("sepia"), nullptr);
}

// Checks the shader texts without a driver. The declaration has to appear letter for letter,
// because presets set these uniforms by name.
TEST(PfxBuiltins, EveryShaderDeclaresItsUniformAndWritesTheOutput) {
    const struct {
        const char *name, *decl;
    } rows[] = {{"fxaa", "uniform float u_quality;"},
                {"bloom_bright", "uniform float u_thr;"},
                {"blur", "uniform vec2 u_dir;"},
                {"bloom_composite", "uniform float u_strength;"}};
    for (const auto &r : rows) {
        const char *text = pfx_builtin_shader(r.name);
        ASSERT_NE(text, nullptr) << r.name;
        EXPECT_NE(std::strstr(text, r.decl), nullptr) << r.name;
        EXPECT_NE(std::strstr(text, "o = "), nullptr) << r.name;
    }
}

// Gives each test a temporary folder to put presets and shaders in, and turns the result of a load
// into one string that can be compared.
class PfxFiles : public qvtest::TempDirTest {
protected:
    // Writes text byte for byte under the temporary folder and returns the full path, ready to
    // pass to load or pfx_read_file.
    std::string put(const std::string &name, const std::string &text) {
        return tmp.write(name, std::vector<uint8_t>(text.begin(), text.end())).string();
    }
    // Returns "ok" or the loader's message. The return type is std::string so that the text is
    // copied before the local buffer goes away.
    std::string load(const std::string &preset, PfxChain *chain) {
        char msg[256] = "";
        return pfx_chain_load_file(preset.c_str(), chain, msg, sizeof msg) ? "ok" : msg;
    }
};

// Tests both sides of the limit: 0x100000 bytes (1,048,576) are read whole, one byte more is
// refused.
TEST_F(PfxFiles, TheReaderTakesFilesUpToOneMebibyte) {
    char msg[256];
    const std::string exact = put("exact.txt", std::string(0x100000, 'a'));
    char *text = pfx_read_file(exact.c_str(), msg, sizeof msg);
    ASSERT_NE(text, nullptr);
    // strlen reaching the full size shows that the text is terminated after its last byte and was
    // not cut.
    EXPECT_EQ(std::strlen(text), 0x100000u);
    // The reader's buffer belongs to the caller and is released with free.
    std::free(text);

    const std::string over = put("over.txt", std::string(0x100001, 'a'));
    EXPECT_EQ(pfx_read_file(over.c_str(), msg, sizeof msg), nullptr);
    EXPECT_EQ(std::string(msg), "'" + over + "' too large");

    const std::string missing = tmp.file("none.txt").string();
    EXPECT_EQ(pfx_read_file(missing.c_str(), msg, sizeof msg), nullptr);
    EXPECT_EQ(std::string(msg), "cannot open '" + missing + "'");
    // Linux lets a folder be opened for reading and fails only at the read, so this case is
    // separate from the missing file. The message must be the same.
    EXPECT_EQ(pfx_read_file(tmp.path().c_str(), msg, sizeof msg), nullptr); // a folder
    EXPECT_EQ(std::string(msg), "cannot open '" + tmp.path().string() + "'");
}

// Shader paths start from the folder of the preset file, not from the working folder, and may go
// down into subfolders.
TEST_F(PfxFiles, APresetReadsItsShadersFromItsFolder) {
    std::filesystem::create_directories(tmp.file("fx/lib"));
    put("fx/lib/tint.glsl", "uniform vec3 u_tint;\nvoid main() { o = vec4(u_tint, 1.0); }\n");
    const std::string preset = put("fx/tint.pfx", "pfx 1\npass tint\nshader lib/tint.glsl\nuniform u_tint 1 0 0\n"
                                                  "pass glow\nshader ./builtin_not_a_prefix.glsl\n");
    put("fx/builtin_not_a_prefix.glsl", "void main() { o = vec4(0.0); }\n");
    PfxChain chain{};
    ASSERT_EQ(load(preset, &chain), "ok");
    // A chain loaded from a file is named after the path it was given, cut to 31 characters like a
    // pass name.
    EXPECT_EQ(std::string(chain.name), preset.substr(0, 31));
    ASSERT_EQ(chain.pass_count, 2);
    EXPECT_STREQ(chain.passes[0].shader, "uniform vec3 u_tint;\nvoid main() { o = vec4(u_tint, 1.0); }\n");
    pfx_chain_free(&chain);

    const std::string bad = put("fx/bad.pfx", "pfx 1\npass a\nshader lib/none.glsl\n");
    // The message shows the joined path, folder then argument, behind the line of the shader
    // directive.
    EXPECT_EQ(load(bad, &chain), "line 3: cannot open '" + tmp.file("fx").string() + "/lib/none.glsl'");
}

// A shader path must stay in the preset's folder both as written and after symlinks are followed.
// Forms that mean something on other systems, a backslash or a drive letter, are refused as well.
TEST_F(PfxFiles, ShaderPathsThatLeaveThePresetFolderAreRefused) {
    std::filesystem::create_directories(tmp.file("fx"));
    // The target exists and can be read, so a refusal comes from the path rule and not from a
    // missing file.
    put("outside.glsl", "void main() { o = vec4(1.0); }\n");
    put("fx/inside.glsl", "void main() { o = vec4(1.0); }\n");
    // Three links for three outcomes: a file link that leads out, a folder link that leads out,
    // and a relative link to a neighbour, which has to keep working.
    std::filesystem::create_symlink(tmp.file("outside.glsl"), tmp.file("fx/link.glsl"));
    std::filesystem::create_symlink(tmp.path(), tmp.file("fx/up"));
    std::filesystem::create_symlink("inside.glsl", tmp.file("fx/same.glsl"));
    const std::string leaves = "line 3: shader path leaves the preset folder";
    const struct {
        const char *why;
        std::string arg;
        // The last row, ..inside.glsl, only begins with two dots and is not a parent component. It
        // passes the path rule and fails later because no such file exists.
        std::string result;
    } cases[] = {
        {"absolute path", tmp.file("outside.glsl").string(), leaves},
        {"parent component", "../outside.glsl", leaves},
        {"parent inside the path", "sub/../../outside.glsl", leaves},
        {"symlink to a file outside", "link.glsl", leaves},
        {"symlinked folder outside", "up/outside.glsl", leaves},
        {"backslash", "..\\outside.glsl", leaves},
        {"drive letter", "C:inside.glsl", leaves},
        {"over-long name", std::string(512, 'a'), "line 3: shader argument longer than 511 characters"},
        {"symlink that stays inside", "same.glsl", "ok"},
        {"dots that are a name", "..inside.glsl", "line 3: cannot open '" + tmp.file("fx").string() + "/..inside.glsl'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const std::string preset = put("fx/p.pfx", "pfx 1\npass a\nshader " + c.arg + "\n");
        PfxChain chain{};
        EXPECT_EQ(load(preset, &chain), c.result);
        // Runs after refused loads too, where the chain holds nothing.
        pfx_chain_free(&chain);
    }
}

// The argument and the joined path have separate limits, 511 and 1023 characters. A path cut to
// fit could name another file, so the load has to fail instead.
TEST_F(PfxFiles, AJoinedPathThatDoesNotFitIsRefusedNotCut) {
    // A deep folder: the argument fits its field, the two together do not.
    const std::filesystem::path deep = tmp.file(std::string(200, 'a')) / std::string(200, 'b') / std::string(200, 'c');
    std::filesystem::create_directories(deep);
    // 200 + 1 + 200 + 5 = 406 characters, within the 511 of an argument. The three folders with
    // their two slashes are 602, so with the joining slash the total is 1009 even before the
    // temporary folder's own path, which takes it past 1023.
    const std::string arg = std::string(200, 'd') + "/" + std::string(200, 'e') + ".glsl";
    // put takes names relative to the temporary folder, so the deep path is made relative first.
    const std::string preset = put((deep / "p.pfx").lexically_relative(tmp.path()).string(),
                                   "pfx 1\npass a\nshader " + arg + "\n");
    PfxChain chain{};
    EXPECT_EQ(load(preset, &chain), "line 3: shader path longer than 1023 characters");
}

TEST_F(PfxFiles, TheLoaderChecksItsArgumentWhenCalledDirectly) {
    char msg[256];
    const std::string dir = tmp.path().string();
    EXPECT_EQ(pfx_file_loader(std::string(600, 'a').c_str(), dir.c_str(), msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "shader argument longer than 511 characters");
    // Refused for being absolute, so the result does not depend on whether the machine has this
    // file.
    EXPECT_EQ(pfx_file_loader("/etc/hostname", dir.c_str(), msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "shader path leaves the preset folder");
    // The file loader also serves builtin: names, and hands back a copy that the caller frees,
    // just as for text read from a file.
    char *text = pfx_file_loader("builtin:blur", dir.c_str(), msg, sizeof msg);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, pfx_builtin_shader("blur"));
    std::free(text);
}

// A bare file name has no folder part to join to the shader path, so the shader is looked up from
// the working folder.
TEST_F(PfxFiles, AShaderPathIsReadRelativeToTheWorkingFolderWhenThePresetHasNoFolder) {
    put("w.glsl", "void main() { o = vec4(0.5); }\n");
    put("w.pfx", "pfx 1\npass a\nshader w.glsl\n");
    // The working folder belongs to the whole process, so it is saved here and put back at the end
    // for the tests that follow. The load is checked with EXPECT and not ASSERT, so a failure
    // still reaches the line that restores it.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    PfxChain chain{};
    EXPECT_EQ(load("w.pfx", &chain), "ok");
    pfx_chain_free(&chain);
    std::filesystem::current_path(old);
}

} // namespace
