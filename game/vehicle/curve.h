#pragma once
// ge_Curve, a named function y(x) given by points and evaluated by linear interpolation. Curves
// come from the scene file's "Curve" blocks and live in the scene's curve list, which owns
// them; the engine's torque curve and the wheels look them up by name. The editing operations
// (insert, move, remove, flags) keep the points in ascending order of x. Game thread only.

#include "game/core/named_list.h"

#include <cstdint>

class ge_Scene;
struct ge_BlockSource;
class ge_BlockReader;
class e3dTokenStream;

struct ge_CurvePoint {
    float x;
    float y;
    int32_t flag;
};

constexpr int32_t GE_CURVE_ROOM = 50; // room of a new curve, and the growth step
// Most points a "Curve" block may give; a larger count is refused with a line naming it.
constexpr int32_t GE_CURVE_MAX_POINTS = 1 << 20;

class ge_Curve : public ge_NamedRecord {
public:
    // Empty name, the axis defaults, no points and room for GE_CURVE_ROOM.
    ge_Curve();
    ~ge_Curve() override;

    // Drops the points and makes room for n (none for n of 0 or less). False, with the line
    // "Errore allocazione punti curva" and no room left, when the array cannot be allocated.
    bool Reserve(int32_t n);
    void Clear() { count = 0; }
    // Point i, or null when i is outside 0..count-1. The pointer lives until the array changes.
    ge_CurvePoint *GetPoint(int32_t i);
    // Index of the first point whose x is greater than x; count when there is none.
    int32_t FindIndex(float x) const;
    // Inserts behind the points of the same or smaller x (growing the room by GE_CURVE_ROOM
    // when full). The new point's index; -1 when the room cannot grow.
    int32_t InsertPoint(float x, float y, int32_t flag);
    // Point i takes x and y when x stays between its neighbours' (equal allowed); else nothing.
    void MovePoint(int32_t i, float x, float y);
    // Removes point i; nothing when i is out of range.
    void RemovePoint(int32_t i);
    void SetFlag(int32_t i, int32_t flag);
    // The flag of point i; 0 when i is out of range.
    int32_t GetFlag(int32_t i) const;
    // y at x: 0 for an empty curve; the first point's y before it, the last point's y at or
    // after it, linear between the two points around x in between.
    float Evaluate(float x) const;
    // Reads a "Curve" block; name becomes the curve's when it has none yet (isNew is not used).
    // Returns 1; 0 after an error line (an axis name that cannot be read, a point count over
    // GE_CURVE_MAX_POINTS, a point array that cannot be allocated), keeping what was read
    // before.
    int32_t Read(const ge_BlockSource &source, const char *name, int32_t isNew);

    char xName[GE_NAME_MAX] = "X-axis";
    char yName[GE_NAME_MAX] = "Y-axis";
    // Axis description, read and kept; evaluation does not use it.
    int32_t xSteps = 20;
    int32_t ySteps = 20;
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 100;
    int32_t yMax = 100;
    ge_CurvePoint *points = nullptr; // owned, capacity entries
    int32_t count = 0;
    int32_t capacity = 0;

private:
    int32_t ReadPoints(ge_BlockReader &reader);
};

// The scene loader's "Curve" block, the stream standing after the block's name: the listed curve
// of that name (the name cut to a record name) reads the block again, or a new curve reads it
// and is appended to the scene's curve list when the read succeeds (freed when it fails).
// The reader's result; 0 when the record cannot be made.
int32_t ge_Curve_ReadBlock(ge_Scene &scene, e3dTokenStream &stream, const char *name);
