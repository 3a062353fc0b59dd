#pragma once
// Walk scenes shared by the walk-area tests.

#include "game/walk/walk_bsp.h"

#include <cmath>

namespace walktest {

inline ge_WalkPolygon Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline ge_WalkPolygon Reversed(ge_WalkPolygon p) { return ge_WalkPolygon(p.rbegin(), p.rend()); }

// A 10 x 10 room.
inline ge_WalkScene SquareRoom() {
    ge_WalkScene s;
    s.outline = Square(0, 0, 10, 10);
    return s;
}

// An L: the square 0..10 without its upper right quarter 5..10 x 5..10.
inline ge_WalkScene LRoom() {
    ge_WalkScene s;
    s.outline = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    return s;
}

// A 20 x 12 room with two pillars.
inline ge_WalkScene RoomWithHoles() {
    ge_WalkScene s;
    s.outline = Square(0, 0, 20, 12);
    s.obstacles.push_back(Reversed(Square(4, 3, 8, 9)));
    s.obstacles.push_back(Reversed(Square(12, 2, 15, 6)));
    return s;
}

// A comb: a corridor along the bottom with teeth going up, and a hole in the corridor.
inline ge_WalkScene CombRoom() {
    ge_WalkScene s;
    s.outline = {{0, 0},   {30, 0},  {30, 10}, {26, 10}, {26, 4},  {22, 4},
                 {22, 10}, {18, 10}, {18, 4},  {14, 4},  {14, 10}, {10, 10},
                 {10, 4},  {6, 4},   {6, 10},  {2, 10},  {2, 4},   {0, 4}};
    s.obstacles.push_back(Reversed(Square(11, 1, 13, 2.5)));
    return s;
}

// A star with `spikes` points (2 * spikes outline points), counter-clockwise.
inline ge_WalkScene StarRoom(int spikes, double outer, double inner) {
    ge_WalkScene s;
    for (int i = 0; i < 2 * spikes; ++i) {
        double a = M_PI * i / spikes;
        double r = i % 2 ? inner : outer;
        s.outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return s;
}

} // namespace walktest

namespace walktest {

inline double SegmentDistance(const ge_Point2d &p, const ge_Point2d &a, const ge_Point2d &b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return ge_Point2d_Distance(p, {a.x + t * dx, a.y + t * dy});
}

// Distance from p to the nearest wall of the scene.
inline double WallDistance(const ge_WalkScene &s, const ge_Point2d &p) {
    double best = 1e300;
    ge_WalkScene_ForEachWall(s, [&](const ge_Point2d &a, const ge_Point2d &b) {
        best = std::fmin(best, SegmentDistance(p, a, b));
    });
    return best;
}

// Even-odd rule over every wall: inside the outline and outside every obstacle.
inline bool InsideByRays(const ge_WalkScene &s, const ge_Point2d &p) {
    bool inside = false;
    ge_WalkScene_ForEachWall(s, [&](const ge_Point2d &a, const ge_Point2d &b) {
        if ((a.y > p.y) != (b.y > p.y)) {
            double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x)
                inside = !inside;
        }
    });
    return inside;
}

} // namespace walktest
