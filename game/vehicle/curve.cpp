// Curves: points, editing, evaluation and the "Curve" block.

#include "game/vehicle/curve.h"

#include "base/core/osi_log.h"
#include "game/state/scene.h"
#include "game/vehicle/block_reader.h"

#include <cstring>
#include <new>

// Holds a function as an array of points and answers y for a given x by linear interpolation.
// FindIndex is the shared search: InsertPoint uses it to choose the slot of a new point, Evaluate
// to pick the two points around x. Reserve throws the old points away, so ReadPoints calls it
// before filling the array, while InsertPoint grows the array itself to keep them.
// ge_Curve_ReadBlock finds or makes the curve and hands it the stream; Read then takes the block
// line by line.
ge_Curve::ge_Curve() { Reserve(GE_CURVE_ROOM); }

ge_Curve::~ge_Curve() { delete[] points; }

// The old array is freed and the three fields cleared before the new one is requested, so a failed
// allocation leaves a consistent empty curve, which Evaluate answers with 0.
bool ge_Curve::Reserve(int32_t n) {
    delete[] points;
    points = nullptr;
    capacity = 0;
    count = 0; // the points held before are gone
    if (n <= 0)
        return true;
    points = new (std::nothrow) ge_CurvePoint[size_t(n)]();
    if (!points) {
        osi_ErrorLog("Errore allocazione punti curva");
        return false;
    }
    capacity = n;
    return true;
}

ge_CurvePoint *ge_Curve::GetPoint(int32_t i) {
    if (i < 0 || i >= count)
        return nullptr;
    return &points[i];
}

int32_t ge_Curve::FindIndex(float x) const {
    // A linear walk gives the first greater x even when a file's points are out of order, which
    // keeps Evaluate's divisor positive.
    for (int32_t i = 0; i < count; ++i)
        if (points[i].x > x)
            return i;
    return count;
}

int32_t ge_Curve::InsertPoint(float x, float y, int32_t flag) {
    if (count + 1 > capacity) {
        // Widened to 64 bits so that the sum cannot overflow before the limit is checked. A full
        // curve of 50 points grows to room for 100.
        int64_t room = int64_t(count) + GE_CURVE_ROOM;
        if (room > GE_CURVE_MAX_POINTS + GE_CURVE_ROOM)
            return -1;
        // Allocated beside the old array, not through Reserve, which would drop the points. If it
        // fails, the curve is still as it was.
        auto *grown = new (std::nothrow) ge_CurvePoint[size_t(room)]();
        if (!grown) {
            osi_ErrorLog("Errore allocazione punti curva");
            return -1;
        }
        if (count)
            memcpy(grown, points, sizeof(ge_CurvePoint) * size_t(count));
        delete[] points;
        points = grown;
        capacity = int32_t(room);
    }
    int32_t i = FindIndex(x);
    // The ranges overlap, hence memmove. Inserting x = 5 into 1, 5, 9 gives i = 2 and shifts only
    // the 9; at i == count nothing moves.
    memmove(points + i + 1, points + i, sizeof(ge_CurvePoint) * size_t(count - i));
    points[i] = {x, y, flag};
    ++count;
    return i;
}

void ge_Curve::MovePoint(int32_t i, float x, float y) {
    if (i < 0 || i >= count)
        return;
    if (i > 0 && x < points[i - 1].x)
        return;
    if (i < count - 1 && x > points[i + 1].x)
        return;
    points[i].x = x;
    points[i].y = y;
}

void ge_Curve::RemovePoint(int32_t i) {
    if (i < 0 || i >= count)
        return;
    memmove(points + i, points + i + 1, sizeof(ge_CurvePoint) * size_t(count - i - 1));
    --count;
}

void ge_Curve::SetFlag(int32_t i, int32_t flag) {
    if (i >= 0 && i < count)
        points[i].flag = flag;
}

