// Draws the game panel's verdict pictures into the folder given as the
// first argument, as 64 x 64 32-bit TGA files with their own alpha:
// verdict_ok (a check on a green disc), verdict_warn (an exclamation mark
// on an amber triangle), verdict_bad (a cross on a red disc) and
// verdict_none (an empty grey ring). The colours are the PlayStation
// theme's; every edge is smoothed by 4 x 4 supersampling. Run by the build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kSide = 64;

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

// A layer: inside when its distance is below zero.
struct Layer {
    std::function<float(float, float)> distance;
    Rgba colour;
};

// Layers painted in order, each over the ones before it.
std::vector<uint8_t> paint(const std::vector<Layer> &layers) {
    std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    const float fx = float(x) + (float(sx) + 0.5f) / 4, fy = float(y) + (float(sy) + 0.5f) / 4;
                    Rgba c{0, 0, 0, 0};
                    for (const Layer &l : layers)
                        if (l.distance(fx, fy) < 0) c = l.colour;
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            uint8_t *p = &px[(size_t(y) * kSide + size_t(x)) * 4];
            const float k = a > 0 ? 1.0f / a : 0.0f;
            p[0] = uint8_t(std::lround(std::clamp(r * k, 0.0f, 1.0f) * 255));
            p[1] = uint8_t(std::lround(std::clamp(g * k, 0.0f, 1.0f) * 255));
            p[2] = uint8_t(std::lround(std::clamp(b * k, 0.0f, 1.0f) * 255));
            p[3] = uint8_t(std::lround(std::clamp(a / 16, 0.0f, 1.0f) * 255));
        }
    return px;
}

// Uncompressed true-colour TGA, top-left origin, 8 alpha bits; written
// beside its place and moved there.
bool write_tga(const std::filesystem::path &path, const std::vector<uint8_t> &rgba) {
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = kSide & 0xFF, header[13] = kSide >> 8;
    header[14] = kSide & 0xFF, header[15] = kSide >> 8;
    header[16] = 32;
    header[17] = 0x28; // 8 alpha bits, rows from the top
    std::vector<uint8_t> bgra(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2], bgra[i + 1] = rgba[i + 1], bgra[i + 2] = rgba[i], bgra[i + 3] = rgba[i + 3];
    }
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(header), sizeof header);
        out.write(reinterpret_cast<const char *>(bgra.data()), std::streamsize(bgra.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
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
    for (const auto &[name, layers] : pictures)
        if (!write_tga(dir / name, paint(layers))) {
            std::fprintf(stderr, "launcher_pictures: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    return 0;
}
