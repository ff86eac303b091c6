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
    o->semi_en = s_semi_en, o->semi_mode = s_semi_mode;
    o->mask_set = s_mask_set, o->mask_check = s_mask_check;
    o->tw_mask_x = s_tw_mask_x, o->tw_mask_y = s_tw_mask_y, o->tw_off_x = s_tw_off_x, o->tw_off_y = s_tw_off_y;
    o->mod_r = s_mod_r, o->mod_g = s_mod_g, o->mod_b = s_mod_b, o->mod_raw = s_mod_raw;
    o->area_x1 = s_area_x1, o->area_y1 = s_area_y1, o->area_x2 = s_area_x2, o->area_y2 = s_area_y2;
    o->off_x = s_off_x, o->off_y = s_off_y;
    o->wide_target = g_wide_cur, o->wide_base = g_wide_cur_base;
}

void fg_draw_save(FgDrawSave *s) {
    std::memset(s, 0, sizeof *s);
    fg_open_state_now(&s->draw);
    s->dither = s_dither_bit;
    s->pc_valid = s_pc_valid, s->pq_valid = s_pq_valid, s->pz_valid = s_pz_valid, s->uv_valid = s_projected_uv_valid;
    std::memcpy(s->pc_x, s_pc_x, sizeof s->pc_x);
    std::memcpy(s->pc_y, s_pc_y, sizeof s->pc_y);
    std::memcpy(s->pq, s_pq, sizeof s->pq);
    std::memcpy(s->pz, s_pz, sizeof s->pz);
    std::memcpy(s->uv_u, s_projected_u, sizeof s->uv_u);
    std::memcpy(s->uv_v, s_projected_v, sizeof s->uv_v);
    s->depth_need_clear = s_depth_need_clear, s->depth_need_reason = s_depth_need_reason;
    s->depth_used = s_depth_used, s->depth_last_avg = s_depth_last_avg;
    s->gpu_dirty = s_gpu_dirty;
    s->cpu_dirty = from(s_cpu_dirty), s->pack_dirty = from(s_pack_dirty), s->stencil_stale = from(s_stencil_stale);
    s->stencil_valid = s_stencil_valid;
    std::memcpy(s->present_dirty, s_present_dirty, sizeof s->present_dirty);
    s->hr_tex = s_hr_tex, s->hr_rb = s_hr_rb, s->hr_fbo = s_hr_fbo;
}

void fg_draw_restore(const FgDrawSave *s) {
    const FgOpenState &d = s->draw;
    s_semi_en = d.semi_en, s_semi_mode = d.semi_mode;
    s_mask_set = d.mask_set, s_mask_check = d.mask_check;
    s_tw_mask_x = d.tw_mask_x, s_tw_mask_y = d.tw_mask_y, s_tw_off_x = d.tw_off_x, s_tw_off_y = d.tw_off_y;
    s_mod_r = d.mod_r, s_mod_g = d.mod_g, s_mod_b = d.mod_b, s_mod_raw = d.mod_raw;
    s_area_x1 = d.area_x1, s_area_y1 = d.area_y1, s_area_x2 = d.area_x2, s_area_y2 = d.area_y2;
    s_off_x = d.off_x, s_off_y = d.off_y;
    g_wide_cur = d.wide_target, g_wide_cur_base = d.wide_base;
    s_dither_bit = s->dither;
    s_pc_valid = s->pc_valid, s_pq_valid = s->pq_valid, s_pz_valid = s->pz_valid, s_projected_uv_valid = s->uv_valid;
    std::memcpy(s_pc_x, s->pc_x, sizeof s->pc_x);
    std::memcpy(s_pc_y, s->pc_y, sizeof s->pc_y);
    std::memcpy(s_pq, s->pq, sizeof s->pq);
    std::memcpy(s_pz, s->pz, sizeof s->pz);
    std::memcpy(s_projected_u, s->uv_u, sizeof s->uv_u);
    std::memcpy(s_projected_v, s->uv_v, sizeof s->uv_v);
    s_depth_need_clear = s->depth_need_clear, s_depth_need_reason = s->depth_need_reason;
    s_depth_used = s->depth_used, s_depth_last_avg = s->depth_last_avg;
    s_gpu_dirty = s->gpu_dirty;
    s_cpu_dirty = to(s->cpu_dirty), s_pack_dirty = to(s->pack_dirty), s_stencil_stale = to(s->stencil_stale);
    s_stencil_valid = s->stencil_valid;
    std::memcpy(s_present_dirty, s->present_dirty, sizeof s->present_dirty);
    s_hr_tex = s->hr_tex, s_hr_rb = s->hr_rb, s_hr_fbo = s->hr_fbo;

    // The software rasteriser keeps VRAM exact: the replay drove it with
    // the recorded frame's state, so it must see the real state again.
    sw_set_semi_transparency(d.semi_en, d.semi_mode);
    sw_set_mask_bits(d.mask_set, d.mask_check);
    sw_set_draw_area(d.area_x1, d.area_y1, d.area_x2, d.area_y2);
    sw_set_draw_offset(d.off_x, d.off_y);
    sw_set_color_modulation(d.mod_r, d.mod_g, d.mod_b, d.mod_raw);
    sw_set_texture_window(fg_tw_word(d.tw_mask_x, d.tw_mask_y, d.tw_off_x, d.tw_off_y));
}
