// Shapes and polygons: their block readers and the containment and distance tests.

#include "game/world/shape.h"

#include "base/core/osi_log.h"
#include "base/text/token_stream.h"
#include "game/state/game.h"

#include <cmath>
#include <cstring>

namespace {

// Reads the bodies of shapes and polygons from a token stream and answers geometric questions
// about them. The shape reader goes word by word up to the closing brace and takes what it knows;
// the polygon reader follows a fixed layout and gives up with an error line when the stream ends
// early. The tests then work on the stored points alone.
bool IsWord(const e3dTokenStream &s, const char *token, const char *word) {
    // A quoted token does not count as a keyword, so a quoted brace does not end a block.
    return (s.flags & E3D_STREAM_IN_QUOTES) == 0 && ge_NameEquals(token, word);
}

void ReadPoint(e3dTokenStream &stream, ge_ShapePoint *p) {
    stream.ReadFloat(&p->x);
    stream.ReadFloat(&p->y);
    stream.ReadFloat(&p->z);
}

} // namespace

int32_t ge_Shape::Parse(e3dTokenStream &stream) {
    // The index in this table is stored as the kind, so the order has to match ge_ShapeKind.
    static const char *const kKinds[] = {"Position", "Portal", "Range", "Entity"};
    char token[E3D_STREAM_MAX_TOKEN + 1];
    while (stream.ReadToken(0, token) >= 0) {
        ge_GetGame().progress += 1;
        if (IsWord(stream, token, "}"))
            break;
        for (int32_t k = 0; k < 4; ++k)
            if (IsWord(stream, token, kKinds[k]))
                kind = k;
        if (IsWord(stream, token, "A:"))
            ReadPoint(stream, &a);
        else if (IsWord(stream, token, "B:"))
            ReadPoint(stream, &b);
    }
    return 1;
}

float ge_Shape::Radius() const {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // A (0, 0, 0) and B (3, 0, 4) give 25, so the radius is 5.
    const float squared = dx * dx + dy * dy + dz * dz;
    return squared == 0.0f ? 0.0f : std::sqrt(squared);
}

int32_t ge_Polygon::Parse(e3dTokenStream &stream) {
    char token[E3D_STREAM_MAX_TOKEN + 1];
    int32_t count = 0;
    if (!stream.ReadInt(&count))
        return osi_ErrorLog("Errore nel parsing %d", int32_t(e3dTokenStream::TOKEN_END));
    // Cleared only once the count has been read: without a count the old points stay, while a
    // later failure leaves the points read so far.
    points.clear();
    int32_t r = stream.ReadToken(0, token);
    if (r < 0)
        return osi_ErrorLog("Errore nel parsing %d", r);
    for (int32_t i = 0; i < count; ++i) {
        ge_ShapePoint p;
        if (!stream.ReadFloat(&p.x) || !stream.ReadFloat(&p.y) || !stream.ReadFloat(&p.z))
            return osi_ErrorLog("Errore nel parsing %d", int32_t(e3dTokenStream::TOKEN_END));
        points.push_back(p);
    }
    r = stream.ReadToken(0, token);
    if (r < 0)
        return osi_ErrorLog("Errore nel parsing %d", r);
    return 1;
}

int32_t ge_Polygon::Contains(float x, float, float z) const {
    const int32_t n = Count();
    if (n < 1)
        return 0;
    int32_t inside = 0;
    // j trails i by one and starts at the last point, so the edge that closes the outline is
    // tested too.
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const ge_ShapePoint &pi = points[size_t(i)], &pj = points[size_t(j)];
        // One end of the span is left out, so a corner shared by two edges is not counted twice.
        // An edge with equal z fails both halves, which keeps the division below from dividing by
        // zero.
        if ((pi.z <= z && z < pj.z) || (pj.z <= z && z < pi.z)) {
            const float xAt = pi.x + (pj.x - pi.x) * (z - pi.z) / (pj.z - pi.z);
            // For the square (0, 0), (4, 0), (4, 4), (0, 4), the point (1, 2) passes only the edge
            // at x 4 and ends inside; (-1, 2) passes both upright edges, flips twice and ends
            // outside.
            if (x < xAt)
                inside = !inside;
        }
    }
    return inside;
}
