// The built-in presets' shaders compile and link on a real driver, each
// behind the declarations every pass is given: the coordinate, the output,
// the common uniforms, one sampler per input of its pass and the declared
// uniforms the body leaves out.
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_fixture.h"
#include "gl/gl_postfx.h"
#include "postfx/pfx_chain.h"

namespace {

// The program, or 0 with the driver's log.
GLuint link(const std::string &fs_src, std::string *log) {
    using namespace glr;
    const char *srcs[2] = {pfx_pass_vs(), fs_src.c_str()};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint prog = p_glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        const GLuint sh = p_glCreateShader(kinds[i]);
        p_glShaderSource(sh, 1, &srcs[i], nullptr);
        p_glCompileShader(sh);
        GLint ok = 0;
        p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char text[2048] = "";
            p_glGetShaderInfoLog(sh, sizeof text, nullptr, text);
            *log += text;
        }
        p_glAttachShader(prog, sh);
        p_glDeleteShader(sh);
    }
    p_glLinkProgram(prog);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char text[2048] = "";
    p_glGetProgramInfoLog(prog, sizeof text, nullptr, text);
    *log += text;
    p_glDeleteProgram(prog);
    return 0;
}

using PfxShaders = GlTest;

TEST_F(PfxShaders, EveryBuiltInPassLinks) {
    ASSERT_TRUE(start(1));
    for (const char *preset : {"bloom", "fxaa", "fxaa_hq"}) {
        PfxChain chain{};
        char msg[256];
        ASSERT_EQ(pfx_chain_builtin(preset, &chain, msg, sizeof msg), 1) << msg;
        for (int i = 0; i < chain.pass_count; ++i) {
            const std::string fs = pfx_pass_fragment_source(chain.passes[i]);
            std::string log;
            const GLuint prog = link(fs, &log);
            EXPECT_NE(prog, 0u) << preset << " pass " << chain.passes[i].name << ": " << log;
            if (prog) glr::p_glDeleteProgram(prog);
        }
        pfx_chain_free(&chain);
    }
}

} // namespace
