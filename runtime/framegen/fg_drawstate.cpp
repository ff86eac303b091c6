// Saving and restoring the backend's draw state around a generated frame.
#include "framegen/fg_drawstate.h"

#include <cstring>

#include "gl/gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

using namespace glr;

namespace {

FgRectI from(const VramDirtyRect &r) { return FgRectI{r.x0, r.y0, r.x1, r.y1, r.valid}; }
VramDirtyRect to(const FgRectI &r) { return VramDirtyRect{r.x0, r.y0, r.x1, r.y1, r.valid}; }

} // namespace

uint32_t fg_tw_word(int mask_x, int mask_y, int off_x, int off_y) {
    return static_cast<uint32_t>((mask_x & 31) | (mask_y & 31) << 5 | (off_x & 31) << 10 | (off_y & 31) << 15);
}

void fg_open_state_now(FgOpenState *o) {
    std::memset(o, 0, sizeof *o);
    o->semi_en = gl_context().semi_en, o->semi_mode = gl_context().semi_mode;
    o->mask_set = gl_context().mask_set, o->mask_check = gl_context().mask_check;
    o->tw_mask_x = gl_context().tw_mask_x, o->tw_mask_y = gl_context().tw_mask_y, o->tw_off_x = gl_context().tw_off_x, o->tw_off_y = gl_context().tw_off_y;
    o->mod_r = gl_context().mod_r, o->mod_g = gl_context().mod_g, o->mod_b = gl_context().mod_b, o->mod_raw = gl_context().mod_raw;
    o->area_x1 = gl_context().area_x1, o->area_y1 = gl_context().area_y1, o->area_x2 = gl_context().area_x2, o->area_y2 = gl_context().area_y2;
    o->off_x = gl_context().off_x, o->off_y = gl_context().off_y;
    o->wide_target = gl_context().wide_cur, o->wide_base = gl_context().wide_cur_base;
}

void fg_draw_save(FgDrawSave *s) {
    std::memset(s, 0, sizeof *s);
    fg_open_state_now(&s->draw);
    s->dither = gl_context().dither_bit;
    s->pc_valid = gl_context().pc_valid, s->pq_valid = gl_context().pq_valid, s->pz_valid = gl_context().pz_valid, s->uv_valid = gl_context().projected_uv_valid;
    std::memcpy(s->pc_x, gl_context().pc_x, sizeof s->pc_x);
    std::memcpy(s->pc_y, gl_context().pc_y, sizeof s->pc_y);
    std::memcpy(s->pq, gl_context().pq, sizeof s->pq);
    std::memcpy(s->pz, gl_context().pz, sizeof s->pz);
    std::memcpy(s->uv_u, gl_context().projected_u, sizeof s->uv_u);
    std::memcpy(s->uv_v, gl_context().projected_v, sizeof s->uv_v);
    s->depth_need_clear = gl_context().depth_need_clear, s->depth_need_reason = gl_context().depth_need_reason;
    s->depth_used = gl_context().depth_used, s->depth_last_avg = gl_context().depth_last_avg;
    s->gpu_dirty = gl_context().gpu_dirty;
    s->cpu_dirty = from(gl_context().cpu_dirty), s->pack_dirty = from(gl_context().pack_dirty), s->stencil_stale = from(gl_context().stencil_stale);
    s->stencil_valid = gl_context().stencil_valid;
    std::memcpy(s->present_dirty, gl_context().present_dirty, sizeof s->present_dirty);
    s->hr_tex = gl_context().hr_tex, s->hr_rb = gl_context().hr_rb, s->hr_fbo = gl_context().hr_fbo;
}

void fg_draw_restore(const FgDrawSave *s) {
    const FgOpenState &d = s->draw;
    gl_context().semi_en = d.semi_en, gl_context().semi_mode = d.semi_mode;
    gl_context().mask_set = d.mask_set, gl_context().mask_check = d.mask_check;
    gl_context().tw_mask_x = d.tw_mask_x, gl_context().tw_mask_y = d.tw_mask_y, gl_context().tw_off_x = d.tw_off_x, gl_context().tw_off_y = d.tw_off_y;
    gl_context().mod_r = d.mod_r, gl_context().mod_g = d.mod_g, gl_context().mod_b = d.mod_b, gl_context().mod_raw = d.mod_raw;
    gl_context().area_x1 = d.area_x1, gl_context().area_y1 = d.area_y1, gl_context().area_x2 = d.area_x2, gl_context().area_y2 = d.area_y2;
    gl_context().off_x = d.off_x, gl_context().off_y = d.off_y;
    gl_context().wide_cur = d.wide_target, gl_context().wide_cur_base = d.wide_base;
    gl_context().dither_bit = s->dither;
    gl_context().pc_valid = s->pc_valid, gl_context().pq_valid = s->pq_valid, gl_context().pz_valid = s->pz_valid, gl_context().projected_uv_valid = s->uv_valid;
    std::memcpy(gl_context().pc_x, s->pc_x, sizeof s->pc_x);
    std::memcpy(gl_context().pc_y, s->pc_y, sizeof s->pc_y);
    std::memcpy(gl_context().pq, s->pq, sizeof s->pq);
    std::memcpy(gl_context().pz, s->pz, sizeof s->pz);
    std::memcpy(gl_context().projected_u, s->uv_u, sizeof s->uv_u);
    std::memcpy(gl_context().projected_v, s->uv_v, sizeof s->uv_v);
    gl_context().depth_need_clear = s->depth_need_clear, gl_context().depth_need_reason = s->depth_need_reason;
    gl_context().depth_used = s->depth_used, gl_context().depth_last_avg = s->depth_last_avg;
    gl_context().gpu_dirty = s->gpu_dirty;
    gl_context().cpu_dirty = to(s->cpu_dirty), gl_context().pack_dirty = to(s->pack_dirty), gl_context().stencil_stale = to(s->stencil_stale);
    gl_context().stencil_valid = s->stencil_valid;
    std::memcpy(gl_context().present_dirty, s->present_dirty, sizeof s->present_dirty);
    gl_context().hr_tex = s->hr_tex, gl_context().hr_rb = s->hr_rb, gl_context().hr_fbo = s->hr_fbo;

    // The software rasteriser keeps VRAM exact: the replay drove it with
    // the recorded frame's state, so it must see the real state again.
    sw_set_semi_transparency(d.semi_en, d.semi_mode);
    sw_set_mask_bits(d.mask_set, d.mask_check);
    sw_set_draw_area(d.area_x1, d.area_y1, d.area_x2, d.area_y2);
    sw_set_draw_offset(d.off_x, d.off_y);
    sw_set_color_modulation(d.mod_r, d.mod_g, d.mod_b, d.mod_raw);
    sw_set_texture_window(fg_tw_word(d.tw_mask_x, d.tw_mask_y, d.tw_off_x, d.tw_off_y));
}
