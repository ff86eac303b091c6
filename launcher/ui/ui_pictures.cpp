// Draws the launcher's pictures into the folder given as the first
// argument, as 32-bit TGA files with their own alpha: the game panel's
// 64 x 64 verdicts, verdict_ok (a check on a green disc), verdict_warn (an
// exclamation mark on an amber triangle), verdict_bad (a cross on a red
// disc) and verdict_none (an empty grey ring); the controller card's pads,
// pad_analog (with the two sticks), pad_digital (without) and pad (the
// generic one, the digital drawing), 240 x 156; and the save panel's
// memory card, memcard, 180 x 200. The colours are the PlayStation
// theme's, the face buttons' the pad's own; every edge is smoothed by
// 4 x 4 supersampling. Run by the build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/publish_file.h"

namespace {

constexpr int kSide = 64;
constexpr int kPadW = 240, kPadH = 156;
constexpr int kCardW = 180, kCardH = 200;

struct Rgba {
    float r, g, b, a;
};

// Distance from p to the segment a-b.
float segment(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    const float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    const float dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

float disc(float px, float py, float r) { return std::sqrt((px - 32) * (px - 32) + (py - 32) * (py - 32)) - r; }
float disc_at(float px, float py, float cx, float cy, float r) {
    return std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) - r;
}
// A rectangle from (x0, y0) to (x1, y1) with corners rounded by r.
float round_rect(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    const float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A layer: inside when its distance is below zero.
struct Layer {
    std::function<float(float, float)> distance;
    Rgba colour;
};

// Layers painted in order, each over the ones before it.
std::vector<uint8_t> paint(const std::vector<Layer> &layers, int width = kSide, int height = kSide) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    const float fx = float(x) + (float(sx) + 0.5f) / 4, fy = float(y) + (float(sy) + 0.5f) / 4;
                    Rgba c{0, 0, 0, 0};
                    for (const Layer &l : layers)
                        if (l.distance(fx, fy) < 0) c = l.colour;
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            uint8_t *p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const float k = a > 0 ? 1.0f / a : 0.0f;
            p[0] = uint8_t(std::lround(std::clamp(r * k, 0.0f, 1.0f) * 255));
            p[1] = uint8_t(std::lround(std::clamp(g * k, 0.0f, 1.0f) * 255));
            p[2] = uint8_t(std::lround(std::clamp(b * k, 0.0f, 1.0f) * 255));
            p[3] = uint8_t(std::lround(std::clamp(a / 16, 0.0f, 1.0f) * 255));
        }
    return px;
}

// Uncompressed true-colour TGA, top-left origin, 8 alpha bits, published
// whole (an interrupted build leaves no half-written picture behind).
bool write_tga(const std::filesystem::path &path, const std::vector<uint8_t> &rgba, int width = kSide,
               int height = kSide) {
    std::vector<uint8_t> file(18 + rgba.size());
    uint8_t *header = file.data();
    header[2] = 2;
    header[12] = uint8_t(width & 0xFF), header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height & 0xFF), header[15] = uint8_t(height >> 8);
    header[16] = 32;
    header[17] = 0x28; // 8 alpha bits, rows from the top
    uint8_t *bgra = file.data() + 18;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2], bgra[i + 1] = rgba[i + 1], bgra[i + 2] = rgba[i], bgra[i + 3] = rgba[i + 3];
    }
    char err[256] = {};
    if (psx_publish_file(path.c_str(), file.data(), file.size(), err, sizeof err)) return true;
    std::fprintf(stderr, "launcher_pictures: %s\n", err);
    return false;
}

// The pad seen from above: the body with its two grips, the shoulder
// buttons behind it, the D-pad on the left, the four face buttons on the
// right, Select and Start between them and, on the analog pad, the two
// sticks below.
std::vector<Layer> pad_layers(bool analog) {
    const Rgba shell{0.80f, 0.82f, 0.86f, 1}, edge{0.45f, 0.48f, 0.55f, 1}, dark{0.24f, 0.26f, 0.31f, 1},
        stick{0.13f, 0.14f, 0.17f, 1};
    const auto body = [](float x, float y) {
        const float bar = round_rect(x, y, 22, 26, 218, 96, 30);
        const float left = std::min(segment(x, y, 58, 70, 46, 122) - 28, bar);
        return std::min(left, segment(x, y, 182, 70, 194, 122) - 28);
    };
    std::vector<Layer> l = {
        {[](float x, float y) { return std::min(round_rect(x, y, 36, 12, 94, 34, 8), round_rect(x, y, 146, 12, 204, 34, 8)); },
         edge},
        {[body](float x, float y) { return body(x, y) - 2.5f; }, edge},
        {body, shell},
        {[](float x, float y) {
             return std::min(round_rect(x, y, 50, 46, 66, 94, 4), round_rect(x, y, 34, 62, 82, 78, 4));
         },
         dark},
        {[](float x, float y) { return std::min(round_rect(x, y, 96, 66, 114, 74, 4), round_rect(x, y, 126, 66, 144, 74, 4)); },
         dark},
        // Triangle, circle, cross and square.
        {[](float x, float y) { return disc_at(x, y, 182, 46, 10); }, Rgba{0.243f, 0.784f, 0.584f, 1}},
        {[](float x, float y) { return disc_at(x, y, 204, 70, 10); }, Rgba{0.937f, 0.337f, 0.384f, 1}},
        {[](float x, float y) { return disc_at(x, y, 182, 94, 10); }, Rgba{0.345f, 0.549f, 0.949f, 1}},
        {[](float x, float y) { return disc_at(x, y, 160, 70, 10); }, Rgba{0.898f, 0.455f, 0.749f, 1}},
    };
    if (analog) {
        l.push_back({[](float x, float y) { return std::min(disc_at(x, y, 86, 110, 17), disc_at(x, y, 154, 110, 17)); },
                     stick});
        l.push_back({[](float x, float y) {
                         return std::fabs(std::min(disc_at(x, y, 86, 110, 10), disc_at(x, y, 154, 110, 10))) - 1.5f;
                     },
                     dark});
    }
    return l;
}

