// The renderer's built-in textures and the HUD's pictures as images.
#include "texgen/TexGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gfx/ImageCodec.h"

namespace texgen {
namespace TexGenLocal {

// Each channel must already lie in 0..255: nothing is masked, so a larger value would spill into
// the channel above it. Argb(255, 0x7E, 0xCC, 0xC1) gives 0xFF7ECCC1.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The engine's own rand(): the classic linear congruential step, 0..32767.
struct Random {
    uint32_t seed = 1;
    uint32_t Next() {
        // Unsigned arithmetic wraps at 32 bits, which the step relies on. From seed 1 it gives
        // 2745024, whose upper half masked to 15 bits is 41, the first number drawn.
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFFu;
    }
};

// The resize fills the new texels with 0, so a texel that a caller leaves unwritten stays fully
// clear; MakeMenuImages counts on this for the rest of its atlas.
BuiltinImage Make(const char* name, uint32_t width, uint32_t height) {
    BuiltinImage image;
    image.name = name;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height);
    return image;
}

// Words in capitals of a 5 x 7 letter shape, each dot `dot` texels square, white on transparency, centred.
BuiltinImage Words(const char* name, uint32_t width, uint32_t height, const char* text, uint32_t dot) {
    struct Glyph {
        char letter;
        uint8_t rows[7];
    };
    static const Glyph kGlyphs[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'G', {0x0F, 0x10, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    };
    BuiltinImage image = Make(name, width, height);
    // Clear texels are white as well, so filtering across a letter's edge blends only the alpha
    // and brings in no dark fringe.
    for (uint32_t& p : image.pixels) p = Argb(0, 255, 255, 255);
    const uint32_t advance = 6 * dot;
    const uint32_t length = uint32_t(std::strlen(text));
    // The gap after the last letter is taken off before centring. PRESS ANY KEY has 13 characters
    // at dot 3: 13 * 18 - 3 = 231 texels, so left is (256 - 231) / 2 = 12 and top is (32 - 21) / 2
    // = 5. The words have to fit the image, as the unsigned subtraction cannot go below zero.
    const uint32_t left = (width - (length * advance - dot)) / 2, top = (height - 7 * dot) / 2;
    for (uint32_t i = 0; i < length; ++i) {
        for (const Glyph& glyph : kGlyphs) {
            // A character without a glyph, such as the space, matches nothing and draws nothing,
            // yet i still moves on by one advance, which leaves the gap between words.
            if (glyph.letter != text[i]) continue;
            for (uint32_t row = 0; row < 7 * dot; ++row) {
                for (uint32_t column = 0; column < 5 * dot; ++column) {
                    // Dividing by dot turns texels back into cells of the 5 x 7 shape. Bit 4 is
                    // the leftmost column and bit 0 the rightmost: at dot 3, columns 0 to 2 test
                    // bit 4 and columns 12 to 14 test bit 0.
                    if ((glyph.rows[row / dot] >> (4 - column / dot)) & 1u) {
                        image.pixels[size_t(top + row) * width + left + i * advance + column] =
                            Argb(255, 255, 255, 255);
                    }
                }
            }
        }
    }
    return image;
}

}  // namespace TexGenLocal

std::vector<BuiltinImage> MakeBuiltinImages() {
    namespace L = TexGenLocal;
    std::vector<BuiltinImage> images;

    BuiltinImage gradient = L::Make("gradient", 256, 1);
    for (uint32_t x = 0; x < 256; ++x) gradient.pixels[x] = L::Argb(x, x, x, x);
    images.push_back(gradient);

    BuiltinImage noise = L::Make("noise", 64, 64);
    // One generator serves both noise and dissolveMask: the lattice below takes the draws that
    // follow the 4096 of noise. Another size or order of these two pictures would change the bytes
    // of the mask.
    L::Random random;
    for (uint32_t& p : noise.pixels) {
        const uint32_t v = random.Next() & 0xFF;
        p = L::Argb(255, v, v, v);
    }
    images.push_back(noise);

    BuiltinImage thumb = L::Make("thumb_mip", 32, 32);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t v = ((x / 4 + y / 4) & 1) ? 0xC0 : 0x80;
            thumb.pixels[y * 32 + x] = L::Argb(255, v, v, v);
        }
    }
    images.push_back(thumb);

    BuiltinImage vcm = L::Make("vcmLookup", 256, 1);
    for (uint32_t x = 0; x < 256; ++x) vcm.pixels[x] = L::Argb(255, x, x, x);
    images.push_back(vcm);

    // Value noise on an 8 x 8 lattice, smoothly interpolated and wrapped so the mask tiles.
    BuiltinImage dissolve = L::Make("dissolveMask", 64, 64);
    uint32_t lattice[8][8];
    for (auto& row : lattice) {
        for (uint32_t& v : row) v = random.Next() & 0xFF;
    }
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t x0 = x / 8, y0 = y / 8;
            const double fx = (x % 8) / 8.0, fy = (y % 8) / 8.0;
            // The cubic 3t^2 - 2t^3 is flat at both ends, so the lattice cells meet without
            // visible creases: 0.25 becomes 0.15625 and 0.5 stays 0.5.
            const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
            // The double cast keeps the difference signed; two uint32_t values would wrap when the
            // right neighbour is the smaller. The % 8 takes column 8 back to column 0, which makes
            // the left and right edges join.
            const double top = lattice[y0][x0] + (lattice[y0][(x0 + 1) % 8] - double(lattice[y0][x0])) * sx;
            const double bottom = lattice[(y0 + 1) % 8][x0] +
                                  (lattice[(y0 + 1) % 8][(x0 + 1) % 8] - double(lattice[(y0 + 1) % 8][x0])) * sx;
            // Each blend stays between its two inputs, so the result lies in 0..255 and needs no
            // clamp before it is packed as alpha.
            const uint32_t a = uint32_t(std::lround(top + (bottom - top) * sy));
            dissolve.pixels[y * 64 + x] = L::Argb(a, 255, 255, 255);
        }
    }
    images.push_back(dissolve);
    return images;
}

