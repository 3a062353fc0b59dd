// track_gen: makes the sample circuit Track01 (track01.p3d and its kerb texture kerb.tga).
//
//   track_gen OUTPUT_FOLDER
//
// The circuit is a stadium: two straights of 150 m along z joined by two half circles of 40 m
// radius (a lap of about 551 m). A centre line sampled every metre carries a cross-section of
// road (10 m of asphalt), striped kerbs (1 m each side, rising 4 cm) and a grass margin (14 m
// each side, falling 10 cm), on a flat ground round and inside it. Each surface is its own
// mesh and body (trk_road, trk_kerb, trk_grass, trk_ground, and trk_fence round the ground's
// edge; face groups asphalt, kerb, grass, fence),
// with vertices in world coordinates (100 engine units a metre, the road 1.2 m below the origin
// so that a camera at the origin sees the start straight), faces counter-clockwise seen from
// above. A one-colour sky box (track07_dummy_Sky) and two lights (trk_sun and trk_fill, each a
// body of its own) complete the scene; every mesh body has an animation (sequence 0) holding
// it in place.

#include "tools/scene_writer/scene_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStraight = 150.0; // metres
constexpr double kRadius = 40.0;
constexpr double kStraightStart = -40.0; // z where the start straight begins
constexpr double kRoadHalf = 5.0;
constexpr double kKerb = 1.0;
constexpr double kGrass = 14.0;
constexpr double kBaseY = -1.2; // road height
constexpr double kKerbRise = 0.04;
constexpr double kGrassFall = 0.10;
constexpr double kStripe = 2.0;  // metres of one kerb colour
constexpr double kUnits = 100.0; // engine units a metre
constexpr double kSkyHalf = 150.0;
constexpr double kGroundHalf = 140.0; // the ground round the circuit, inside the sky box
constexpr double kFenceHeight = 1.5;

struct P2 {
    double x, z;
};

// A point of the centre line at arc length s (0 at the start of the start straight) and the
// direction of travel there.
void CentreLine(double s, P2 *p, P2 *dir) {
    const double lap = 2 * kStraight + 2 * kPi * kRadius;
    s = std::fmod(s, lap);
    if (s < 0)
        s += lap;
    const double arc = kPi * kRadius;
    if (s < kStraight) { // start straight, +z at x = 0
        *p = {0, kStraightStart + s};
        *dir = {0, 1};
        return;
    }
    s -= kStraight;
    if (s < arc) { // top half circle around (-R, end of straight), towards -x
        const double a = s / kRadius;
        const P2 c = {-kRadius, kStraightStart + kStraight};
        *p = {c.x + kRadius * std::cos(a), c.z + kRadius * std::sin(a)};
        *dir = {-std::sin(a), std::cos(a)};
        return;
    }
    s -= arc;
    if (s < kStraight) { // back straight, -z at x = -2R
        *p = {-2 * kRadius, kStraightStart + kStraight - s};
        *dir = {0, -1};
        return;
    }
    s -= kStraight;
    const double a = kPi + s / kRadius; // bottom half circle around (-R, start of straight)
    const P2 c = {-kRadius, kStraightStart};
    *p = {c.x + kRadius * std::cos(a), c.z + kRadius * std::sin(a)};
    *dir = {-std::sin(a), std::cos(a)};
}

// The height of the cross-section at offset d (metres, either side) from the centre line.
double Height(double d) {
    d = std::fabs(d);
    if (d <= kRoadHalf)
        return kBaseY;
    if (d <= kRoadHalf + kKerb)
        return kBaseY + kKerbRise * (d - kRoadHalf) / kKerb;
    const double t = (d - kRoadHalf - kKerb) / kGrass;
    return kBaseY + kKerbRise - kGrassFall * t;
}

p3d::Vec3 Engine(double x, double y, double z) {
    return {float(x * kUnits), float(y * kUnits), float(z * kUnits)};
}

// Counter-clockwise seen from above (x to the right, z up the page).
p3d::Face Ccw(const p3d::Mesh &m, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    const p3d::Vec3 &A = m.vertices[a], &B = m.vertices[b], &C = m.vertices[c];
    const double cross = double(B.x - A.x) * (C.z - A.z) - double(B.z - A.z) * (C.x - A.x);
    return cross >= 0 ? p3d::Face{a, b, c} : p3d::Face{a, c, b};
}