// A memory card: the body with its corner cut, the label and the contacts.
std::vector<Layer> memcard_layers() {
    const Rgba body{0.30f, 0.32f, 0.38f, 1}, edge{0.17f, 0.18f, 0.22f, 1}, label{0.29f, 0.56f, 0.93f, 1},
        contact{0.86f, 0.72f, 0.33f, 1};
    const auto card = [](float x, float y) {
        // The top-right corner cut along the line x - y = 124.
        return std::max(round_rect(x, y, 8, 8, 172, 192, 12), (x - y - 124.0f) * 0.7071f);
    };
    return {
        {card, edge},
        {[card](float x, float y) { return card(x, y) + 4.0f; }, body},
        {[](float x, float y) { return round_rect(x, y, 26, 40, 154, 120, 8); }, label},
        {[](float x, float y) {
             float d = 1e9f;
             for (int i = 0; i < 6; i++) {
                 const float x0 = 36.0f + float(i) * 19.0f;
                 d = std::min(d, round_rect(x, y, x0, 150, x0 + 12, 178, 3));
             }
             return d;
         },
         contact},
    };
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const Rgba white{1, 1, 1, 1}, ink{0.04f, 0.05f, 0.08f, 1};
    const Rgba green{0.275f, 0.89f, 0.608f, 1}, amber{0.961f, 0.698f, 0.235f, 1}, red{0.945f, 0.322f, 0.322f, 1},
        grey{0.494f, 0.541f, 0.639f, 1};
    const auto circle = [](float x, float y) { return disc(x, y, 29); };
    const std::vector<std::pair<const char *, std::vector<Layer>>> pictures = {
        {"verdict_ok.tga",
         {{circle, green},
          {[](float x, float y) {
               return std::min(segment(x, y, 18, 33, 28, 43), segment(x, y, 28, 43, 46, 23)) - 3.5f;
           },
           white}}},
        {"verdict_bad.tga",
         {{circle, red},
          {[](float x, float y) {
               return std::min(segment(x, y, 21, 21, 43, 43), segment(x, y, 43, 21, 21, 43)) - 3.5f;
           },
           white}}},
        {"verdict_warn.tga",
         {{[](float x, float y) {
               // A triangle with rounded corners: the distance to its
               // edges, outside or in, less the rounding.
               const float ax = 32, ay = 7, bx = 59, by = 56, cx = 5, cy = 56;
               const float d = std::min({segment(x, y, ax, ay, bx, by), segment(x, y, bx, by, cx, cy),
                                         segment(x, y, cx, cy, ax, ay)});
               const auto side = [&](float px, float py, float qx, float qy) {
                   return (qx - px) * (y - py) - (qy - py) * (x - px);
               };
               const bool in = side(ax, ay, bx, by) >= 0 && side(bx, by, cx, cy) >= 0 && side(cx, cy, ax, ay) >= 0;
               return (in ? -d : d) - 3.0f;
           },
           amber},
          {[](float x, float y) { return std::min(segment(x, y, 32, 24, 32, 39) - 3.2f, disc(x, y - 15, 3.4f)); }, ink}}},
        {"verdict_none.tga", {{[](float x, float y) { return std::fabs(disc(x, y, 25)) - 3.5f; }, grey}}},
    };
    bool ok = true;
    for (const auto &[name, layers] : pictures) ok = write_tga(dir / name, paint(layers)) && ok;
    ok = write_tga(dir / "pad_analog.tga", paint(pad_layers(true), kPadW, kPadH), kPadW, kPadH) && ok;
    const std::vector<uint8_t> digital = paint(pad_layers(false), kPadW, kPadH);
    ok = write_tga(dir / "pad_digital.tga", digital, kPadW, kPadH) && ok;
    ok = write_tga(dir / "pad.tga", digital, kPadW, kPadH) && ok;
    ok = write_tga(dir / "memcard.tga", paint(memcard_layers(), kCardW, kCardH), kCardW, kCardH) && ok;
    return ok ? 0 : 1;
}