int32_t ge_Curve::GetFlag(int32_t i) const { return (i >= 0 && i < count) ? points[i].flag : 0; }

float ge_Curve::Evaluate(float x) const {
    if (count <= 0)
        return 0.0f;
    int32_t i = FindIndex(x);
    if (i == 0)
        return points[0].y;
    if (i == count)
        return points[count - 1].y;
    // Here a.x <= x < b.x, since b is the first point beyond x. With points (0, 0) and (10, 20), x
    // = 4 gives i = 1 and 0 + 4 / 10 * 20 = 8.
    const ge_CurvePoint &a = points[i - 1];
    const ge_CurvePoint &b = points[i];
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

int32_t ge_Curve::ReadPoints(ge_BlockReader &r) {
    int32_t n = 0;
    r.ReadInt(&n);
    if (n < 0) {
        osi_ErrorLog("Curve %s: bad point count %d, read as 0", name, n);
        n = 0;
    }
    if (n > GE_CURVE_MAX_POINTS) {
        osi_ErrorLog("Curve %s: Points: %d is more than the %d points a curve holds", name, n,
                     GE_CURVE_MAX_POINTS);
        // A refused count also drops the points of an earlier read, leaving an empty curve with
        // the starting room.
        Reserve(GE_CURVE_ROOM);
        return 0;
    }
    // The extra room lets that many points be inserted after the read before the array has to
    // grow.
    if (!Reserve(n + GE_CURVE_ROOM))
        return 0;
    count = n;
    for (int32_t i = 0; i < n; ++i) {
        ge_CurvePoint &p = points[i];
        if (!r.ReadFloat(&p.x) || !r.ReadFloat(&p.y) || !r.ReadInt(&p.flag)) {
            // The stream ran out: keep the points read whole.
            count = i;
            break;
        }
    }
    return 1;
}

int32_t ge_Curve::Read(const ge_BlockSource &source, const char *givenName, int32_t /*isNew*/) {
    // A curve that reads its block again keeps the name it is listed under.
    if (!name[0] && givenName)
        ge_CopyName(name, givenName);
    ge_BlockReader r(source);
    while (r.Next()) {
        if (r.Is("XName:")) {
            if (!r.ReadWord(xName, sizeof xName))
                return 0;
        } else if (r.Is("YName:")) {
            if (!r.ReadWord(yName, sizeof yName))
                return 0;
        } else if (r.Is("XSteps:")) {
            r.ReadInt(&xSteps);
        } else if (r.Is("YSteps:")) {
            r.ReadInt(&ySteps);
        } else if (r.Is("XMin:")) {
            r.ReadInt(&xMin);
        } else if (r.Is("YMin:")) {
            r.ReadInt(&yMin);
        } else if (r.Is("XMax:")) {
            r.ReadInt(&xMax);
        } else if (r.Is("YMax:")) {
            r.ReadInt(&yMax);
        } else if (r.Is("Points:")) {
            if (!ReadPoints(r))
                return 0;
        }
    }
    if (r.RefusedNumber("Curve", name))
        return 0;
    return 1;
}

int32_t ge_Curve_ReadBlock(ge_Scene &scene, e3dTokenStream &stream, const char *name) {
    // Listed names are cut to a record name, so look up the name the same way.
    char key[GE_NAME_MAX];
    ge_CopyName(key, name);
    // The listed object is refilled in place, so pointers to the curve, such as an engine's
    // torqueCurve, remain valid. It stays in the list even when this read fails.
    if (ge_Curve *curve = scene.curves.Find(key))
        return curve->Read(ge_BlockSource::Stream(stream), key, 0);
    auto *curve = new (std::nothrow) ge_Curve;
    if (!curve) {
        osi_ErrorLog("Errore allocazione punti curva");
        return 0;
    }
    int32_t result = curve->Read(ge_BlockSource::Stream(stream), key, 1);
    if (result)
        scene.curves.Append(curve);
    else
        delete curve;
    return result;
}