// A strip of the cross-section between offsets lo and hi along the whole lap, one quad per
// sample (two triangles). With uv, u runs along the lap in stripes and v across.
void AddStrip(p3d::Mesh &m, double lo, double hi, int samples, double step, bool uv) {
    const auto first = std::uint16_t(m.vertices.size());
    for (int i = 0; i < samples; ++i) {
        P2 p, dir;
        CentreLine(i * step, &p, &dir);
        const P2 left = {-dir.z, dir.x};
        for (double d : {lo, hi})
            m.vertices.push_back(Engine(p.x + left.x * d, Height(d), p.z + left.z * d));
    }
    for (int i = 0; i < samples; ++i) {
        const int j = (i + 1) % samples;
        const auto a = std::uint16_t(first + 2 * i), b = std::uint16_t(first + 2 * i + 1);
        const auto c = std::uint16_t(first + 2 * j), d = std::uint16_t(first + 2 * j + 1);
        const p3d::Face f0 = Ccw(m, a, c, d), f1 = Ccw(m, a, d, b);
        m.faces.push_back(f0);
        m.faces.push_back(f1);
        if (uv) {
            // u counts stripes along the lap (the last quad closes at its own length).
            const double u0 = i * step / (2 * kStripe), u1 = (i + 1) * step / (2 * kStripe);
            auto corner = [&](std::uint16_t v, float out[2]) {
                const bool next = v == c || v == d;
                const bool outer = v == b || v == d;
                out[0] = float(next ? u1 : u0);
                out[1] = outer ? 1.0f : 0.0f;
            };
            for (const p3d::Face &f : {f0, f1}) {
                std::array<float, 6> uvs;
                for (int k = 0; k < 3; ++k)
                    corner(f[k], &uvs[2 * k]);
                m.cornerUV.push_back(uvs);
            }
        }
    }
}

p3d::Mesh Surface(const char *name, const char *material, const std::vector<double> &edges,
                  int samples, double step, bool uv) {
    p3d::Mesh m;
    m.name = name;
    for (size_t k = 0; k + 1 < edges.size(); k += 2)
        AddStrip(m, edges[k], edges[k + 1], samples, step, uv);
    m.groups.push_back({material, 0, std::uint32_t(m.faces.size())});
    return m;
}

// The ground round the circuit and inside it, a centimetre under the grass margin's outer
// edge: a car that leaves the grass still has ground to stand on.
p3d::Mesh Ground() {
    p3d::Mesh m;
    m.name = "trk_ground";
    const double h = kBaseY + kKerbRise - kGrassFall - 0.01, cx = -kRadius, half = kGroundHalf;
    const double cz = kStraightStart + kStraight / 2;
    for (int i = 0; i < 4; ++i)
        m.vertices.push_back(Engine(cx + (i & 1 ? half : -half), h, cz + (i & 2 ? half : -half)));
    m.faces.push_back(Ccw(m, 0, 1, 3));
    m.faces.push_back(Ccw(m, 0, 3, 2));
    m.groups.push_back({"grass", 0, std::uint32_t(m.faces.size())});
    return m;
}

// A fence a metre inside the ground's edge, its four walls facing the circuit: a car that
// runs off the ground's far side stops against it instead of falling off the world.
p3d::Mesh Fence() {
    p3d::Mesh m;
    m.name = "trk_fence";
    const double low = kBaseY + kKerbRise - kGrassFall - 0.01, high = low + kFenceHeight;
    const double cx = -kRadius, cz = kStraightStart + kStraight / 2, half = kGroundHalf - 1.0;
    const P2 corners[4] = {{cx - half, cz - half},
                           {cx + half, cz - half},
                           {cx + half, cz + half},
                           {cx - half, cz + half}};
    for (const P2 &c : corners) {
        m.vertices.push_back(Engine(c.x, low, c.z));
        m.vertices.push_back(Engine(c.x, high, c.z));
    }
    // Corners go anticlockwise seen from above; a wall's front (the side its winding makes
    // counter-clockwise) is the inside.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const auto a = std::uint16_t(2 * i), b = std::uint16_t(2 * i + 1);
        const auto c = std::uint16_t(2 * j), d = std::uint16_t(2 * j + 1);
        m.faces.push_back({a, b, d});
        m.faces.push_back({a, d, c});
    }
    m.groups.push_back({"fence", 0, std::uint32_t(m.faces.size())});
    return m;
}

// A box seen from inside, one colour.
p3d::Mesh Sky() {
    p3d::Mesh m;
    m.name = "track07_dummy_Sky";
    const double h = kSkyHalf;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back(Engine(i & 1 ? h : -h, i & 2 ? h : -h * 0.2, i & 4 ? h : -h));
    // Each side as two triangles wound to face the inside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        m.faces.push_back({std::uint16_t(q[0]), std::uint16_t(q[2]), std::uint16_t(q[1])});
        m.faces.push_back({std::uint16_t(q[0]), std::uint16_t(q[3]), std::uint16_t(q[2])});
    }
    m.groups.push_back({"sky", 0, std::uint32_t(m.faces.size())});
    return m;
}

