// The "pfx 1" preset parser, loaders and built-ins. A preset is parsed one
// line at a time into the fixed chain record; every failure releases the
// shader texts loaded so far and leaves exactly one message.
#include "postfx/pfx_chain.h"

#include "platform/regular_file.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- built-in shaders ----

const char kFxaa[] = R"(uniform float u_quality;
float pfx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float pfx_lum_at(vec2 uv) { return pfx_luma(texture(u_tex, uv).rgb); }
void main() {
    vec2 r = u_rcp;
    vec4 cm = texture(u_tex, v_uv);
    float m = pfx_luma(cm.rgb);
    float n = pfx_lum_at(v_uv + vec2(0.0, r.y));
    float s = pfx_lum_at(v_uv - vec2(0.0, r.y));
    float e = pfx_lum_at(v_uv + vec2(r.x, 0.0));
    float w = pfx_lum_at(v_uv - vec2(r.x, 0.0));
    float lmax = max(m, max(max(n, s), max(e, w)));
    float lmin = min(m, min(min(n, s), min(e, w)));
    float range = lmax - lmin;
    bool hq = u_quality > 0.5;
    float thr = hq ? 0.0417 : 0.0625;
    if (range < max(thr, 0.125 * lmax)) { o = cm; return; }
    float nw = pfx_lum_at(v_uv + vec2(-r.x, r.y));
    float ne = pfx_lum_at(v_uv + vec2(r.x, r.y));
    float sw = pfx_lum_at(v_uv + vec2(-r.x, -r.y));
    float se = pfx_lum_at(v_uv + vec2(r.x, -r.y));
    float eh = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s);
    float ev = abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);
    // A horizontal edge is where the luma changes from row to row.
    bool horz = ev >= eh;
    // Across the edge: vertical steps for a horizontal edge.
    float l1 = horz ? s : w;
    float l2 = horz ? n : e;
    float g1 = abs(l1 - m);
    float g2 = abs(l2 - m);
    bool neg = g1 >= g2;
    float grad = 0.25 * max(g1, g2);
    float step_len = horz ? r.y : r.x;
    float local = 0.5 * (m + (neg ? l1 : l2));
    if (neg) step_len = -step_len;
    vec2 uv = v_uv;
    if (horz) uv.y += 0.5 * step_len; else uv.x += 0.5 * step_len;
    vec2 along = horz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    int steps = hq ? 12 : 8;
    vec2 p1 = uv;
    vec2 p2 = uv;
    float d1 = pfx_lum_at(p1) - local;
    float d2 = d1;
    bool done1 = false;
    bool done2 = false;
    for (int i = 1; i <= 12; ++i) {
        if (i > steps || (done1 && done2)) break;
        float q = i == 1 ? 1.0 : (i <= 4 ? 1.5 : (i <= 7 ? 2.0 : 4.0));
        if (!done1) { p1 -= along * q; d1 = pfx_lum_at(p1) - local; done1 = abs(d1) >= grad; }
        if (!done2) { p2 += along * q; d2 = pfx_lum_at(p2) - local; done2 = abs(d2) >= grad; }
    }
    float dist1 = horz ? (v_uv.x - p1.x) : (v_uv.y - p1.y);
    float dist2 = horz ? (p2.x - v_uv.x) : (p2.y - v_uv.y);
    bool near1 = dist1 < dist2;
    float dnear = min(dist1, dist2);
    float dend = near1 ? d1 : d2;
    bool centre_below = m - local < 0.0;
    float edge_off = ((dend < 0.0) != centre_below) ? 0.5 - dnear / (dist1 + dist2) : 0.0;
    float avg = (2.0 * (n + s + e + w) + nw + ne + sw + se) / 12.0;
    float sp = clamp(abs(avg - m) / range, 0.0, 1.0);
    sp = (-2.0 * sp + 3.0) * sp * sp;
    sp = sp * sp * 0.75;
    float off = max(edge_off, sp);
    vec2 fuv = v_uv;
    if (horz) fuv.y += off * step_len; else fuv.x += off * step_len;
    o = vec4(texture(u_tex, fuv).rgb, 1.0);
}
)";