std::vector<BuiltinImage> MakeDemoLevelImages() {
    namespace L = TexGenLocal;
    std::vector<BuiltinImage> images;

    BuiltinImage checker = L::Make("demo_checker", 128, 128);
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            const bool light = ((x / 16 + y / 16) & 1) == 0;
            checker.pixels[y * 128 + x] = light ? L::Argb(255, 0xB8, 0xB4, 0xAC) : L::Argb(255, 0x6C, 0x6A, 0x66);
        }
    }
    images.push_back(checker);

    // Value noise on a 16 x 16 lattice, wrapped so the surface tiles, over a warm brown.
    BuiltinImage noise = L::Make("demo_noise", 64, 64);
    L::Random random;
    // A generator of its own with another seed keeps this picture independent of how many numbers
    // MakeBuiltinImages draws.
    random.seed = 7;
    uint32_t lattice[16][16];
    for (auto& row : lattice) {
        for (uint32_t& v : row) v = random.Next() & 0xFF;
    }
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Here a cell is 4 texels wide, so 16 cells cover the 64. At x = 62, x0 is 15 and x1
            // wraps to 0, the first column again.
            const uint32_t x0 = x / 4, y0 = y / 4, x1 = (x0 + 1) % 16, y1 = (y0 + 1) % 16;
            const double fx = (x % 4) / 4.0, fy = (y % 4) / 4.0;
            const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
            const double top = lattice[y0][x0] + (double(lattice[y0][x1]) - lattice[y0][x0]) * sx;
            const double bottom = lattice[y1][x0] + (double(lattice[y1][x1]) - lattice[y1][x0]) * sx;
            const double v = (top + (bottom - top) * sy) / 255.0;  // 0..1
            // The three channels share one v, so the colour moves along a straight line between a
            // dark and a bright brown. For v = 0.5 the red is 90 + 86 * 0.5 = 133.
            const auto channel = [v](double dark, double bright) {
                return uint32_t(std::lround(dark + (bright - dark) * v));
            };
            noise.pixels[y * 64 + x] = L::Argb(255, channel(0x5A, 0xB0), channel(0x3C, 0x80), channel(0x22, 0x50));
        }
    }
    images.push_back(noise);

    // The effects of the level's second hall: a round glow that fades to transparency from its white centre
    // (sparks, the flare, the bolt's glow) and a thin falling streak, brightest at its foot (rain drops).
    BuiltinImage glow = L::Make("demo_glow", 64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const double dx = (x + 0.5 - 32.0) / 32.0, dy = (y + 0.5 - 32.0) / 32.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The square makes the fall steep near the centre and gentle at the rim. The four
            // middle texels have r of about 0.022 and get alpha 244. Past r = 1, as in the
            // corners, the alpha is set to 0, since the square alone would rise again.
            const double a = r >= 1.0 ? 0.0 : (1.0 - r) * (1.0 - r);
            glow.pixels[y * 64 + x] = L::Argb(uint32_t(std::lround(a * 255.0)), 255, 255, 255);
        }
    }
    images.push_back(glow);
    BuiltinImage streak = L::Make("demo_streak", 16, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const double across = std::fabs(x + 0.5 - 8.0) / 8.0;
            // Two factors: a parabola across the width, near 1 in the middle and near 0 at the
            // sides, and a ramp down the rows. In the last row the middle texels get alpha 252 and
            // the outer ones 31.
            const double a = (1.0 - across * across) * (y + 0.5) / 64.0;
            streak.pixels[y * 16 + x] = L::Argb(uint32_t(std::lround(a * 255.0)), 0xD8, 0xE4, 0xFF);
        }
    }
    images.push_back(streak);
    // The mark a script puts on the hall's wall: a sooty disc with a dark rim, transparent outside it.
    BuiltinImage mark = L::Make("demo_mark_d", 64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const double dx = (x + 0.5 - 32.0) / 32.0, dy = (y + 0.5 - 32.0) / 32.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Inside r = 0.8 the alpha climbs from 0.55 at the centre to 1.0, so it meets the rim
            // without a step; r = 0.4 gives 0.775, stored as 198.
            const double a = r >= 0.95 ? 0.0 : (r > 0.8 ? 1.0 : 0.55 + 0.45 * r / 0.8);
            // Beyond the rim the clear texels keep the rim's dark shade, so filtering at the outer
            // edge mixes in no lighter colour.
            const uint32_t shade = r > 0.8 ? 0x10 : 0x30;
            mark.pixels[y * 64 + x] = L::Argb(uint32_t(std::lround(a * 255.0)), shade, shade, shade);
        }
    }
    images.push_back(mark);
    return images;
}

