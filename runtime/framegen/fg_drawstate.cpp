// Saving and restoring the backend's draw state around a generated frame.
#include "framegen/fg_drawstate.h"

#include <cstring>

#include "gl/gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace glr;

namespace {

// Moves the GL context's draw state field by field into a plain record and back, so a field added
// to the save needs its counterpart in the restore. fg_draw_save gets the part a list also records
// through fg_open_state_now and copies the vertex, depth and dirty-region values itself.
// fg_draw_restore writes both parts to the context, then passes the drawing settings on to the
// software rasteriser, which holds its own copy of them. The context is one shared object, so a
// save and its restore must bracket the generated frame's drawing.
FgRectI from(const VramDirtyRect &r) { return FgRectI{r.x0, r.y0, r.x1, r.y1, r.valid}; }
VramDirtyRect to(const FgRectI &r) { return VramDirtyRect{r.x0, r.y0, r.x1, r.y1, r.valid}; }

} // namespace

// Each value is cut to five bits before it is shifted, so a large or negative input cannot spill
// into the next field. Masks 3 and 1 with offsets 2 and 0 give 3 + 32 + 2048 = 2083.
uint32_t fg_tw_word(int mask_x, int mask_y, int off_x, int off_y) {
    return static_cast<uint32_t>((mask_x & 31) | (mask_y & 31) << 5 | (off_x & 31) << 10 | (off_y & 31) << 15);
}

void fg_open_state_now(FgOpenState *o) {
    glr::GlContext &G = glr::gl_context();
    std::memset(o, 0, sizeof *o);
    o->semi_en = G.semi_en, o->semi_mode = G.semi_mode;
    o->mask_set = G.mask_set, o->mask_check = G.mask_check;
    o->tw_mask_x = G.tw_mask_x, o->tw_mask_y = G.tw_mask_y, o->tw_off_x = G.tw_off_x, o->tw_off_y = G.tw_off_y;
    o->mod_r = G.mod_r, o->mod_g = G.mod_g, o->mod_b = G.mod_b, o->mod_raw = G.mod_raw;
    o->area_x1 = G.area_x1, o->area_y1 = G.area_y1, o->area_x2 = G.area_x2, o->area_y2 = G.area_y2;
    o->off_x = G.off_x, o->off_y = G.off_y;
    o->wide_target = G.wide_cur, o->wide_base = G.wide_cur_base;
}

// Overwrites whatever s held, so nested saves need a record each.
void fg_draw_save(FgDrawSave *s) {
    glr::GlContext &G = glr::gl_context();
    std::memset(s, 0, sizeof *s);
    fg_open_state_now(&s->draw);
    s->dither = G.dither_bit;
    s->pc_valid = G.pc_valid, s->pq_valid = G.pq_valid, s->pz_valid = G.pz_valid, s->uv_valid = G.projected_uv_valid;
    // The byte counts here and in the restore come from the record's arrays, three floats each;
    // the context's arrays must be at least that long.
    std::memcpy(s->pc_x, G.pc_x, sizeof s->pc_x);
    std::memcpy(s->pc_y, G.pc_y, sizeof s->pc_y);
    std::memcpy(s->pq, G.pq, sizeof s->pq);
    std::memcpy(s->pz, G.pz, sizeof s->pz);
    std::memcpy(s->uv_u, G.projected_u, sizeof s->uv_u);
    std::memcpy(s->uv_v, G.projected_v, sizeof s->uv_v);
    s->depth_need_clear = G.depth_need_clear, s->depth_need_reason = G.depth_need_reason;
    s->depth_used = G.depth_used, s->depth_last_avg = G.depth_last_avg;
    s->gpu_dirty = G.gpu_dirty;
    // Saved so that regions marked while the generated frame is drawn do not stay in the real
    // frame's bookkeeping.
    s->cpu_dirty = from(G.cpu_dirty), s->pack_dirty = from(G.pack_dirty), s->stencil_stale = from(G.stencil_stale);
    s->stencil_valid = G.stencil_valid;
    std::memcpy(s->present_dirty, G.present_dirty, sizeof s->present_dirty);
    s->hr_tex = G.hr_tex, s->hr_rb = G.hr_rb, s->hr_fbo = G.hr_fbo;
}

// Assigns the context's fields directly and leaves the record unchanged. Needs a record that
// fg_draw_save has filled, since every field is taken as it stands.
void fg_draw_restore(const FgDrawSave *s) {
    glr::GlContext &G = glr::gl_context();
    const FgOpenState &d = s->draw;
    G.semi_en = d.semi_en, G.semi_mode = d.semi_mode;
    G.mask_set = d.mask_set, G.mask_check = d.mask_check;
    G.tw_mask_x = d.tw_mask_x, G.tw_mask_y = d.tw_mask_y, G.tw_off_x = d.tw_off_x, G.tw_off_y = d.tw_off_y;
    G.mod_r = d.mod_r, G.mod_g = d.mod_g, G.mod_b = d.mod_b, G.mod_raw = d.mod_raw;
    G.area_x1 = d.area_x1, G.area_y1 = d.area_y1, G.area_x2 = d.area_x2, G.area_y2 = d.area_y2;
    G.off_x = d.off_x, G.off_y = d.off_y;
    G.wide_cur = d.wide_target, G.wide_cur_base = d.wide_base;
    G.dither_bit = s->dither;
    G.pc_valid = s->pc_valid, G.pq_valid = s->pq_valid, G.pz_valid = s->pz_valid, G.projected_uv_valid = s->uv_valid;
    std::memcpy(G.pc_x, s->pc_x, sizeof s->pc_x);
    std::memcpy(G.pc_y, s->pc_y, sizeof s->pc_y);
    std::memcpy(G.pq, s->pq, sizeof s->pq);
    std::memcpy(G.pz, s->pz, sizeof s->pz);
    std::memcpy(G.projected_u, s->uv_u, sizeof s->uv_u);
    std::memcpy(G.projected_v, s->uv_v, sizeof s->uv_v);
    G.depth_need_clear = s->depth_need_clear, G.depth_need_reason = s->depth_need_reason;
    G.depth_used = s->depth_used, G.depth_last_avg = s->depth_last_avg;
    G.gpu_dirty = s->gpu_dirty;
    G.cpu_dirty = to(s->cpu_dirty), G.pack_dirty = to(s->pack_dirty), G.stencil_stale = to(s->stencil_stale);
    G.stencil_valid = s->stencil_valid;
    std::memcpy(G.present_dirty, s->present_dirty, sizeof s->present_dirty);
    G.hr_tex = s->hr_tex, G.hr_rb = s->hr_rb, G.hr_fbo = s->hr_fbo;

    // The software rasteriser keeps VRAM exact: the replay drove it with
    // the recorded frame's state, so it must see the real state again.
    sw_set_semi_transparency(d.semi_en, d.semi_mode);
    sw_set_mask_bits(d.mask_set, d.mask_check);
    sw_set_draw_area(d.area_x1, d.area_y1, d.area_x2, d.area_y2);
    sw_set_draw_offset(d.off_x, d.off_y);
    sw_set_color_modulation(d.mod_r, d.mod_g, d.mod_b, d.mod_raw);
    // The context keeps the window as four numbers but the rasteriser takes one word, so it is
    // packed again here.
    sw_set_texture_window(fg_tw_word(d.tw_mask_x, d.tw_mask_y, d.tw_off_x, d.tw_off_y));
}
