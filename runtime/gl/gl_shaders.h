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

/* The 4 x 4 ordered dither of the PS1, applied to an 8-bit channel value
 * before it is cut to 5 bits; p is the cell (the native VRAM position, or
 * the output pixel in dither mode 2). */
#define QV_GLSL_DITHER                                                                                                 \
    "const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"                                \
    "                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n"                               \
    "uniform int u_dither, u_accurate, u_out_scale;\n"                                                                 \
    "ivec2 dither_cell() {\n"                                                                                          \
    "  ivec2 p = u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(gl_FragCoord.xy / float(max(u_out_scale, 1))));\n" \
    "  return p & 3;\n"                                                                                                \
    "}\n"                                                                                                              \
    "vec3 dither8(vec3 c8) {\n"                                                                                        \
    "  ivec2 p = dither_cell();\n"                                                                                     \
    "  return clamp(floor((c8 + kDither[p.y * 4 + p.x]) / 8.0), 0.0, 31.0);\n"                                         \
    "}\n"                                                                                                              \
    "vec3 out_basis(vec3 k) { return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0; }\n"

// The alpha of a_col packs depth and flags in one of three forms. Zero or more is mask + 2 * code,
// code being a whole sz plus 65536 for cp and 131072 for dither: 133073 gives mask 1, code 66536,
// so cp 1 and sz 1000. Below -1.5, the negated float holds sz + 2, its low three mantissa bits
// replaced by the flags; the added 2 keeps it clear of the values between, which mean a clear at
// the far plane. Multiplying ndc and zn by w leaves position and depth unchanged after the divide,
// so w affects only the smooth varyings.
inline const char *kGeoVs = "#version 330\n"
                            "layout(location = 0) in vec2 a_pos;\n"
                            "layout(location = 1) in vec4 a_col;\n"
                            "noperspective out vec3 v_col;\n"
                            "smooth out vec3 v_col_p;\n"
                            "flat out float v_mask;\n"
                            "flat out float v_dither;\n"
                            "flat out float v_cp;\n"
                            "out float v_b3d;\n" QV_GLSL_PLACE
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
                            "  v_b3d = (!clear && sz > 0.5) ? 1.0 : 0.0;\n"
                            "}\n";

/* Colours arrive as 5-bit channels times 8/255; the 8-bit value of the
 * PS1 is what dithering works on. A bloom pass writes only the stencil. */
inline const char *kGeoFs = "#version 330\n"
                            "noperspective in vec3 v_col;\n"
                            "smooth in vec3 v_col_p;\n"
                            "flat in float v_mask;\n"
                            "flat in float v_dither;\n"
                            "flat in float v_cp;\n"
                            "in float v_b3d;\n"
                            "uniform int u_bcls, u_badd;\n"
                            "out vec4 frag;\n" QV_GLSL_DITHER
                            "void main() {\n"
                            "  if (u_bcls != 0) {\n"
                            "    if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;\n"
                            "    frag = vec4(0.0);\n"
                            "    return;\n"
                            "  }\n"
                            "  vec3 c = v_cp > 0.5 ? v_col_p : v_col;\n"
                            "  vec3 k = c * (255.0 / 8.0);\n"
                            "  if (u_dither != 0 && v_dither > 0.5) k = dither8(floor(c * 255.0 + 0.5));\n"
                            "  frag = vec4(out_basis(k), v_mask);\n"
                            "}\n";