namespace TexGenHudLocal {

// Shapes on the square -1..1 with y up; each answers whether a point is inside.
struct Point {
    double x, y;
};

bool Disc(Point p, double cx, double cy, double r) {
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
}

// The width is split evenly about r, so a ring of 0.78 and 0.14 covers distances from 0.71 to
// 0.85.
bool Ring(Point p, double cx, double cy, double r, double width) {
    return Disc(p, cx, cy, r + width * 0.5) && !Disc(p, cx, cy, r - width * 0.5);
}

bool Box(Point p, double x0, double y0, double x1, double y1) {
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// A segment from a to b of the width, with round ends.
bool Stroke(Point p, Point a, Point b, double width) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is the foot of the perpendicular from p, as a share of the way from a to b. Clamping it to
    // 0..1 picks the nearest point of the segment, which is what rounds the ends. The points a and
    // b have to differ, since the squared length is the divisor.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return Disc(p, a.x + t * dx, a.y + t * dy, width * 0.5);
}

// Even-odd fill of a closed polygon.
bool Polygon(Point p, const std::vector<Point>& corners) {
    bool inside = false;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const Point& a = corners[i];
        const Point& b = corners[j];
        // Counts the edges that a ray from p to the right crosses; an odd count means inside.
        // Using the same > for both ends makes a corner shared by two edges count consistently and
        // skips level edges, so b.y - a.y is never 0 in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

std::vector<Point> Star(double cx, double cy, double outer, double inner) {
    std::vector<Point> corners;
    for (int i = 0; i < 10; ++i) {
        // Starts at 90 degrees, so corner 0 is the tip at the top, and goes on in steps of 36
        // degrees; even corners lie on the outer radius, odd ones on the inner.
        const double angle = 3.14159265358979323846 * (0.5 + i / 5.0);
        const double r = (i % 2) ? inner : outer;
        corners.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    return corners;
}

// White, alpha = the share of 4 x 4 samples per texel inside the shape. The shorter side spans -1..1.
template <typename Inside>
BuiltinImage Draw(const char* name, uint32_t width, uint32_t height, Inside inside) {
    BuiltinImage image = TexGenLocal::Make(name, width, height);
    // One scale for both axes keeps circles round. The longer side then reaches past 1: a 32 x 64
    // image spans -2..2 in y, a 128 x 64 one -2..2 in x and the 256 x 160 pad -1.6..1.6 in x.
    const double unit = 2.0 / double(width < height ? width : height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t covered = 0;
            for (uint32_t sy = 0; sy < 4; ++sy) {
                for (uint32_t sx = 0; sx < 4; ++sx) {
                    // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the texel. Rows run down while the
                    // shapes have y up, so y is taken from half the height.
                    const Point p{(x + (sx + 0.5) / 4.0 - width * 0.5) * unit,
                                  (height * 0.5 - y - (sy + 0.5) / 4.0) * unit};
                    covered += inside(p) ? 1 : 0;
                }
            }
            // The product comes before the division, or a partly covered texel would round down to
            // 0: 16 samples give 255 and 8 give 127.
            image.pixels[size_t(y) * width + x] = TexGenLocal::Argb(covered * 255 / 16, 255, 255, 255);
        }
    }
    return image;
}

}  // namespace TexGenHudLocal

std::vector<BuiltinImage> MakeHudImages() {
    using namespace TexGenHudLocal;
    std::vector<BuiltinImage> images;
    const std::vector<Point> star = Star(0.0, -0.05, 0.9, 0.38);
    const std::vector<Point> smallStar = Star(0.0, 0.0, 0.5, 0.21);
    images.push_back(Draw("gui_icon_time", 64, 64, [](Point p) {
        return Ring(p, 0, 0, 0.78, 0.14) || Stroke(p, {0, 0}, {0, 0.55}, 0.12) || Stroke(p, {0, 0}, {0.38, 0}, 0.12);
    }));
    images.push_back(Draw("gui_icon_exp", 64, 64, [&](Point p) { return Polygon(p, star); }));
    images.push_back(Draw("gui_icon_deaths", 64, 64, [](Point p) {
        const bool skull = Disc(p, 0, 0.15, 0.62) || Box(p, -0.36, -0.7, 0.36, -0.2);
        const bool holes = Disc(p, -0.24, 0.1, 0.16) || Disc(p, 0.24, 0.1, 0.16) || Box(p, -0.05, -0.7, 0.05, -0.45);
        return skull && !holes;
    }));
    images.push_back(Draw("gui_icon_secrets", 64, 64, [](Point p) {
        // The sum of the absolute coordinates is constant along a diamond, so two limits give a
        // diamond frame and the last one a small solid diamond inside.
        const double d = std::fabs(p.x) + std::fabs(p.y);
        return (d <= 0.88 && d >= 0.62) || d <= 0.25;
    }));
    images.push_back(Draw("gui_icon_ach", 64, 64, [](Point p) {
        // The lower half of a disc and a box of the same half-width, 0.55, meet at y = 0.25, so
        // the sides run on without a notch.
        const bool cup = (Disc(p, 0, 0.25, 0.55) && p.y <= 0.25) || Box(p, -0.55, 0.25, 0.55, 0.75);
        const bool handles = Ring(p, -0.55, 0.35, 0.22, 0.1) || Ring(p, 0.55, 0.35, 0.22, 0.1);
        return cup || handles || Box(p, -0.08, -0.6, 0.08, -0.25) || Box(p, -0.4, -0.8, 0.4, -0.6);
    }));
    images.push_back(Draw("gui_icon_ach_points", 64, 64,
                          [&](Point p) { return Ring(p, 0, 0, 0.8, 0.12) || Polygon(p, smallStar); }));
    images.push_back(Draw("gui_icon_destr", 64, 64, [](Point p) {
        const bool frame = Box(p, -0.75, -0.75, 0.75, 0.75) && !Box(p, -0.6, -0.6, 0.6, 0.6);
        // Neighbouring strokes share an end point, and their round ends close the joints.
        const bool crack = Stroke(p, {-0.6, 0.6}, {-0.1, 0.05}, 0.12) || Stroke(p, {-0.1, 0.05}, {0.15, 0.2}, 0.12) ||
                           Stroke(p, {0.15, 0.2}, {0.6, -0.6}, 0.12);
        return frame || crack;
    }));
    images.push_back(Draw("gui_icon_kills", 64, 64, [](Point p) {
        return Ring(p, 0, 0, 0.55, 0.12) || Stroke(p, {0, 0.3}, {0, 0.9}, 0.1) ||
               Stroke(p, {0, -0.3}, {0, -0.9}, 0.1) || Stroke(p, {0.3, 0}, {0.9, 0}, 0.1) ||
               Stroke(p, {-0.3, 0}, {-0.9, 0}, 0.1) || Disc(p, 0, 0, 0.08);
    }));
    images.push_back(Draw("gui_icon_kills_by_env", 64, 64, [](Point p) {
        const bool flame = Disc(p, 0, -0.3, 0.5) || Polygon(p, {{-0.48, -0.15}, {0.48, -0.15}, {0.05, 0.9}});
        return flame && !(Disc(p, 0, -0.42, 0.22) || Polygon(p, {{-0.2, -0.35}, {0.2, -0.35}, {0.05, 0.15}}));
    }));
    images.push_back(Draw("gui_icon_dmg1", 64, 64, [](Point p) {
        return Stroke(p, {-0.75, -0.75}, {0.3, 0.3}, 0.16) || Polygon(p, {{0.05, 0.45}, {0.45, 0.05}, {0.8, 0.8}});
    }));
    images.push_back(Draw("gui_icon_dmg2", 64, 64, [](Point p) {
        const bool shield = Box(p, -0.6, -0.1, 0.6, 0.75) || Polygon(p, {{-0.6, -0.1}, {0.6, -0.1}, {0, -0.85}});
        const bool inner = Box(p, -0.45, -0.05, 0.45, 0.6) || Polygon(p, {{-0.45, -0.05}, {0.45, -0.05}, {0, -0.65}});
        // Taking the inner shape away leaves the rim, and the narrow box is kept out of that cut,
        // which leaves a bar down the middle.
        return shield && !(inner && !Box(p, -0.07, -0.65, 0.07, 0.6));
    }));
    images.push_back(Draw("gui_icon_mission_points", 64, 64, [](Point p) {
        return Stroke(p, {-0.55, -0.85}, {-0.55, 0.8}, 0.12) || Polygon(p, {{-0.5, 0.8}, {0.7, 0.45}, {-0.5, 0.1}});
    }));
    images.push_back(Draw("gui_icon_total_points", 64, 64, [](Point p) {
        return Box(p, -0.75, -0.75, -0.35, -0.2) || Box(p, -0.2, -0.75, 0.2, 0.2) || Box(p, 0.35, -0.75, 0.75, 0.7);
    }));
    // The lower disc reaches outside the picture; the two limits on y keep only its slice from
    // -0.85 to -0.1.
    images.push_back(Draw("dlc0_enemy", 64, 64, [](Point p) {
        return Disc(p, 0, 0.35, 0.35) || (Disc(p, 0, -0.75, 0.7) && p.y <= -0.1 && p.y >= -0.85);
    }));
    images.push_back(Draw("dlc0_bracket_open", 32, 64, [](Point p) {
        return Box(p, -0.5, -1.7, -0.2, 1.7) || Box(p, -0.5, 1.4, 0.5, 1.7) || Box(p, -0.5, -1.7, 0.5, -1.4);
    }));
    images.push_back(Draw("dlc0_bracket_close", 32, 64, [](Point p) {
        return Box(p, 0.2, -1.7, 0.5, 1.7) || Box(p, -0.5, 1.4, 0.5, 1.7) || Box(p, -0.5, -1.7, 0.5, -1.4);
    }));
    images.push_back(Draw("dlc0_arrow_up", 32, 32, [](Point p) {
        return Polygon(p, {{-0.8, -0.1}, {0.8, -0.1}, {0, 0.8}}) || Box(p, -0.3, -0.8, 0.3, -0.1);
    }));
    images.push_back(Draw("dlc0_arrow_down", 32, 32, [](Point p) {
        return Polygon(p, {{-0.8, 0.1}, {0.8, 0.1}, {0, -0.8}}) || Box(p, -0.3, 0.1, 0.3, 0.8);
    }));
    images.push_back(Draw("dlc0_arrow_none", 32, 32, [](Point p) { return Box(p, -0.7, -0.15, 0.7, 0.15); }));
    images.push_back(Draw("dlc0_map_hall", 128, 64, [](Point p) {
        const bool walls = Box(p, -1.8, -0.85, 1.8, 0.85) && !Box(p, -1.65, -0.7, 1.65, 0.7);
        bool pillars = false;
        for (double x : {-1.0, 0.0, 1.0}) pillars = pillars || Disc(p, x, 0.3, 0.12) || Disc(p, x, -0.3, 0.12);
        return walls || pillars || Box(p, -0.2, -0.85, 0.2, -0.7);
    }));
    images.push_back(Draw("dlc0_map_pad", 128, 64, [](Point p) {
        const bool walls = Box(p, -1.8, -0.85, 1.8, 0.85) && !Box(p, -1.65, -0.7, 1.65, 0.7);
        return walls || Ring(p, 0, 0, 0.5, 0.12) || Stroke(p, {-0.25, 0}, {0.25, 0}, 0.1) ||
               Stroke(p, {0, -0.25}, {0, 0.25}, 0.1);
    }));
    // A plain opaque square, for spacers and bars that the HUD stretches and tints.
    images.push_back(Draw("hud_solid", 8, 8, [](Point) { return true; }));
    return images;
}

bool EncodeImage(const BuiltinImage& image, std::vector<uint8_t>* png) {
    // The texels go out as raw bytes, which a little-endian machine holds as B, G, R, A, in rows
    // with no padding. The codec's result is handed on, so the caller has to check it before using
    // png.
    return gfx::GetImageCodec()->EncodePng(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width,
                                           image.height, true, png);
}

namespace TexGenConsoleLocal {

constexpr uint32_t kConsoleWidth = 2048;
constexpr uint32_t kConsoleHeight = 1024;

// Low byte first, as TGA stores its numbers: 2048, which is 0x0800, becomes 00 08.
void Put16(std::string& out, uint32_t value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

// An 18-byte header: true-colour RLE (10), 32 bits, 8 alpha bits, rows top to bottom.
std::string TgaHeader(uint32_t width, uint32_t height) {
    std::string out;
    out.push_back(0);   // no image id
    out.push_back(0);   // no colour map
    out.push_back(10);  // run-length coded true colour
    // The colour map's description is 5 bytes long and stays zero, because there is no map;
    // leaving it out would shift the size fields behind it.
    out.append(5, '\0');
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width);
    Put16(out, height);
    out.push_back(32);
    out.push_back(char(0x28));  // top-down, 8 alpha bits
    return out;
}

// One row of a single ARGB colour as repeat packets of at most 128 pixels.
void PutRow(std::string& out, uint32_t width, uint32_t argb) {
    for (uint32_t left = width; left > 0;) {
        const uint32_t run = left < 128 ? left : 128;
        // The top bit marks a repeat packet and the low 7 bits hold the run less one, so 128
        // pixels give 0xFF. One colour follows as B, G, R, A. A row of 2048 takes 16 packets of 5
        // bytes, 80 in all.
        out.push_back(char(0x80 | (run - 1)));
        out.push_back(char(argb & 0xFF));
        out.push_back(char((argb >> 8) & 0xFF));
        out.push_back(char((argb >> 16) & 0xFF));
        out.push_back(char((argb >> 24) & 0xFF));
        left -= run;
    }
}

uint32_t Mix(uint32_t from, uint32_t to, uint32_t step, uint32_t steps) { return from + (to - from) * step / steps; }

}  // namespace TexGenConsoleLocal

DemoFile MakeConsoleBackground() {
    using namespace TexGenConsoleLocal;
    DemoFile file{"console.tga", TgaHeader(kConsoleWidth, kConsoleHeight)};
    for (uint32_t y = 0; y < kConsoleHeight; ++y) {
        uint32_t argb;
        // Holds for the last two rows, 1022 and 1023.
        if (y + 2 >= kConsoleHeight) {
            argb = 0xFF80C0FF;  // the edge line under the input row
        } else {
            const uint32_t alpha = Mix(0xA0, 0xE0, y, kConsoleHeight);
            const uint32_t red = Mix(0x08, 0x04, y, kConsoleHeight);
            const uint32_t green = Mix(0x14, 0x0A, y, kConsoleHeight);
            uint32_t blue = Mix(0x30, 0x20, y, kConsoleHeight);
            if (y % 4 == 3) blue += 0x0C;  // a faint scan line
            argb = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
        PutRow(file.bytes, kConsoleWidth, argb);
    }
    return file;
}

std::vector<DemoFile> MakeDemoTextureFiles() { return {MakeConsoleBackground()}; }

std::vector<BuiltinImage> MakeLoadingImages() {
    using TexGenLocal::Argb;
    std::vector<BuiltinImage> images;

    BuiltinImage bg = TexGenLocal::Make("loading_bg", 64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        const uint32_t shade = 0x10 + y / 8;
        for (uint32_t x = 0; x < 64; ++x) bg.pixels[size_t(y) * 64 + x] = Argb(255, shade, shade + 4, shade + 8);
    }
    images.push_back(std::move(bg));

    // The stone room seen from a corner: dark walls, a lit floor, the opening in the ceiling with the sun's beam
    // and four pillars.
    BuiltinImage picture = TexGenLocal::Make("loading_picture", 256, 128);
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            const double fx = double(x) / 255.0, fy = double(y) / 127.0;
            // The floor begins at 0.62 of the height and brightens from 70 to 130; the wall above
            // it goes from 36 to 48.
            uint32_t level = fy > 0.62 ? uint32_t(70 + 60 * (fy - 0.62) / 0.38) : uint32_t(36 + 20 * fy);
            const double beamHalf = 0.06 + 0.14 * fy;
            const bool opening = fy < 0.08 && std::fabs(fx - 0.5) < 0.08;
            const bool beam = fy >= 0.08 && std::fabs(fx - 0.5) < beamHalf;
            if (opening) {
                level = 250;
            } else if (beam) {
                level = std::min(255u, level + 70);
            }
            bool pillar = false;
            for (double px : {0.18, 0.36, 0.64, 0.82}) pillar = pillar || (std::fabs(fx - px) < 0.025 && fy > 0.1);
            // Halving comes after the beam, so a pillar also darkens the light that falls on it:
            // the brightest floor, 130 + 70 = 200, becomes 100.
            if (pillar) level = level / 2;
            picture.pixels[size_t(y) * 256 + x] = Argb(255, level, level * 96 / 100, level * 88 / 100);
        }
    }
    images.push_back(std::move(picture));