const char kBloomBright[] = R"(uniform float u_thr;
void main() {
    vec2 q = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                      texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + vec2(q.x, q.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// One direction of a separable blur. The weights add up to one, 0.2270270 + 2 * (0.3162162 +
// 0.0702703), so repeated passes keep the brightness. The fractional offsets fall between texels,
// which lets linear filtering blend two texels per fetch; with nearest filtering the result would
// differ.
const char kBlur[] = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 sum = texture(u_tex, v_uv).rgb * 0.2270270;
    sum += (texture(u_tex, v_uv + d * 1.3846154).rgb + texture(u_tex, v_uv - d * 1.3846154).rgb) * 0.3162162;
    sum += (texture(u_tex, v_uv + d * 3.2307692).rgb + texture(u_tex, v_uv - d * 3.2307692).rgb) * 0.0702703;
    o = vec4(sum, 1.0);
}
)";

// The mask is fetched by whole pixel, with u_org taken off the window position, so the glow is cut
// exactly at the mask's edge instead of being filtered across it. Discarded pixels leave the
// target as it was.
const char kBloomComposite[] = R"(uniform float u_strength;
void main() {
    ivec2 px = ivec2(gl_FragCoord.xy) - u_org;
    if (texelFetch(u_mask, px, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// name is the part after "builtin:" in a shader directive. text is static, so it is copied before
// a pass may own it.
struct BuiltinShader {
    const char *name;
    const char *text;
};
const BuiltinShader kShaders[] = {
    {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};

// ---- built-in presets ----

const char kPresetFxaa[] = "pfx 1\n"
                           "pass fxaa\n"
                           "  shader builtin:fxaa\n"
                           "  input u_tex source\n"
                           "  uniform u_quality 0\n";

// Differs from kPresetFxaa in u_quality alone. In the shader this lowers the contrast threshold
// from 0.0625 to 0.0417 and raises the edge search from 8 to 12 steps.
const char kPresetFxaaHq[] = "pfx 1\n"
                             "pass fxaa\n"
                             "  shader builtin:fxaa\n"
                             "  input u_tex source\n"
                             "  uniform u_quality 1\n";

// A whole pass that reads the one before it, so the order of the expansions is the order of the
// blur. dir is pasted in as the two values of u_dir, the axis and the step width. The preset below
// alternates axes and widens the step from 1 to 3.
#define PFX_BLUR_PASS(n, dir)                                                                                \
    "pass " n "\n  shader builtin:blur\n  input u_tex previous\n  scale 0.25\n  format rgba16f\n"           \
    "  generated reuse\n  uniform u_dir " dir "\n"

// Eight passes, so PFX_MAX_PASSES must not drop below that. The composite is pass 7 and its
// "previous" is pass 6, the last vertical blur.
const char kPresetBloom[] =
    "pfx 1\n"
    "# A glow from 3D and additive primitives only: the mask keeps it off 2D\n"
    "# art. Generated frames reuse the real frame's glow and run only the\n"
    "# masked composite over their own picture. The full-size picture is never\n"
    "# copied: the bright pass reads it already scaled down and the composite\n"
    "# blends onto the window.\n"
    "pass bright\n"
    "  shader builtin:bloom_bright\n"
    "  input u_tex source_down\n"
    "  input u_mask mask\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_thr 0.55\n" PFX_BLUR_PASS("h1", "1 0") PFX_BLUR_PASS("v1", "0 1") PFX_BLUR_PASS("h2", "2 0")
        PFX_BLUR_PASS("v2", "0 2") PFX_BLUR_PASS("h3", "3 0") PFX_BLUR_PASS("v3", "0 3") "pass composite\n"
    "  shader builtin:bloom_composite\n"
    "  input u_bloom previous\n"
    "  input u_mask mask\n"
    "  blend screen\n"
    "  uniform u_strength 1.0\n";

#undef PFX_BLUR_PASS

// ---- helpers ----

void copy_cut(char *dst, size_t cap, const char *src) {
    // snprintf cuts a long name and still terminates it. A null source becomes an empty string.
    if (!dst || cap == 0) return;
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// The attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 3, 4))) void put_msg(char *msg, int msg_size, const char *fmt, ...) {
    // Callers may pass no buffer. A negative size must stop here, as the cast below would turn it
    // into a huge one.
    if (!msg || msg_size <= 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, static_cast<size_t>(msg_size), fmt, ap);
    va_end(ap);
}

// The copy comes from malloc because pfx_chain_free releases each shader with free, wherever the
// text came from.
char *dup_text(const char *s, char *msg, int msg_size) {
    const size_t n = std::strlen(s);
    auto *out = static_cast<char *>(std::malloc(n + 1));
    if (!out) {
        put_msg(msg, msg_size, "out of memory");
        return nullptr;
    }
    std::memcpy(out, s, n + 1);
    return out;
}

// Carriage return counts as a blank, so files with CRLF line ends parse the same.
bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// '#' ends a token even without a blank before it: "linear#note" gives "linear".
bool ends_token(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == '\0'; }

// Reads the tokens of one line. A token longer than its field is cut; the
// reader remembers that, for the one field where cutting is refused.
struct LineReader {
    const char *p;   // within the line
    const char *end; // the line's end (LF or NUL)
    // Once set it holds for the rest of the line, so later reads give empty tokens.
    bool comment = false;
    // Tells about the last token read only; next clears it.
    bool cut = false;

    // Reads the next token into field (limit characters); empty at the end.
    void next(char *field, int limit) {
        // field must have room for limit + 1 characters because of the terminator.
        cut = false;
        while (p < end && is_sep(*p)) ++p;
        int n = 0;
        if (!comment && p < end && *p == '#') comment = true;
        if (!comment) {
            while (p < end && !ends_token(*p)) {
                // The surplus of a long token is consumed as well, or its tail would come back as
                // the next token.
                if (n < limit) field[n++] = *p;
                else cut = true;
                ++p;
            }
            if (p < end && *p == '#') comment = true;
        }
        field[n] = '\0';
    }
};

// A float token the reader consumes entirely.
bool whole_float(const char *tok, float *out) {
    // An empty token is refused first, since strtof would stop at its end and look successful.
    if (!tok[0]) return false;
    char *endp = nullptr;
    const float v = std::strtof(tok, &endp);
    // Anything left behind the number refuses the token, so "1.0x" is not read as 1.
    if (!endp || *endp != '\0') return false;
    *out = v;
    return true;
}

// State of one parse. The chain belongs to the caller and is filled in place; on failure the
// Parser leaves it half filled, and pfx_chain_parse clears it.
struct Parser {
    PfxChain *chain;
    PfxLoader loader;
    const char *base_dir;
    char *msg;
    int msg_size;
    // Counted from 1 and raised before a line is read, so that errors name the line they arose on.
    int line = 0;
    // Set once "pfx 1" was accepted. Until then no other directive is taken.
    bool header = false;

    // fmt must be one of the parser's own texts with a single %s. The finished text is then passed
    // on as an argument, so a '%' from the preset is not read as a format.
    int fail(const char *fmt, const char *arg) {
        char text[200];
        std::snprintf(text, sizeof text, fmt, arg);
        return pfx_fail(msg, msg_size, line, "%s", text);
    }
    int fail(const char *text) { return pfx_fail(msg, msg_size, line, "%s", text); }

    // The pass that directives apply to is the last one opened, or null before the first.
    PfxPass *current() { return chain->pass_count ? &chain->passes[chain->pass_count - 1] : nullptr; }

    // Handles one line whose first token is dir. 1 goes on to the next line, 0 ends the parse with
    // its message already written.
    int directive(LineReader &r, const char *dir) {
        char tok[PFX_NAME_MAX + 1];
        if (!header) {
            char ver[16];
            r.next(ver, 15);
            // The version is compared as text, so "1.0" is refused too.
            if (std::strcmp(dir, "pfx") != 0 || std::strcmp(ver, "1") != 0) return fail("expected 'pfx 1' first");
            header = true;
            return 1;
        }
        if (std::strcmp(dir, "pass") == 0) {
            if (chain->pass_count >= PFX_MAX_PASSES) {
                char text[64];
                std::snprintf(text, sizeof text, "more than %d passes", PFX_MAX_PASSES);
                return fail(text);
            }
            r.next(tok, PFX_NAME_MAX);
            // The pass is counted before its name is checked. A failure here ends the parse, and
            // the cleanup resets the count.
            PfxPass *p = &chain->passes[chain->pass_count++];
            // Zero is the default for each choice below: rgba8, linear, replace and run. Only
            // scale needs another start value.
            std::memset(p, 0, sizeof *p);
            p->scale = 1.0f;
            if (!tok[0]) return fail("pass needs a name");
            // Compares with the earlier passes only. Names must differ because an input finds its
            // pass by name.
            for (int i = 0; i + 1 < chain->pass_count; ++i)
                if (std::strcmp(chain->passes[i].name, tok) == 0) return fail("duplicate pass '%s'", tok);
            std::memcpy(p->name, tok, sizeof tok);
            return 1;
        }
        PfxPass *p = current();
        if (!p) return fail("'%s' outside a pass", dir);
        if (std::strcmp(dir, "shader") == 0) return shader(r, p);
        if (std::strcmp(dir, "input") == 0) return input(r, p);
        if (std::strcmp(dir, "scale") == 0) {
            // tok must hold 32 characters here, so PFX_NAME_MAX cannot go below 31.
            r.next(tok, 31);
            const float x = std::strtof(tok, nullptr);
            // Written as a negated range so that NaN fails as well. A word without a number reads
            // as 0 and is refused by the same test.
            if (!(x > 0.0f && x <= 4.0f)) return fail("scale must be in (0, 4]");
            p->scale = x;
            return 1;
        }
        // A directive that takes one of two words: a stores 0 in the field, b stores 1. As fresh
        // passes are zeroed, a is also the default.
        struct Choice {
            const char *dir, *a, *b, *message;
            int *field;
        };
        const Choice choices[] = {
            {"format", "rgba8", "rgba16f", "format must be rgba8 or rgba16f", &p->format},
            {"filter", "linear", "nearest", "filter must be linear or nearest", &p->filter},
            {"blend", "replace", "screen", "blend must be replace or screen", &p->blend},
            {"generated", "run", "reuse", "generated must be reuse or run", &p->generated},
        };
        for (const Choice &c : choices) {
            if (std::strcmp(dir, c.dir) != 0) continue;
            char word[16];
            r.next(word, 15);
            if (std::strcmp(word, c.a) == 0) *c.field = 0;
            else if (std::strcmp(word, c.b) == 0) *c.field = 1;
            else return fail(c.message);
            return 1;
        }
        if (std::strcmp(dir, "uniform") == 0) return uniform(r, p);
        return fail("unknown directive '%s'", dir);
    }

    int shader(LineReader &r, PfxPass *p) {
        char arg[PFX_SHADER_ARG_MAX + 1];
        r.next(arg, PFX_SHADER_ARG_MAX);
        if (!arg[0]) return fail("shader needs an argument");
        // A cut path would name another file: refuse it.
        if (r.cut) {
            char text[64];
            std::snprintf(text, sizeof text, "shader argument longer than %d characters", PFX_SHADER_ARG_MAX);
            return fail(text);
        }
        // A second shader line in the same pass replaces the first, whose text would leak without
        // this.
        std::free(p->shader);
        p->shader = nullptr;
        // The loader writes its reason here rather than into msg, so that fail can put the line
        // number in front of it.
        char lmsg[160];
        lmsg[0] = '\0';
        // Without a loader only built-in shaders can be named. The pass owns the returned text
        // from here on.
        p->shader = (loader ? loader : pfx_builtin_only)(arg, base_dir ? base_dir : "", lmsg, sizeof lmsg);
        if (!p->shader) return fail(lmsg);
        return 1;
    }

    int input(LineReader &r, PfxPass *p) {
        char sampler[PFX_NAME_MAX + 1], src[PFX_NAME_MAX + 1];
        r.next(sampler, PFX_NAME_MAX);
        r.next(src, PFX_NAME_MAX);
        if (!sampler[0] || !src[0]) return fail("input <sampler> <source>");
        if (p->input_count >= PFX_MAX_INPUTS) {
            char text[64];
            std::snprintf(text, sizeof text, "more than %d inputs", PFX_MAX_INPUTS);
            return fail(text);
        }
        // The index of the pass being read, which is already in the count. It bounds the sources
        // to earlier passes.
        const int self = chain->pass_count - 1;
        // Stands for "not found". A source is either a PFX_IN_ code or the index of a pass, both
        // in the same int.
        int code = INT_MIN;
        // The fixed words are tested before the pass names, so a pass called "mask" could be
        // reached only as "previous".
        if (std::strcmp(src, "source") == 0) code = PFX_IN_SOURCE;
        else if (std::strcmp(src, "source_down") == 0) code = PFX_IN_SOURCE_DOWN;
        else if (std::strcmp(src, "mask") == 0) code = PFX_IN_MASK;
        else if (std::strcmp(src, "depth") == 0) code = PFX_IN_DEPTH;
        else if (std::strcmp(src, "history") == 0) code = PFX_IN_HISTORY;
        else if (std::strcmp(src, "previous") == 0) {
            if (self == 0) return fail("the first pass has no previous");
            code = self - 1;
        } else {
            // Stops short of the pass itself, so a pass cannot read its own output or a later one,
            // and the passes can run in the order they are written.
            for (int i = 0; i < self; ++i)
                if (std::strcmp(chain->passes[i].name, src) == 0) code = i;
            if (code == INT_MIN)
                return fail("unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src);
        }
        // Collected over the whole chain: one pass that reads the mask or the depth is enough to
        // set the flag.
        if (code == PFX_IN_MASK) chain->needs_mask = 1;
        if (code == PFX_IN_DEPTH) chain->needs_depth = 1;
        PfxInput *in = &p->inputs[p->input_count++];
        std::memcpy(in->sampler, sampler, sizeof sampler);
        in->source = code;
        return 1;
    }

    int uniform(LineReader &r, PfxPass *p) {
        if (p->uniform_count >= PFX_MAX_UNIFORMS) {
            char text[64];
            std::snprintf(text, sizeof text, "more than %d uniforms", PFX_MAX_UNIFORMS);
            return fail(text);
        }
        char name[PFX_NAME_MAX + 1];
        r.next(name, PFX_NAME_MAX);
        if (!name[0]) return fail("uniform needs a name");
        // Built aside and added only once complete. Components without a value stay 0.
        PfxUniform u{};
        std::memcpy(u.name, name, sizeof name);
        // Stops at four values or at the end of the line, whichever comes first: "u_dir 1 0" gives
        // a count of 2.
        while (u.count < 4) {
            char tok[32];
            r.next(tok, 31);
            if (!tok[0]) break;
            if (!whole_float(tok, &u.v[u.count])) return fail("bad number '%s'", tok);
            ++u.count;
        }
        if (u.count == 0) return fail("uniform '%s' needs 1..4 values", name);
        p->uniforms[p->uniform_count++] = u;
        return 1;
    }

    // Feeds the text line by line to directive, then checks what can only be judged with all
    // passes known. A null text counts as empty and fails for want of a header.
    int run(const char *text) {
        const char *s = text ? text : "";
        while (*s) {
            const char *eol = std::strchr(s, '\n');
            // The last line may lack a line feed and then ends at the terminator.
            const char *end = eol ? eol : s + std::strlen(s);
            ++line;
            LineReader r{s, end};
            char dir[PFX_NAME_MAX + 1];
            r.next(dir, PFX_NAME_MAX);
            // Blank lines and comment lines give an empty first token and are skipped, but they
            // still count as lines.
            if (dir[0] && !directive(r, dir)) return 0;
            s = eol ? eol + 1 : end;
        }
        if (!header) return fail("empty preset");
        if (chain->pass_count == 0) return fail("no passes");
        // Checked at the end because the shader line may stand anywhere within its pass. The
        // message names the pass, as no single line is at fault.
        for (int i = 0; i < chain->pass_count; ++i)
            if (!chain->passes[i].shader) {
                put_msg(msg, msg_size, "pass '%s' has no shader", chain->passes[i].name);
                return 0;
            }
        PfxPass *last = &chain->passes[chain->pass_count - 1];
        // The last pass is set to full size and to run on generated frames, whatever the preset
        // says for it.
        last->scale = 1.0f;
        last->generated = 0;
        for (int i = 0; i + 1 < chain->pass_count; ++i)
            if (chain->passes[i].blend) {
                put_msg(msg, msg_size, "pass '%s': only the last pass may blend", chain->passes[i].name);
                return 0;
            }
        return 1;
    }
};

// The folder part of a path: up to the later of the last '/' and '\'.
std::string base_dir_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *cut = slash > back ? slash : back;
    // "fx/a.pfx" gives "fx", without the slash. A bare file name gives an empty string, which
    // pfx_file_loader takes as the current folder.
    return cut ? std::string(path, static_cast<size_t>(cut - path)) : std::string();
}

// A shader argument may only name a file below the preset's folder.
bool stays_relative(const char *arg) {
    // A check of the text alone, before the file system is asked. Links are followed later, in
    // pfx_file_loader.
    if (arg[0] == '/' || std::strchr(arg, '\\') || std::strchr(arg, ':')) return false;
    for (const char *c = arg; *c;) {
        const char *e = std::strchr(c, '/');
        const size_t n = e ? static_cast<size_t>(e - c) : std::strlen(c);
        // Only a whole component of two dots is refused: "a/../b" fails, "..a/b" passes.
        if (n == 2 && c[0] == '.' && c[1] == '.') return false;
        if (!e) break;
        c = e + 1;
    }
    return true;
}

} // namespace

// The result is 0 in each case, so a caller can report and fail in a single return statement.
extern "C" int pfx_fail(char *msg, int msg_size, int line, const char *fmt, ...) {
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    put_msg(msg, msg_size, "line %d: %s", line, text);
    return 0;
}

// Goes over all slots, not just pass_count of them, and needs each shader pointer to be null or
// from malloc. A chain must therefore be zeroed before its first use. Calling this twice does no
// harm, since the pointers are cleared.
extern "C" void pfx_chain_free(PfxChain *chain) {
    if (!chain) return;
    for (PfxPass &p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

// Returns 1 with a filled chain, or 0 with no passes and a message. On failure the name stays in
// the chain.
extern "C" int pfx_chain_parse(const char *text, const char *name, PfxLoader loader, const char *base_dir,
                               PfxChain *chain, char *msg, int msg_size) {
    if (!chain) return 0;
    // Must come before the memset, which would wipe the only pointers to the old shader texts.
    pfx_chain_free(chain);
    std::memset(chain, 0, sizeof *chain);
    copy_cut(chain->name, sizeof chain->name, name);
    Parser parser{chain, loader, base_dir, msg, msg_size};
    if (parser.run(text)) return 1;
    pfx_chain_free(chain);
    // An input line may have set these before the parse failed, and pfx_chain_free does not touch
    // them.
    chain->needs_mask = 0;
    chain->needs_depth = 0;
    return 0;
}

// The whole file as a terminated string that the caller frees, or null with a message. Presets and
// shaders are both read through here and share the limit PFX_FILE_MAX.
extern "C" char *pfx_read_file(const char *path, char *msg, int msg_size) {
    const char *shown = path ? path : "";
    FILE *f = nullptr;
    if (!path || psx_fopen_regular(path, &f) != PSX_REGULAR_OK) {
        put_msg(msg, msg_size, "cannot open '%s'", shown);
        return nullptr;
    }
    // Stays -1 when the seek fails, so the range test below catches that as well as a failing
    // ftell.
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    if (n < 0 || n > PFX_FILE_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        put_msg(msg, msg_size, "'%s' too large", shown);
        return nullptr;
    }
    auto *text = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!text) {
        std::fclose(f);
        put_msg(msg, msg_size, "out of memory");
        return nullptr;
    }
    const size_t got = std::fread(text, 1, static_cast<size_t>(n), f);
    std::fclose(f);
    // A short read counts as a failure, so a truncated text never reaches the parser.
    if (got != static_cast<size_t>(n)) {
        std::free(text);
        put_msg(msg, msg_size, "cannot open '%s'", shown);
        return nullptr;
    }
    text[n] = '\0';
    return text;
}

// Returns the static text itself, which must not be freed. Null for a null or unknown name.
extern "C" const char *pfx_builtin_shader(const char *name) {
    if (!name) return nullptr;
    for (const BuiltinShader &s : kShaders)
        if (std::strcmp(s.name, name) == 0) return s.text;
    return nullptr;
}

// The folder is unnamed because it plays no part here; the parameter is there to fit PfxLoader.
extern "C" char *pfx_builtin_only(const char *arg, const char *, char *msg, int msg_size) {
    static const char kPrefix[] = "builtin:";
    const char *a = arg ? arg : "";
    if (std::strncmp(a, kPrefix, sizeof kPrefix - 1) != 0) {
        put_msg(msg, msg_size, "built-in presets take built-in shaders only: '%s'", a);
        return nullptr;
    }
    // The prefix is 8 characters long, so "builtin:blur" looks up "blur".
    const char *text = pfx_builtin_shader(a + sizeof kPrefix - 1);
    if (!text) {
        put_msg(msg, msg_size, "unknown built-in shader '%s'", a + sizeof kPrefix - 1);
        return nullptr;
    }
    return dup_text(text, msg, msg_size);
}

// Loads a shader named by a preset file: a built-in by its prefix, anything else as a file below
// base_dir. The returned text is the caller's to free.
extern "C" char *pfx_file_loader(const char *arg, const char *base_dir, char *msg, int msg_size) {
    const char *a = arg ? arg : "";
    // Has to come before the path rules, which refuse any ':'.
    if (std::strncmp(a, "builtin:", 8) == 0) return pfx_builtin_only(a, base_dir, msg, msg_size);
    if (std::strlen(a) > PFX_SHADER_ARG_MAX) {
        put_msg(msg, msg_size, "shader argument longer than %d characters", PFX_SHADER_ARG_MAX);
        return nullptr;
    }
    if (!stays_relative(a)) {
        put_msg(msg, msg_size, "shader path leaves the preset folder");
        return nullptr;
    }
    const std::string base = base_dir && base_dir[0] ? base_dir : ".";
    const std::string joined = base + "/" + a;
    if (joined.size() > PFX_PATH_MAX) {
        put_msg(msg, msg_size, "shader path longer than %d characters", PFX_PATH_MAX);
        return nullptr;
    }
    // Both sides canonical, so a symlink that leads out is seen for where it
    // leads.
    char *canon_base = realpath(base.c_str(), nullptr);
    // realpath gives null for a path that does not exist, so a missing shader ends here and not at
    // the open. Both results are malloc'ed and are freed on each way out.
    char *canon = canon_base ? realpath(joined.c_str(), nullptr) : nullptr;
    if (!canon) {
        std::free(canon_base);
        put_msg(msg, msg_size, "cannot open '%s'", joined.c_str());
        return nullptr;
    }
    std::string folder = canon_base;
    // The closing slash makes the comparison stop at a folder boundary. Without it "/fx/set2/a"
    // would pass as lying below "/fx/set". A base of "/" already ends in one.
    if (folder.back() != '/') folder += '/';
    const bool inside = std::strncmp(canon, folder.c_str(), folder.size()) == 0;
    std::free(canon_base);
    if (!inside) {
        std::free(canon);
        put_msg(msg, msg_size, "shader path leaves the preset folder");
        return nullptr;
    }
    // Opens the resolved path, the one just compared, rather than the joined name.
    char *text = pfx_read_file(canon, msg, msg_size);
    std::free(canon);
    return text;
}

// The chain must be zeroed or hold an earlier result, as it is released first.
extern "C" int pfx_chain_load_file(const char *path, PfxChain *chain, char *msg, int msg_size) {
    if (!chain) return 0;
    // pfx_chain_parse clears the chain too, but a file that cannot be read returns before that
    // call and must not leave the old chain behind.
    pfx_chain_free(chain);
    std::memset(chain, 0, sizeof *chain);
    char *text = pfx_read_file(path, msg, msg_size);
    if (!text) return 0;
    // path is not null here, since pfx_read_file has already failed for a null one.
    const std::string base = base_dir_of(path);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, base.c_str(), chain, msg, msg_size);
    // The chain holds copies of names and values and its own shader texts, so nothing points into
    // the preset text any more.
    std::free(text);
    return ok;
}

// Parses the named text afresh on each call, through the same parser as files, but with built-in
// shaders only.
extern "C" int pfx_chain_builtin(const char *name, PfxChain *chain, char *msg, int msg_size) {
    if (!chain) return 0;
    struct Preset {
        const char *name, *text;
    };
    static const Preset kPresets[] = {{"bloom", kPresetBloom}, {"fxaa", kPresetFxaa}, {"fxaa_hq", kPresetFxaaHq}};
    for (const Preset &p : kPresets)
        if (name && std::strcmp(name, p.name) == 0)
            return pfx_chain_parse(p.text, p.name, pfx_builtin_only, "", chain, msg, msg_size);
    // An unknown name empties the chain as well, as a failed parse would.
    pfx_chain_free(chain);
    std::memset(chain, 0, sizeof *chain);
    put_msg(msg, msg_size, "unknown preset '%s'", name ? name : "");
    return 0;
}

// Sets the uniform in each pass that has one of that name and returns how many were set, 0 when
// none matched. In the bloom chain "u_dir" matches all six blur passes and returns 6.
extern "C" int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float *values) {
    if (!chain || !name) return 0;
    // Held to 0..4, the size of the value array the parser fills.
    const int n = count < 0 ? 0 : (count > 4 ? 4 : count);
    int changed = 0;
    for (int i = 0; i < chain->pass_count; ++i) {
        PfxPass &p = chain->passes[i];
        for (int k = 0; k < p.uniform_count; ++k) {
            PfxUniform &u = p.uniforms[k];
            if (std::strcmp(u.name, name) != 0) continue;
            // With null values only the count changes. Components from n on keep their old
            // numbers.
            u.count = n;
            if (values)
                for (int j = 0; j < n; ++j) u.v[j] = values[j];
            ++changed;
        }
    }
    return changed;
}
