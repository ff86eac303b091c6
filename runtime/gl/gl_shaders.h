/* The GLSL 330 sources of the OpenGL backend's programs. Positions come in
 * as native VRAM pixels; u_shift moves them by half a pixel of the target
 * (less 1/64) so that GL's pixel-centre sampling lands on the PS1's
 * integer grid and interpolated values equal the PS1's stepping. */
#ifndef PSX_GL_SHADERS_H
#define PSX_GL_SHADERS_H

namespace glr {

/* The native-wide backdrop stretch and the depth of a vertex with GTE
 * screen Z sz (the nearer, the smaller), shared by both draw programs. */
#define QV_GLSL_PLACE                                                                                                  \
    "uniform float u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter, u_zbias;\n"                                          \
    "float stretch_x(float x) {\n"                                                                                     \
    "  if (u_xscale >= 0.0) return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                          \
    "  float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;\n"                                  \
    "  if (x < l) return l + (x - l) * s;\n"                                                                           \
    "  if (x > r) return r + (x - r) * s;\n"                                                                           \
    "  return x;\n"                                                                                                    \
    "}\n"                                                                                                              \
    "vec2 ndc_of(vec2 p) {\n"                                                                                          \
    "  return vec2((stretch_x(p.x) + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0);\n"             \
    "}\n"                                                                                                              \
    "float depth_of(float sz) {\n"                                                                                     \
    "  float z = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"                                     \
    "  return 1.0 - 512.0 / (z + 256.0);\n"                                                                            \
    "}\n"

inline const char *kGeoVs = "#version 330\n"
                            "layout(location = 0) in vec2 a_pos;\n"
                            "layout(location = 1) in vec4 a_col;\n"
                            "noperspective out vec3 v_col;\n"
                            "smooth out vec3 v_col_p;\n"
                            "flat out float v_mask;\n"
                            "flat out float v_dither;\n"
                            "flat out float v_cp;\n"
                            "out float v_bloom;\n" QV_GLSL_PLACE
                            "void main() {\n"
                            "  float a = a_col.a, mask = 0.0, sz = 0.0, cp = 0.0, dither = 0.0;\n"
                            "  bool clear = false;\n"
                            "  if (a >= 0.0) {\n"
                            "    float code = floor(a / 2.0);\n"
                            "    mask = a - 2.0 * code;\n"
                            "    if (code >= 131072.0) { dither = 1.0; code -= 131072.0; }\n"
                            "    if (code >= 65536.0) { cp = 1.0; code -= 65536.0; }\n"
                            "    sz = code;\n"
                            "  } else if (a < -1.5) {\n"
                            "    uint bits = floatBitsToUint(-a);\n"
                            "    mask = float(bits & 1u);\n"
                            "    cp = float((bits >> 1) & 1u);\n"
                            "    dither = float((bits >> 2) & 1u);\n"
                            "    sz = uintBitsToFloat(bits & ~7u) - 2.0;\n"
                            "  } else {\n"
                            "    clear = true;\n"
                            "  }\n"
                            "  vec2 ndc = ndc_of(a_pos);\n"
                            "  float zn = clear ? 1.0 : 0.0, w = 1.0;\n"
                            "  if (!clear && sz > 0.5) {\n"
                            "    zn = depth_of(sz);\n"
                            "    if (cp > 0.5) w = sz / 1024.0;\n"
                            "  }\n"
                            "  gl_Position = vec4(ndc * w, zn * w, w);\n"
                            "  v_col = a_col.rgb;\n"
                            "  v_col_p = a_col.rgb;\n"
                            "  v_mask = mask;\n"
                            "  v_dither = dither;\n"
                            "  v_cp = cp;\n"
                            "  v_bloom = (!clear && sz > 0.5) ? 1.0 : 0.0;\n"
                            "}\n";

inline const char *kGeoFs = "#version 330\n"
                            "noperspective in vec3 v_col;\n"
                            "smooth in vec3 v_col_p;\n"
                            "flat in float v_mask;\n"
                            "flat in float v_dither;\n"
                            "flat in float v_cp;\n"
                            "in float v_bloom;\n"
                            "uniform int u_dither, u_accurate;\n"
                            "out vec4 frag;\n"
                            "void main() {\n"
                            "  vec3 c = v_cp > 0.5 ? v_col_p : v_col;\n"
                            "  frag = vec4(c, v_mask);\n"
                            "}\n";

inline const char *kTexVs = "#version 330\n"
                            "layout(location = 0) in vec2 a_pos;\n"
                            "layout(location = 1) in vec2 a_uv;\n"
                            "layout(location = 2) in vec4 a_col;\n"
                            "layout(location = 3) in vec2 a_tpage;\n"
                            "layout(location = 4) in vec2 a_clut;\n"
                            "layout(location = 5) in float a_depth;\n"
                            "layout(location = 6) in float a_raw;\n"
                            "layout(location = 7) in vec4 a_limits;\n"
                            "layout(location = 8) in float a_semi;\n"
                            "layout(location = 9) in float a_q;\n"
                            "layout(location = 10) in float a_twin;\n"
                            "layout(location = 11) in vec4 a_hd_source;\n"
                            "layout(location = 12) in float a_hd_mode;\n"
                            "layout(location = 13) in float a_filter;\n"
                            "noperspective out vec2 v_uv;\n"
                            "smooth out vec2 v_uv_p;\n"
                            "noperspective out vec3 v_col;\n"
                            "flat out ivec2 v_tpage;\n"
                            "flat out ivec2 v_clut;\n"
                            "flat out int v_raw;\n"
                            "flat out ivec4 v_limits;\n"
                            "flat out int v_semi;\n"
                            "flat out int v_twin;\n"
                            "flat out int v_persp;\n" QV_GLSL_PLACE
                            "void main() {\n"
                            "  float sz = 0.0, cp = 0.0, a = a_col.a;\n"
                            "  if (a < 0.0) {\n"
                            "    float code = -a;\n"
                            "    if (code >= 65536.0) { cp = 1.0; code -= 65536.0; }\n"
                            "    sz = code;\n"
                            "  } else if (a > 1.5) {\n"
                            "    uint bits = floatBitsToUint(a);\n"
                            "    cp = float((bits >> 1) & 1u);\n"
                            "    sz = uintBitsToFloat(bits & ~7u) - 2.0;\n"
                            "  }\n"
                            "  vec2 ndc = ndc_of(a_pos);\n"
                            "  float zn = 0.0, w = 1.0;\n"
                            "  if (sz > 0.5) {\n"
                            "    zn = depth_of(sz);\n"
                            "    if (cp > 0.5 && !(a_q > 0.0)) w = sz / 1024.0;\n"
                            "  }\n"
                            "  if (a_q > 0.0) w = 1.0 / a_q;\n"
                            "  gl_Position = vec4(ndc * w, zn * w, w);\n"
                            "  v_uv = a_uv;\n"
                            "  v_uv_p = a_uv;\n"
                            "  v_col = a_col.rgb;\n"
                            "  v_tpage = ivec2(a_tpage + 0.5);\n"
                            "  v_clut = ivec2(a_clut + 0.5);\n"
                            "  v_raw = int(a_raw + 0.5);\n"
                            "  v_limits = ivec4(floor(a_limits + 0.5));\n"
                            "  v_semi = int(a_semi + 0.5);\n"
                            "  v_twin = int(a_twin + 0.5);\n"
                            "  v_persp = a_q > 0.0 ? 1 : 0;\n"
                            "}\n";

/* The sampling and blending stages of the textured program arrive with
 * the primitives; the program already has its dual-source outputs. */
inline const char *kTexFs = "#version 330\n"
                            "noperspective in vec2 v_uv;\n"
                            "smooth in vec2 v_uv_p;\n"
                            "noperspective in vec3 v_col;\n"
                            "flat in ivec2 v_tpage;\n"
                            "flat in ivec2 v_clut;\n"
                            "flat in int v_raw;\n"
                            "flat in ivec4 v_limits;\n"
                            "flat in int v_semi;\n"
                            "flat in int v_twin;\n"
                            "flat in int v_persp;\n"
                            "uniform usampler2D u_vram;\n"
                            "uniform usampler2D u_palette;\n"
                            "uniform int u_maskset;\n"
                            "out vec4 frag;\n"
                            "out vec4 blend_factor;\n"
                            "void main() {\n"
                            "  vec2 uv = v_persp != 0 ? v_uv_p : v_uv;\n"
                            "  uint t = texelFetch(u_vram, v_tpage + ivec2(uv), 0).r;\n"
                            "  if (t == 0u) discard;\n"
                            "  vec3 c = vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) * (8.0 / 255.0);\n"
                            "  frag = vec4(c, ((t & 0x8000u) != 0u || u_maskset != 0) ? 1.0 : 0.0);\n"
                            "  blend_factor = vec4(1.0);\n"
                            "}\n";

inline const char *kBlitVs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "uniform float u_shift;\n"
                             "void main() {\n"
                             "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
                             "}\n";

inline const char *kBlitHiVs = "#version 330\n"
                               "layout(location = 0) in vec2 a_pos;\n"
                               "uniform float u_shift, u_xoff, u_xhalf;\n"
                               "void main() {\n"
                               "  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
                               "}\n";

/* Pass 1 keeps only texels with STP 0, pass 2 only those with STP 1, so
 * that each pass can write its own stencil reference. */
inline const char *kBlitFs = "#version 330\n"
                             "uniform sampler2D u_src;\n"
                             "uniform int u_stp_pass, u_maskset, u_src_div;\n"
                             "uniform ivec2 u_src_off;\n"
                             "out vec4 frag;\n"
                             "void main() {\n"
                             "  ivec2 p = ivec2(floor(gl_FragCoord.xy / float(u_src_div))) + u_src_off;\n"
                             "  vec4 t = texelFetch(u_src, p, 0);\n"
                             "  bool stp = t.a >= 0.5;\n"
                             "  if (u_stp_pass == 1 && stp) discard;\n"
                             "  if (u_stp_pass == 2 && !stp) discard;\n"
                             "  frag = vec4(t.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
                             "}\n";

inline const char *kFullscreenVs = "#version 330\n"
                                   "void main() {\n"
                                   "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                   "  gl_Position = vec4(p, 0.0, 1.0);\n"
                                   "}\n";

/* The top-left sample of each S x S block, no averaging: a pack is exact
 * for anything drawn on whole native pixels. */
inline const char *kPackFs = "#version 330\n"
                             "uniform sampler2D u_hr;\n"
                             "uniform int u_scale;\n"
                             "out uint word;\n"
                             "void main() {\n"
                             "  vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);\n"
                             "  uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;\n"
                             "  word = q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);\n"
                             "}\n";

inline const char *kStencilFs = "#version 330\n"
                                "uniform sampler2D u_src;\n"
                                "uniform ivec2 u_off;\n"
                                "out vec4 frag;\n"
                                "void main() {\n"
                                "  if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;\n"
                                "  frag = vec4(0.0);\n"
                                "}\n";

/* Presentation: a full-screen triangle whose texture coordinate spans the
 * rectangle (x0, y0)-(x1, y1), v running from y1 at the bottom to y0 at
 * the top. */
inline const char *kPresentVs = "#version 330\n"
                                "uniform vec4 u_uv_rect;\n"
                                "out vec2 v_uv;\n"
                                "out float v_row;\n"
                                "void main() {\n"
                                "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                "  vec2 t = p * 0.5 + 0.5;\n"
                                "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, t.x), mix(u_uv_rect.w, u_uv_rect.y, t.y));\n"
                                "  v_row = 1.0 - t.y;\n"
                                "  gl_Position = vec4(p, 0.0, 1.0);\n"
                                "}\n";

#define QV_GLSL_FINISH                                                                                                 \
    "uniform int u_scanline;\n"                                                                                        \
    "uniform float u_scanline_strength, u_scanline_lines, u_scanline_scale, u_gamma;\n"                                \
    "vec3 finish(vec3 rgb, float row) {\n"                                                                             \
    "  float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                                                        \
    "  if (u_scanline != 0 && gate > 0.0)\n"                                                                           \
    "    rgb *= 1.0 - u_scanline_strength * gate * (1.0 - sin(3.14159265 * fract(row * u_scanline_lines)));\n"         \
    "  if (u_gamma > 0.0 && u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"                   \
    "  return rgb;\n"                                                                                                  \
    "}\n"

inline const char *kPresentFs =
    "#version 330\n"
    "in vec2 v_uv;\n"
    "in float v_row;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform float u_sharp_scale;\n"
    "uniform int u_sharp, u_chroma;\n"
    "out vec4 frag;\n" QV_GLSL_FINISH
    "vec2 keep_in(vec2 uv) { return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw)); }\n"
    "vec3 sharp_bilinear(vec2 uv) {\n"
    "  float sc = max(u_sharp_scale, 1.0), r = 0.5 - 0.5 / sc;\n"
    "  vec2 px = uv * u_tex_size, fl = floor(px), d = px - fl - 0.5;\n"
    "  vec2 f = (d - clamp(d, -r, r)) * sc + 0.5;\n"
    "  return texture(u_tex, keep_in((fl + f) / u_tex_size)).rgb;\n"
    "}\n"
    "vec3 catmull_rom(vec2 uv) {\n"
    "  vec2 pos = uv * u_tex_size, t1 = floor(pos - 0.5) + 0.5, f = pos - t1;\n"
    "  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));\n"
    "  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n"
    "  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));\n"
    "  vec2 w3 = f * f * (-0.5 + 0.5 * f);\n"
    "  vec2 w12 = w1 + w2;\n"
    "  vec2 p0 = (t1 - 1.0) / u_tex_size, p3 = (t1 + 2.0) / u_tex_size, p12 = (t1 + w2 / w12) / u_tex_size;\n"
    "  vec3 c = vec3(0.0);\n"
    "  c += texture(u_tex, vec2(p0.x, p0.y)).rgb * w0.x * w0.y;\n"
    "  c += texture(u_tex, vec2(p12.x, p0.y)).rgb * w12.x * w0.y;\n"
    "  c += texture(u_tex, vec2(p3.x, p0.y)).rgb * w3.x * w0.y;\n"
    "  c += texture(u_tex, vec2(p0.x, p12.y)).rgb * w0.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p12.x, p12.y)).rgb * w12.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p3.x, p12.y)).rgb * w3.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p0.x, p3.y)).rgb * w0.x * w3.y;\n"
    "  c += texture(u_tex, vec2(p12.x, p3.y)).rgb * w12.x * w3.y;\n"
    "  c += texture(u_tex, vec2(p3.x, p3.y)).rgb * w3.x * w3.y;\n"
    "  return c;\n"
    "}\n"
    "vec3 area_resolve(vec2 uv) {\n"
    "  float fp = 1.0 / max(u_sharp_scale, 1e-6);\n"
    "  int n = int(clamp(ceil(fp / 2.0), 1.0, 8.0));\n"
    "  vec3 c = vec3(0.0);\n"
    "  for (int j = 0; j < n; j++)\n"
    "    for (int i = 0; i < n; i++) {\n"
    "      vec2 o = (vec2(float(i), float(j)) + 0.5) / float(n) - 0.5;\n"
    "      c += texture(u_tex, keep_in(uv + o * fp / u_tex_size)).rgb;\n"
    "    }\n"
    "  return c / float(n * n);\n"
    "}\n"
    "vec3 sample_at(vec2 uv) {\n"
    "  if (u_sharp == 1) return sharp_bilinear(uv);\n"
    "  if (u_sharp == 2) return catmull_rom(uv);\n"
    "  if (u_sharp == 3) return area_resolve(uv);\n"
    "  return texture(u_tex, uv).rgb;\n"
    "}\n"
    "vec2 cbcr(vec3 c) {\n"
    "  return vec2(dot(c, vec3(-0.168736, -0.331264, 0.5)), dot(c, vec3(0.5, -0.418688, -0.081312)));\n"
    "}\n"
    "void main() {\n"
    "  vec3 c = sample_at(v_uv);\n"
    "  if (u_chroma != 0) {\n"
    "    float y = dot(c, vec3(0.299, 0.587, 0.114));\n"
    "    vec2 ch = vec2(0.0);\n"
    "    for (int j = -1; j <= 1; j++)\n"
    "      for (int i = -1; i <= 1; i++)\n"
    "        ch += cbcr(texture(u_tex, v_uv + vec2(float(i), float(j)) / u_tex_size).rgb) *\n"
    "              float((2 - abs(i)) * (2 - abs(j)));\n"
    "    ch /= 16.0;\n"
    "    c = vec3(y + 1.402 * ch.y, y - 0.344136 * ch.x - 0.714136 * ch.y, y + 1.772 * ch.x);\n"
    "  }\n"
    "  frag = vec4(finish(c, v_row), 1.0);\n"
    "}\n";

/* Strongly changing pixels snap to the nearer frame in blend mode 1, so
 * motion does not ghost. */
inline const char *kInterpFs = "#version 330\n"
                               "in vec2 v_uv;\n"
                               "in float v_row;\n"
                               "uniform sampler2D u_prev, u_curr;\n"
                               "uniform float u_alpha;\n"
                               "uniform int u_blend_mode;\n"
                               "out vec4 frag;\n" QV_GLSL_FINISH
                               "void main() {\n"
                               "  vec3 p = texture(u_prev, v_uv).rgb, q = texture(u_curr, v_uv).rgb;\n"
                               "  float a = u_alpha;\n"
                               "  if (u_blend_mode == 1) {\n"
                               "    vec3 d = abs(q - p);\n"
                               "    float change = max(d.r, max(d.g, d.b));\n"
                               "    a = mix(step(0.5, u_alpha), u_alpha, 1.0 - smoothstep(0.08, 0.20, change));\n"
                               "  }\n"
                               "  frag = vec4(finish(mix(p, q, a), v_row), 1.0);\n"
                               "}\n";

} // namespace glr

#endif