// Here the alpha of a_col carries no mask or dither bit: -66536 gives cp 1 and sz 1000, a value
// above 1.5 holds sz + 2 with cp in bit 1, and 0 to 1.5 means no depth. Dither comes from a_semi
// instead, so 12 yields v_semi 4 and v_dith 1. A positive a_q overrides the w from sz and sets
// v_persp. Attributes are floats, hence the + 0.5 before int(); a_limits also needs floor, because
// int() truncates towards zero and would turn -3 into -2. The flat outputs come from one provoking
// vertex, so a primitive's vertices must agree on them.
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
                            "smooth out vec3 v_col_p;\n"
                            "flat out ivec2 v_tpage;\n"
                            "flat out ivec2 v_clut;\n"
                            "flat out int v_depth;\n"
                            "flat out int v_raw;\n"
                            "flat out ivec4 v_limits;\n"
                            "flat out int v_semi;\n"
                            "flat out int v_dith;\n"
                            "flat out int v_twin;\n"
                            "flat out int v_persp;\n"
                            "flat out int v_cp;\n"
                            "flat out vec4 v_hd_source;\n"
                            "flat out int v_hd_mode;\n"
                            "flat out int v_filter;\n"
                            "flat out float v_b3d;\n" QV_GLSL_PLACE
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
                            "  v_col_p = a_col.rgb;\n"
                            "  v_tpage = ivec2(a_tpage + 0.5);\n"
                            "  v_clut = ivec2(a_clut + 0.5);\n"
                            "  v_depth = int(a_depth + 0.5);\n"
                            "  v_raw = int(a_raw + 0.5);\n"
                            "  v_limits = ivec4(floor(a_limits + 0.5));\n"
                            "  int semi = int(a_semi + 0.5);\n"
                            "  v_semi = semi & 7;\n"
                            "  v_dith = semi >> 3;\n"
                            "  v_twin = int(a_twin + 0.5);\n"
                            "  v_persp = a_q > 0.0 ? 1 : 0;\n"
                            "  v_cp = cp > 0.5 ? 1 : 0;\n"
                            "  v_hd_source = a_hd_source;\n"
                            "  v_hd_mode = int(a_hd_mode + 0.5);\n"
                            "  v_filter = int(a_filter + 0.5);\n"
                            "  v_b3d = sz > 0.5 ? 1.0 : 0.0;\n"
                            "}\n";

/* The textured fragment stage: the texel through texture page, CLUT and
 * texture window (or the primitive's UV bounds), one of four sampling
 * modes or an HD replacement, modulation, dither and the mask bit. Colours
 * are carried as 5-bit channel values (0..31, fractional once filtered)
 * and turned into the surface basis at the end. */
inline const char *kTexFs = R"GLSL(#version 330
noperspective in vec2 v_uv;
smooth in vec2 v_uv_p;
noperspective in vec3 v_col;
smooth in vec3 v_col_p;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_dith;
flat in int v_twin;
flat in int v_persp;
flat in int v_cp;
flat in vec4 v_hd_source;
flat in int v_hd_mode;
flat in int v_filter;
flat in float v_b3d;
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass, u_semimode, u_maskset, u_aniso, u_bcls;
uniform float u_shift;
out vec4 frag;
out vec4 blend_factor;
)GLSL" QV_GLSL_DITHER R"GLSL(
// A VRAM word of the bound texture (the 1x copy or a bank), 0 outside it.
uint word_at(usampler2D s, ivec2 p) {
  p = ivec2(p.x & 1023, p.y & 511);
  ivec2 size = textureSize(s, 0);
  if (p.x >= size.x || p.y >= size.y) return 0u;
  return texelFetch(s, p, 0).r;
}
bool window_on() { return (v_twin & 1023) != 0; }
ivec2 window_uv(ivec2 t) {
  int u = t.x & 255, v = t.y & 255;
  if (window_on()) {
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    u = (u & ~(mx * 8)) | ((ox & mx) * 8);
    v = (v & ~(my * 8)) | ((oy & my) * 8);
  } else {
    u = clamp(u, v_limits.x, v_limits.z);
    v = clamp(v, v_limits.y, v_limits.w);
  }
  return ivec2(u, v);
}
uint fetch_texel(ivec2 t) {
  ivec2 uv = window_uv(t);
  if (v_depth == 0) {
    uint w = word_at(u_vram, v_tpage + ivec2(uv.x >> 2, uv.y));
    return word_at(u_palette, v_clut + ivec2(int((w >> uint((uv.x & 3) * 4)) & 15u), 0));
  }
  if (v_depth == 1) {
    uint w = word_at(u_vram, v_tpage + ivec2(uv.x >> 1, uv.y));
    return word_at(u_palette, v_clut + ivec2(int((w >> uint((uv.x & 1) * 8)) & 255u), 0));
  }
  return word_at(u_vram, v_tpage + uv);
}
// Clamped to the bounds before the wrap, so a footprint left of u = 0
// cannot pick up u = 255.
uint fetch_stable(ivec2 t) {
  if (!window_on()) t = clamp(t, v_limits.xy, v_limits.zw);
  return fetch_texel(t);
}
vec3 k_of(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }
bool stp_of(uint t) { return (t & 0x8000u) != 0u; }

// One bilinear sample that counts only opaque texels with the given STP.
vec4 stable_bilinear(vec2 p, bool stp, out float wsum) {
  vec2 f = p - floor(p) - 0.5;
  ivec2 b = ivec2(floor(p)), s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
  vec2 a = abs(f);
  vec3 acc = vec3(0.0);
  wsum = 0.0;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) {
      uint t = fetch_stable(b + ivec2(i * s.x, j * s.y));
      float w = (i == 0 ? 1.0 - a.x : a.x) * (j == 0 ? 1.0 - a.y : a.y);
      if (t == 0u || stp_of(t) != stp) w = 0.0;
      acc += k_of(t) * w;
      wsum += w;
    }
  return vec4(acc, 0.0);
}