p3d::Material Colour(const char *name, float r, float g, float b) {
    p3d::Material m;
    m.name = name;
    for (int k = 0; k < 3; ++k) {
        const float c[3] = {r, g, b};
        m.ambient[k] = c[k];
        m.diffuse[k] = c[k];
    }
    return m;
}

// A body holding one mesh, with one animation that keeps it where it is.
void AddBody(p3d::Scene &scene, const std::string &name) {
    p3d::Body body;
    body.name = name;
    p3d::BodyNode node;
    node.name = name;
    body.nodes.push_back(node);
    scene.bodies.push_back(body);
    p3d::Animation anim;
    anim.body = name;
    anim.name = "still";
    anim.startFrame = 0;
    anim.endFrame = 1;
    p3d::NodeKeys keys;
    keys.node = name;
    p3d::VectorKey at;
    keys.position.keys.push_back(at);
    anim.nodes.push_back(keys);
    scene.animations.push_back(anim);
}

// Red and white halves, first row on top; uncompressed 24-bit TGA.
bool WriteKerbTexture(const std::string &path) {
    const int w = 16, h = 2;
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = 2; // true colour
    bytes[12] = w;
    bytes[14] = h;
    bytes[16] = 24;
    bytes[17] = 0x20; // first row on top
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool red = x < w / 2;
            // Blue, green, red.
            bytes.push_back(red ? 30 : 235);
            bytes.push_back(red ? 30 : 235);
            bytes.push_back(red ? 200 : 235);
        }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: track_gen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double lap = 2 * kStraight + 2 * kPi * kRadius;
    const int samples = int(std::lround(lap)); // about a metre each
    const double step = lap / samples;

    p3d::Scene scene;
    scene.materials.push_back(Colour("asphalt", 0.33f, 0.33f, 0.36f));
    p3d::Material kerb = Colour("kerb", 1, 1, 1);
    kerb.texture = "kerb.tga";
    scene.materials.push_back(kerb);
    scene.materials.push_back(Colour("grass", 0.25f, 0.55f, 0.2f));
    scene.materials.push_back(Colour("fence", 0.75f, 0.75f, 0.72f));
    // The scene's background colour (40 90 160), so that the sky and the cleared frame agree.
    scene.materials.push_back(Colour("sky", 40 / 255.0f, 90 / 255.0f, 160 / 255.0f));

    const double r = kRoadHalf, k = kRoadHalf + kKerb, g = kRoadHalf + kKerb + kGrass;
    scene.meshes.push_back(Surface("trk_road", "asphalt", {-r, 0, 0, r}, samples, step, false));
    scene.meshes.push_back(Surface("trk_kerb", "kerb", {-k, -r, r, k}, samples, step, true));
    scene.meshes.push_back(Surface("trk_grass", "grass", {-g, -k, k, g}, samples, step, false));
    scene.meshes.push_back(Ground());
    scene.meshes.push_back(Fence());
    scene.meshes.push_back(Sky());

    p3d::Light sun;
    sun.name = "trk_sun";
    sun.colour[0] = 0.75f, sun.colour[1] = 0.75f, sun.colour[2] = 0.7f;
    sun.source = Engine(50, 400, 120);
    scene.lights.push_back(sun);
    p3d::Light fill;
    fill.name = "trk_fill";
    fill.colour[0] = fill.colour[1] = fill.colour[2] = 0.85f;
    fill.source = Engine(-40, 50, -150);
    scene.lights.push_back(fill);

    for (const p3d::Mesh &m : scene.meshes)
        AddBody(scene, m.name);
    // The lights are bodies too, without an animation: a track made current switches on only
    // the lights of its sets ("trk_*").
    for (const p3d::Light &l : scene.lights) {
        p3d::Body body;
        body.name = l.name;
        p3d::BodyNode node;
        node.name = l.name;
        body.nodes.push_back(node);
        scene.bodies.push_back(body);
    }

    std::string error;
    if (!p3d::WriteFile(folder + "/track01.p3d", scene, &error)) {
        std::fprintf(stderr, "track_gen: %s\n", error.c_str());
        return 1;
    }
    if (!WriteKerbTexture(folder + "/kerb.tga")) {
        std::fprintf(stderr, "track_gen: cannot write %s/kerb.tga\n", folder.c_str());
        return 1;
    }
    size_t triangles = 0;
    for (const p3d::Mesh &m : scene.meshes)
        triangles += m.faces.size();
    std::printf("track01: lap %.1f m, %d samples, %zu triangles\n", lap, samples, triangles);
    return 0;
}
