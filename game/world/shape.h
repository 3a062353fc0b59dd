#pragma once
// Shapes and polygons of the scene files: a ge_Shape is a named pair of points with a kind (a
// start position, a portal segment, a circular range, the place of an entity made at load),
// a ge_Polygon a named outline for containment tests in the x/z plane. Coordinates are world
// units as written. The scene owns both in its named lists. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>
#include <vector>

class e3dTokenStream;

enum ge_ShapeKind : int32_t {
    GE_SHAPE_POSITION = 0,
    GE_SHAPE_PORTAL = 1,
    GE_SHAPE_RANGE = 2,
    GE_SHAPE_ENTITY = 3,
};

struct ge_ShapePoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class ge_Shape : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;

    // One shape body, after the name, up to "}" or the end of the stream: the kind words
    // Position, Portal, Range, Entity (the last wins), "A:" and "B:" with three numbers each;
    // other words are passed over. Every token adds 1 to the loading progress. 1.
    int32_t Parse(e3dTokenStream &stream);
    // A Range shape's radius: the length of A - B over all three axes.
    float Radius() const;

    ge_ShapePoint a, b;
    int32_t kind = GE_SHAPE_POSITION;
};

class ge_Polygon : public ge_NamedRecord {
public:
    using ge_NamedRecord::ge_NamedRecord;

    // The body after the name: a count, "{", count points of three numbers, "}". The points
    // grow as they come. 0 after "Errore nel parsing %d" when the stream ends first.
    int32_t Parse(e3dTokenStream &stream);
    // 1 when (x, z) lies inside the closed outline (crossing-number rule, no tolerance).
    int32_t Contains(float x, float y, float z) const;
    int32_t IsOutside(float x, float y, float z) const { return !Contains(x, y, z); }
    int32_t Count() const { return static_cast<int32_t>(points.size()); }

    std::vector<ge_ShapePoint> points;
};

// A named pair of points; nothing makes one (the world's ranges are Range shapes).
class ge_Range : public ge_NamedRecord {
public:
    ge_Range(const char *name, const ge_ShapePoint &a, const ge_ShapePoint &b)
        : ge_NamedRecord(name), a(a), b(b) {}
    ge_ShapePoint a, b;
};