float yuv_dist(vec3 a, vec3 b, bool ta, bool tb) {
  vec3 d = (a - b) / 31.0;
  float y = dot(d, vec3(0.299, 0.587, 0.114));
  float u = dot(d, vec3(-0.169, -0.331, 0.5));
  float v = dot(d, vec3(0.5, -0.419, -0.081));
  return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((ta != tb) ? 64.0 : 0.0);
}
uint tap(ivec2 b, ivec2 s, int x, int y) { return fetch_stable(b + ivec2(x * s.x, y * s.y)); }
float dt(uint a, uint b) { return yuv_dist(k_of(a), k_of(b), a == 0u, b == 0u); }

// The HD image's nearest texel for a native UV.
vec4 hd_texel(vec2 uv) {
  ivec2 t = ivec2(floor(uv)) & 255;
  vec2 fr = fract(uv);
  if (window_on()) {
    t = window_uv(t);
  } else {
    ivec2 c = clamp(t, v_limits.xy, v_limits.zw);
    if (c.x > t.x) fr.x = 0.0; else if (c.x < t.x) fr.x = 0.999;
    if (c.y > t.y) fr.y = 0.0; else if (c.y < t.y) fr.y = 0.999;
    t = c;
  }
  vec2 size = vec2(textureSize(u_hd_texture, 0));
  vec2 st = (vec2(t) + fr - v_hd_source.xy) / max(v_hd_source.zw, vec2(1.0)) * size;
  return texelFetch(u_hd_texture, clamp(ivec2(st), ivec2(0), ivec2(size) - 1), 0);
}
vec4 hd_texel_filtered(vec2 uv, vec2 dx, vec2 dy) {
  if (window_on() || uv.x < 0.0 || uv.y < 0.0 || uv.x > 256.0 || uv.y > 256.0) return hd_texel(uv);
  vec2 size = vec2(textureSize(u_hd_texture, 0)), ext = max(v_hd_source.zw, vec2(1.0));
  vec2 lo = (vec2(v_limits.xy) - v_hd_source.xy) / ext + 0.5 / size;
  vec2 hi = (vec2(v_limits.zw) + 1.0 - v_hd_source.xy) / ext - 0.5 / size;
  vec2 st = clamp((uv - v_hd_source.xy) / ext, lo, hi);
  return textureGrad(u_hd_texture, st, dx / ext, dy / ext);
}