    BuiltinImage bar = TexGenLocal::Make("loading_bar", 64, 8);
    for (uint32_t& p : bar.pixels) p = Argb(255, 0x7E, 0xCC, 0xC1);
    images.push_back(std::move(bar));

    BuiltinImage frame = TexGenLocal::Make("loading_bar_frame", 64, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool edge = x == 0 || x == 63 || y == 0 || y == 7;
            frame.pixels[size_t(y) * 64 + x] = edge ? Argb(255, 0x7E, 0xCC, 0xC1) : Argb(0, 0, 0, 0);
        }
    }
    images.push_back(std::move(frame));

    // Three quarters of a ring, white on transparency: turned by the loading menu while it waits.
    BuiltinImage spinner = TexGenLocal::Make("loading_spinner", 64, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // 31.5 is the true centre of 64 texels, so the ring can turn about the middle without
            // wobbling. dx and dy are never 0, and the missing quarter is the upper right one.
            const double dx = double(x) - 31.5, dy = double(y) - 31.5;
            const double r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r > 20.0 && r < 29.0 && !(dx > 0.0 && dy < 0.0);
            spinner.pixels[size_t(y) * 64 + x] = ring ? Argb(255, 255, 255, 255) : Argb(0, 255, 255, 255);
        }
    }
    images.push_back(std::move(spinner));

    // The prompt of a loaded level, in words, and the title of the start-up's loading menu.
    images.push_back(TexGenLocal::Words("loading_skip", 256, 32, "PRESS ANY KEY", 3));
    images.push_back(TexGenLocal::Words("loading_title", 256, 32, "KORVANE REDLINE", 2));
    // The saving indicator's word.
    images.push_back(TexGenLocal::Words("hud_saving", 128, 32, "SAVING", 3));
    return images;
}

std::vector<BuiltinImage> MakeMenuImages() {
    using TexGenLocal::Argb;
    BuiltinImage atlas = TexGenLocal::Make("_hud_menu", 256, 256);
    const auto put = [&](uint32_t x, uint32_t y, uint32_t argb) { atlas.pixels[size_t(y) * atlas.width + x] = argb; };
    // The skin's teal (7E CC C1) and a deep shade of it.
    for (uint32_t y = 0; y < 128; ++y) {
        // One pass draws both: the window body at x and its frame 128 texels to the right.
        for (uint32_t x = 0; x < 128; ++x) {
            put(x, y, Argb(0xB0 + y * 0x30 / 128, 0x08, 0x1C + y * 0x08 / 128, 0x20 + y * 0x08 / 128));
            const bool edge = x < 1 || y < 1 || x >= 127 || y >= 127;
            put(128 + x, y, edge ? Argb(0xFF, 0x7E, 0xCC, 0xC1) : 0u);
        }
    }
    for (uint32_t y = 128; y < 160; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            // Alpha falls from 224 at the left to 97 at the right, and the last three rows are the
            // bright line.
            put(x, y, y >= 157 ? Argb(0xFF, 0x7E, 0xCC, 0xC1) : Argb(0xE0 - x * 0x80 / 256, 0x1E, 0x52, 0x50));
        }
    }
    for (uint32_t y = 160; y < 256; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            put(x, y, Argb(0x30, 0x7E, 0xCC, 0xC1));
        }
    }
    return {atlas};
}