void main() {
  int fmode = v_filter & 15;
  vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
  vec2 dx = dFdx(uv), dy = dFdy(uv);
  vec3 k;
  bool stp;
  bool exact = false;
  if (v_hd_mode == 5) {
    vec2 hs = vec2(textureSize(u_hd_texture, 0)) / max(v_hd_source.zw, vec2(1.0));
    float m = max(max(abs(dx.x) * hs.x + abs(dy.x) * hs.x, abs(dx.y) * hs.y + abs(dy.y) * hs.y), 1.0);
    int n = int(clamp(ceil(m), 1.0, 4.0)), opaque = 0;
    vec3 acc = vec3(0.0);
    stp = false;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        vec2 at = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
        vec4 h = hd_texel(at);
        if (h.a == 0.0) continue;
        uint t = word_at(u_palette, v_clut + ivec2(int(h.r * 255.0 + 0.5), 0));
        if (t == 0u) continue;
        if (opaque == 0) stp = stp_of(t);
        acc += k_of(t);
        opaque++;
      }
    if (opaque * 2 < n * n) discard;
    k = acc / float(opaque);
  } else if (v_hd_mode != 0) {
    vec4 h = fmode != 0 ? hd_texel_filtered(uv, dx, dy) : hd_texel(uv);
    k = h.rgb * 31.0;
    stp = false;
    if (v_hd_mode == 1) {
      uint t = fetch_texel(ivec2(floor(uv)));
      if (h.a == 0.0 || t == 0u) discard;
      stp = stp_of(t);
    } else if (v_hd_mode == 2) {
      if (h.a < 128.0 / 255.0) discard;
    } else if (v_hd_mode == 4) {
      if (h.a == 0.0) discard;
      stp = h.a < 1.0;
    } else {
      stp = h.a <= 242.0 / 255.0;
      if (h == vec4(0.0) || (!stp && h.rgb == vec3(0.0))) discard;
    }
  } else if (fmode == 0) {
    uint t = fetch_texel(ivec2(floor(uv)));
    if (t == 0u) discard;
    k = k_of(t);
    stp = stp_of(t);
    exact = true;
  } else if (fmode == 1) {
    vec2 p = uv + u_shift;
    ivec2 b = ivec2(floor(p));
    uint t0 = fetch_texel(b);
    if (t0 == 0u) discard;
    vec2 f = p - floor(p) - 0.5;
    ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    vec2 a = abs(f);
    vec3 acc = vec3(0.0);
    float wsum = 0.0, wstp = 0.0;
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++) {
        uint t = (i == 0 && j == 0) ? t0 : fetch_texel(b + ivec2(i * s.x, j * s.y));
        float w = (i == 0 ? 1.0 - a.x : a.x) * (j == 0 ? 1.0 - a.y : a.y);
        if (t == 0u) w = 0.0;
        acc += k_of(t) * w;
        wsum += w;
        wstp += stp_of(t) ? w : 0.0;
      }
    k = acc / wsum;
    stp = wstp / wsum >= 0.5;
  } else if (fmode == 2) {
    vec2 p = uv + u_shift;
    uint t0 = fetch_stable(ivec2(floor(p)));
    if (t0 == 0u) discard;
    stp = stp_of(t0);
    vec2 ddx = dx, ddy = dy;
    if (length(ddx) > 8.0) ddx *= 8.0 / length(ddx);
    if (length(ddy) > 8.0) ddy *= 8.0 / length(ddy);
    int nx = int(clamp(ceil(length(ddx)), 1.0, 4.0)), ny = int(clamp(ceil(length(ddy)), 1.0, 4.0));
    vec3 acc = vec3(0.0);
    float wsum = 0.0;
    for (int j = 0; j < ny; j++)
      for (int i = 0; i < nx; i++) {
        vec2 at = p + ddx * ((float(i) + 0.5) / float(nx) - 0.5) + ddy * ((float(j) + 0.5) / float(ny) - 0.5);
        float w;
        vec4 c = stable_bilinear(at, stp, w);
        acc += c.rgb;
        wsum += w;
      }
    k = wsum <= 0.00001 ? k_of(t0) : acc / wsum;
  } else {
    ivec2 b = ivec2(floor(uv));
    uint e = fetch_stable(b);
    if (e == 0u) discard;
    stp = stp_of(e);
    k = k_of(e);
    vec2 fw = abs(dx) + abs(dy);
    if (fw.x < 0.5 && fw.y < 0.5) {
      vec2 fr = fract(uv);
      ivec2 s = ivec2(fr.x < 0.5 ? -1 : 1, fr.y < 0.5 ? -1 : 1);
      uint F = tap(b, s, 1, 0), H = tap(b, s, 0, 1), I = tap(b, s, 1, 1), B = tap(b, s, 0, -1);
      uint C = tap(b, s, 1, -1), D = tap(b, s, -1, 0), G = tap(b, s, -1, 1), F4 = tap(b, s, 2, 0);
      uint I4 = tap(b, s, 2, 1), H5 = tap(b, s, 0, 2), I5 = tap(b, s, 1, 2);
      if (e != F && e != H) {
        float we = dt(e, C) + dt(e, G) + dt(I, H5) + dt(I, F4) + 4.0 * dt(H, F);
        float wi = dt(H, D) + dt(H, I5) + dt(F, I4) + dt(F, B) + 4.0 * dt(e, I);
        if (we < wi) {
          uint px = dt(e, F) <= dt(e, H) ? F : H;
          if (px != 0u) {
            vec2 l = abs(fr - 0.5) + 0.5;
            float t = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
            k = mix(k_of(e), k_of(px), t);
          }
        }
      }
    }
  }
  if ((v_filter & 16) != 0 && v_hd_mode == 0) {
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
    if (major > 1.0) {
      int n = int(clamp(ceil(major / minor), 1.0, float(max(u_aniso, 1))));
      float box = max(minor, major / float(n));
      int kk = int(clamp(ceil(box), 1.0, 8.0));
      while (kk > 1 && n * kk * kk > 64) kk--;
      vec2 axis = lx >= ly ? dx : dy;
      vec3 acc = vec3(0.0);
      int count = 0;
      vec2 p = uv + u_shift;
      for (int t = 0; t < n; t++) {
        vec2 c = p + axis * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < kk; j++)
          for (int i = 0; i < kk; i++) {
            vec2 at = c + (vec2(float(i), float(j)) + 0.5 - float(kk) * 0.5) * (box / float(kk));
            uint s = fetch_stable(ivec2(floor(at)));
            if (s == 0u || stp_of(s) != stp) continue;
            acc += k_of(s);
            count++;
          }
      }
      if (count > 0) {
        k = acc / float(count);
        exact = false;
      }
    }
  }
  if (u_bcls != 0) {
    if (u_bcls == 1 && !(v_b3d > 0.5 || (stp && (v_semi == 2 || v_semi == 4)))) discard;
    if (u_bcls == 2 && stp && v_semi != 0) discard;
    frag = vec4(0.0);
    blend_factor = vec4(0.0);
    return;
  }
  if (u_semipass == 1 && stp) discard;
  if (u_semipass == 2 && !stp) discard;
  // Modulation: the texel's 5-bit channel times the colour's top five
  // bits, over 16, as the software rasteriser does for native texels.
  vec3 kf = k;
  if (v_raw == 0) {
    vec3 col = v_cp != 0 ? v_col_p : v_col;
    if (exact)
      kf = k * floor(floor(col * 255.0 + 0.5) / 8.0) / 16.0;
    else
      kf = k * col * 2.0;
  }
  if (u_dither != 0 && v_dith != 0)
    k = dither8(floor(kf * 8.0));
  else
    k = exact ? min(floor(kf), 31.0) : min(kf, 31.0);
  float factor = 0.0, scale = 1.0;
  if (u_semimode == 4 && stp && v_semi != 0) {
    factor = v_semi == 1 ? 0.5 : 1.0;
    scale = v_semi == 1 ? 0.5 : v_semi == 4 ? 0.25 : 1.0;
  }
  frag = vec4(out_basis(k) * scale, (stp || u_maskset != 0) ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
)GLSL";