std::vector<BuiltinImage> MakeOptionsImages() {
    using namespace TexGenHudLocal;
    std::vector<BuiltinImage> images;
    BuiltinImage gamma = TexGenLocal::Make("gamma_test", 256, 128);
    for (uint32_t y = 0; y < gamma.height; ++y) {
        for (uint32_t x = 0; x < gamma.width; ++x) {
            const bool square = x >= 96 && x < 160 && y >= 32 && y < 96;
            // 186 / 255 raised to 2.2 is about 0.5, the light that equal rows of black and white
            // give together. Blending the rows by scaling the picture would upset that match.
            const uint32_t level = square ? 0xBA : ((y % 2) ? 0xFF : 0x00);
            gamma.pixels[size_t(y) * gamma.width + x] = TexGenLocal::Argb(255, level, level, level);
        }
    }
    images.push_back(std::move(gamma));

    // The body: two grips joined by a bar; drawn as its outline.
    const auto body = [](Point p, double grow) {
        return Disc(p, -0.95, -0.25, 0.5 + grow) || Disc(p, 0.95, -0.25, 0.5 + grow) ||
               Box(p, -1.05 - grow, -0.2 - grow, 1.05 + grow, 0.5 + grow);
    };
    images.push_back(Draw("pad_layout", 256, 160, [&](Point p) {
        // The shape less itself shrunk by 0.07 leaves a line of about that width. Both tests take
        // the union of grips and bar, so the parts' own edges do not cross inside the body.
        const bool outline = body(p, 0.0) && !body(p, -0.07);
        const bool triggers = Box(p, -1.3, 0.78, -0.7, 0.95) || Box(p, 0.7, 0.78, 1.3, 0.95);
        const bool bumpers = Box(p, -1.3, 0.58, -0.7, 0.68) || Box(p, 0.7, 0.58, 1.3, 0.68);
        const bool leftStick = Ring(p, -0.75, 0.15, 0.2, 0.06) || Disc(p, -0.75, 0.15, 0.07);
        const bool rightStick = Ring(p, 0.4, -0.35, 0.2, 0.06) || Disc(p, 0.4, -0.35, 0.07);
        const bool dpad = Box(p, -0.5, -0.42, -0.3, -0.12) || Box(p, -0.55, -0.37, -0.25, -0.17);
        const bool face = Disc(p, 0.75, 0.32, 0.08) || Disc(p, 0.75, -0.02, 0.08) || Disc(p, 0.6, 0.15, 0.08) ||
                          Disc(p, 0.9, 0.15, 0.08);
        const bool menu = Box(p, -0.2, 0.25, -0.08, 0.32) || Box(p, 0.08, 0.25, 0.2, 0.32);
        return outline || triggers || bumpers || leftStick || rightStick || dpad || face || menu;
    }));
    return images;
}

}  // namespace texgen