// Maps the fixed 1024 x 512 VRAM area onto clip space: with u_shift 0, x = 256 becomes 256 / 512 -
// 1 = -0.5 and y = 128 becomes 128 / 256 - 1 = -0.5. Row 0 lands at -1, the bottom in GL terms, so
// VRAM rows and target rows run the same way and no flip is needed. There is no stretch or x
// offset, so the viewport has to span the whole VRAM width. It outputs only a position; a fragment
// stage linked to it must find its source texel from gl_FragCoord, as kBlitFs does.
inline const char *kBlitVs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "uniform float u_shift;\n"
                             "void main() {\n"
                             "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
                             "}\n";

// The variant for a target whose width or origin differs from VRAM: it shows 2 * u_xhalf native
// pixels starting at x = -u_xoff, leaving u_shift aside. With u_xoff -100 and u_xhalf 256, x = 100
// maps to -1, 356 to 0 and 612 to 1; with 0 and 512 it equals kBlitVs. The height stays fixed at
// 512 rows. The terms match ndc_of except that stretch_x is not applied, so a blit lines up with
// drawn geometry only where the stretch leaves x alone, as at u_xscale 1. u_xhalf is a divisor and
// must not be 0.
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

// Builds its triangle from gl_VertexID alone: (-1, -1), (3, -1) and (-1, 3). The long edge is the
// line x + y = 2, which just touches the corner (1, 1), so the whole clip square is covered
// without the diagonal seam of two triangles. No attribute is read, but the draw must be three
// vertices starting at index 0: gl_VertexID includes the first index, and starting at 3 would put
// all the points at (-1, -1) and draw nothing. A core profile context still needs a vertex array
// object bound.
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

// The colour output is a constant zero; what counts is which fragments survive. Those whose source
// alpha, the mask bit, is below 0.5 are discarded and so leave the stencil untouched, while the
// rest go on to the stencil operation the caller has set. Colour writes must be masked off if the
// target's colours are to be kept. u_off is where source texel (0, 0) lands in the target: with
// (64, 0), pixel (70, 5) reads texel (6, 5). It is subtracted, whereas kBlitFs adds its u_src_off.
// texelFetch is undefined outside the source, so the drawn area must stay within it.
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

// Scanlines fade in with u_scanline_scale: nothing up to 1, half at 1.5, full from 2, so an output
// too small to show them is not darkened. Across each line the sine is 0 at the edges and 1 in the
// middle: with strength 0.4 and scale 1.5 the edge is multiplied by 0.8 and the centre by 1. row
// is expected as 0 to 1 over the picture, like v_row from kPresentVs. Gamma comes last and so also
// bends the darkening; 2.0 turns 0.25 into 0.5. The max() is there because pow() is undefined for
// negative bases, and a u_gamma of 0 or less turns the step off.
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
