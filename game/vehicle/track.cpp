// Tracks: the timing gate, the Track block, the build of the collision meshes and the tree,
// the ray cast and the accessors.

#include "game/vehicle/track.h"

#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/text/token_stream.h"
#include "engine/abi/mesh_layout.h"
#include "game/core/units.h"
#include "game/state/game.h"
#include "game/state/scene.h"
#include "game/state/scene_seams.h"
#include "game/wrappers/entity.h"
#include "game/wrappers/entity_set.h"
#include "game/wrappers/mesh_edit.h"
#include "game/wrappers/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Turns the text of a Track block into the data the cars run on, then answers questions about it.
// Read takes one keyword at a time and lets ReadKeyword fill the fixed tables or replace an entity
// set; Build runs once the block has ended, so surface types may stand anywhere in it and still be
// found by material name. Build poses the objects, copies the collision set's engine meshes into
// physics units and puts all their triangles in one tree. CastRay needs that tree and leaves its
// result, with the triangle it hit, in the caller's wheel contact, where the next cast starts.
void ge_TimelineGate::Set(const float a[3], const float b[3]) {
    for (int k = 0; k < 3; ++k) {
        endA[k] = a[k];
        endB[k] = b[k];
    }
    // Raising the midpoint by 1 in y gives the plane a third point off the line a-b. For a = (0,
    // 0, 0) and b = (10, 0, 0) it is (5, 1, 0), which makes the upright plane z = 0.
    const float mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + 1.0f, (a[2] + b[2]) / 2};
    plane.FromPoints(a, mid, b);
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

namespace {

float DistanceSquared(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

} // namespace

// Direction does not matter, only that the sides differ. With ends (0, 0, 0) and (10, 0, 0) the
// limit is 100: a step from (5, 0, -1) to (5, 0, 1) is 26 from both ends and crosses, while a
// point at (11, 0, 1) is 122 from the first end and rules the step out.
bool ge_TimelineGate::IsCrossed(const float p1[3], const float p2[3]) const {
    if (DistanceSquared(endA, p1) > lengthSquared || DistanceSquared(endA, p2) > lengthSquared ||
        DistanceSquared(endB, p1) > lengthSquared || DistanceSquared(endB, p2) > lengthSquared)
        return false;
    return plane.IsBelow(p1) != plane.IsBelow(p2);
}

// A track can be made before there is a game; the switch is then left alone.
ge_Track::ge_Track(const char *trackName) : ge_NamedRecord(trackName) {
    if (ge_Game *game = ge_GameIfBuilt())
        game->collision = 0;
}

ge_Track::~ge_Track() {
    delete background;
    delete objects;
    delete collision;
    ge_SoundSet_Clear(&sounds);
    delete tree;
    for (int32_t i = 0; i < gateCount; ++i)
        delete gates[i];
    // Mesh faces and tree triangles hold plain pointers to these records, so none of them may be
    // used once the track is gone.
    for (int32_t i = 0; i < surfaceCount; ++i)
        delete surfaceTypes[i];
}

namespace {

void AddProgress(int32_t n) {
    if (ge_Game *game = ge_GameIfBuilt())
        game->progress += n;
}

// Operands that cannot be read stay 0.
void ReadFloats(e3dTokenStream &stream, float *out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = 0.0f;
        stream.ReadFloat(&out[i]);
    }
}

// The next token into buffer (sized for the stream); false when none can be read.
bool NextToken(e3dTokenStream &stream, std::vector<char> &buffer) {
    // The refill may move the buffer, so a pointer taken from data() before this call must not be
    // used after it.
    buffer.assign(static_cast<size_t>(stream.TokenLimit()) + 1, 0);
    if (stream.ReadToken(0, buffer.data()) < 0) {
        // The caller gets an empty string on failure, not part of a token.
        buffer[0] = 0;
        return false;
    }
    return true;
}

// Cuts to size - 1 characters and always ends with a zero: a 40-character prefix keeps its first
// 31.
void CopyCut(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

} // namespace

int32_t ge_Track::Read(ge_Scene &scene, e3dTokenStream &stream) {
    // Done before any keyword is handled, and not undone at the end of Read.
    if (ge_Game *game = ge_GameIfBuilt())
        if (!game->allInRoot && game->gamePath[0])
            e3dPath_ChangeDir(game->gamePath);
    std::vector<char> token;
    for (;;) {
        if (!NextToken(stream, token))
            break;
        // Braces count too. The operands that the handlers below take from the stream are not
        // counted here.
        AddProgress(1);
        if (std::strcmp(token.data(), "}") == 0)
            break;
        // Braces do not nest: an opening one is skipped wherever it stands, and the first closing
        // one between keywords ends the block.
        if (std::strcmp(token.data(), "{") == 0)
            continue;
        // Whatever the earlier keywords stored stays in the track after a failure.
        if (!ReadKeyword(scene, stream, token.data()))
            return 0;
    }
    return Build(scene);
}

// The error log's return value is passed straight on as the result, so the promise of 0 after an
// error rests on it.
int32_t ge_Track::ReadSet(ge_Scene &scene, e3dTokenStream &stream, ge_EntitySet **set,
                          const char *what, bool countProgress) {
    std::vector<char> pattern;
    if (!NextToken(stream, pattern))
        return osi_ErrorLog("errore nel track: %s nella definizione %s", name, what);
    // A repeated keyword replaces the set; the older one is freed.
    delete *set;
    *set = ge_GetSceneEngine()->MakeEntitySet(scene.world, pattern.data(), "createdset");
    // The set may be null here, so it is checked before its members are counted. A background of
    // 50 members adds 300.
    if (countProgress && *set)
        AddProgress(6 * (*set)->memberCount);
    return 1;
}

int32_t ge_Track::ReadPosition(e3dTokenStream &stream, ge_TrackPosition *table, int32_t *count,
                               int32_t max, const char *what) {
    // A full table refuses the entry before reading it: its numbers stay in the stream.
    if (*count >= max)
        return osi_ErrorLog("errore nel track: %s nella definizione delle %s superato massimo "
                            "numero consentito",
                            name, what);
    // The entry is counted before its numbers are read, so one cut short by the end of the stream
    // still takes a place, with zeros for what is missing.
    ReadFloats(stream, table[(*count)++], 6);
    return 1;
}

// Each branch must take exactly its own operands from the stream, or Read would treat a leftover
// number as the next keyword.
int32_t ge_Track::ReadKeyword(ge_Scene &scene, e3dTokenStream &stream, const char *word) {
    auto is = [word](const char *keyword) { return ge_NameEquals(word, keyword); };
    if (is("Prefix:")) {
        std::vector<char> value;
        if (!NextToken(stream, value))
            return osi_ErrorLog("errore nel track: %s nella definizione del prefisso", name);
        CopyCut(prefix, sizeof prefix, value.data());
        return 1;
    }
    if (is("backgrd:"))
        return ReadSet(scene, stream, &background, "del background", true);
    if (is("objects:"))
        return ReadSet(scene, stream, &objects, "degli objects", false);
    if (is("Collision:"))
        return ReadSet(scene, stream, &collision, "degli objects", false);
    if (is("Timeline:")) {
        // The first three numbers are one end of the gate, the last three the other.
        float v[6];
        ReadFloats(stream, v, 6);
        // Past the 20th the numbers are consumed and dropped.
        if (gateCount < GE_TRACK_GATES)
            gates[gateCount++] = new ge_TimelineGate(v, v + 3);
        return 1;
    }
    if (is("GridPosition:"))
        return ReadPosition(stream, grid, &gridCount, GE_TRACK_GRID, "GridPosition");
    if (is("PitPosition:"))
        return ReadPosition(stream, pit, &pitCount, GE_TRACK_PIT, "PitPosition");
    if (is("SurfaceType:")) {
        std::vector<char> surfaceName;
        // The order of the tests matters: a full table fails before the name is taken. Unlike a
        // surplus gate, a surplus surface type ends the reading of the block.
        if (surfaceCount >= GE_TRACK_SURFACES || !NextToken(stream, surfaceName))
            return osi_ErrorLog("errore nel track: %s nella definizione delle surfaceType", name);
        ge_SurfaceType *s = new ge_SurfaceType;
        CopyCut(s->name, sizeof s->name, surfaceName.data());
        // A factor the stream has no token for keeps its 1.0.
        stream.ReadFloat(&s->grip);
        stream.ReadFloat(&s->rolling);
        surfaceTypes[surfaceCount++] = s;
        return 1;
    }
    // Any word not matched above goes to the sound set. Its answer is not looked at, so an unknown
    // word does not stop the block.
    ge_SoundSet_ParseTrackLine(&sounds, this, &scene, stream, word);
    return 1;
}

void ge_Track::PlaceObjects() {
    if (!objects)
        return;
    objects->BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *h = objects->Next()) {
        // The table is fetched on first need and may still be null afterwards, hence the second
        // check below.
        if (!h->animTable)
            h->GetAnimTable(nullptr, nullptr, 0, 0);
        const ge_AnimInfo *first = h->animTable;
        // A body without animations keeps its pose.
        if (!first || !first->animation)
            continue;
        h->SetVectorV(&first->startPosition.x, GE_VEC_POSITION);
        h->SetOrientation(1, first->startOrientation);
        h->PlaySequence(0, 0);
    }
}

int32_t ge_Track::Build(ge_Scene &scene) {
    PlaceObjects();
    if (collision && collision->memberCount > 0) {
        collision->BeginIteration(GE_SET_LIST, nullptr);
        while (ge_NodeHandle *h = collision->Next()) {
            ge_CollisionMesh *mesh = new (std::nothrow) ge_CollisionMesh;
            if (!mesh)
                return osi_ErrorLog("errore nel track: %s nella definizione del collision mesh",
                                    name);
            // An entity without an engine mesh is passed over and the build goes on; only a failed
            // allocation stops it.
            if (BuildCollisionMesh(mesh, scene.world, h->Name(), this))
                meshes.Append(mesh);
            else
                delete mesh;
        }
    }
    for (ge_CollisionMesh *m = meshes.First(); m; m = meshes.Next(m))
        m->ComputeSphere();
    // Comes last because the tree copies the corners out of the meshes: a mesh changed or added
    // later is not seen until the tree is built again.
    BuildTriangleTree();
    return 1;
}

int32_t ge_Track::BuildCollisionMesh(ge_CollisionMesh *mesh, ge_World *world, const char *meshName,
                                     const ge_Track *track) {
    if (!world || !meshName)
        return 0;
    // The edit is freed on return, so everything the collision mesh keeps has to be copied out
    // before then.
    std::unique_ptr<ge_MeshEdit> edit(world->GetMeshEdit(meshName));
    if (!edit)
        return 0;
    // Counts beyond the arrays the mesh was made with are not read.
    const int32_t vertexCount = std::max(0, std::min(edit->vertexCount, edit->initialVertices));
    const int32_t faceCount = std::max(0, std::min(edit->faceCount, edit->initialFaces));
    const int32_t groupCount = std::max(0, std::min(edit->groupCount, edit->initialGroups));
    std::vector<float> vertices(static_cast<size_t>(vertexCount) * 3);
    for (int32_t i = 0; i < vertexCount; ++i) {
        vertices[size_t(i) * 3 + 0] = edit->positions[i].x;
        vertices[size_t(i) * 3 + 1] = edit->positions[i].y;
        vertices[size_t(i) * 3 + 2] = edit->positions[i].z;
    }
    std::vector<uint16_t> faces(static_cast<size_t>(faceCount) * 3);
    for (int32_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k)
            faces[size_t(i) * 3 + k] = edit->faces[i].v[k];
    std::vector<ge_CollisionGroup> groups;
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(groupCount));
    for (int32_t g = 0; g < groupCount; ++g) {
        int32_t first = 0, count = 0;
        const e3dMeshGroup *group = edit->FaceGroup(g, &first, &count);
        if (!group)
            continue;
        // The length is bounded by the array because a material name that fills it may have no
        // terminating zero.
        names.emplace_back(group->material, strnlen(group->material, sizeof group->material));
        groups.push_back({nullptr, first, count});
    }
    // The name pointers are set only once all the strings are in place, since moving a short
    // std::string can change its c_str(). The two lists share an index because a group that is
    // skipped enters neither.
    for (size_t g = 0; g < groups.size(); ++g)
        groups[g].name = names[g].c_str();
    // The source only borrows: the vectors, the strings and the edit must outlive the call below.
    const ge_CollisionSource source = {meshName,        vertices.data(), vertexCount,
                                       faces.data(),    faceCount,       edit->matrix->m,
                                       &edit->pivot->x, groups.data(),   int32_t(groups.size())};
    FillCollisionMesh(mesh, source, track);
    return 1;
}

void ge_Track::FillCollisionMesh(ge_CollisionMesh *mesh, const ge_CollisionSource &src,
                                 const ge_Track *track) {
    const int32_t vertexCount = std::max(0, src.vertexCount);
    const int32_t faceCount = std::max(0, src.faceCount);
    const float *m = src.matrix;
    const float *t = src.position;
    // With a world scale of 1 the divisor is 100: under an identity matrix, a vertex at x = 200 in
    // a mesh placed at x = 50 ends at 2.5.
    const float toPhysics = 100.0f * ge_WorldScale;
    mesh->vertices.resize(static_cast<size_t>(vertexCount) * 3);
    for (int32_t i = 0; i < vertexCount; ++i) {
        const float *v = &src.vertices[size_t(i) * 3];
        float *out = &mesh->vertices[size_t(i) * 3];
        for (int r = 0; r < 3; ++r)
            out[r] = (m[r * 3 + 0] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2] + t[r]) /
                     toPhysics;
    }
    mesh->faces.resize(static_cast<size_t>(faceCount));
    for (int32_t i = 0; i < faceCount; ++i) {
        ge_CollisionFace &f = mesh->faces[size_t(i)];
        for (int k = 0; k < 3; ++k)
            f.v[k] = src.faces[size_t(i) * 3 + k];
        // A face that no group gives a surface type keeps null, and a ray that hits it hands that
        // null to the wheel contact.
        f.surface = nullptr;
    }
    for (int32_t g = 0; track && g < src.groupCount; ++g) {
        const ge_CollisionGroup &group = src.groups[g];
        // The sum is made in 64 bits so that it cannot overflow. Of 100 faces, a group of 10 from
        // face 90 fits; one of 20 from there would end at 110 and is skipped whole. Where groups
        // overlap, the later one wins.
        if (group.first < 0 || group.first >= faceCount ||
            int64_t(group.first) + group.count > int64_t(faceCount))
            continue;
        const int8_t s = track->FindSurfaceType(group.name);
        if (s < 0)
            continue;
        for (int32_t i = group.first; i < group.first + group.count; ++i)
            mesh->faces[size_t(i)].surface = track->surfaceTypes[s];
    }
    // A face that names a vertex past the mesh's would read outside it: dropped.
    size_t kept = 0;
    // Runs after the surface types are given out, because the groups count faces by their original
    // places. The faces close up in place: kept never passes i, so no face is overwritten before
    // it is read. If face 1 of 5 is dropped, faces 2 to 4 move to places 1 to 3.
    for (size_t i = 0; i < mesh->faces.size(); ++i) {
        const ge_CollisionFace &f = mesh->faces[i];
        if (f.v[0] >= vertexCount || f.v[1] >= vertexCount || f.v[2] >= vertexCount) {
            osi_ErrorLog("collision mesh %s: face %d names a vertex past %d, skipped",
                         src.name ? src.name : "", int(i), vertexCount);
            continue;
        }
        mesh->faces[kept++] = f;
    }
    mesh->faces.resize(kept);
}

void ge_Track::BuildTriangleTree() {
    ge_TriangleTree *fresh = new ge_TriangleTree;
    for (ge_CollisionMesh *m = meshes.First(); m; m = meshes.Next(m))
        fresh->AddCollisionMesh(*m);
    // All triangles must be in before this call, as Build only splits a tree whose root has no
    // children yet.
    fresh->Build();
    // The triangles live in the tree, so a lastTriangle taken from the former one must not be
    // given to CastRay after this.
    delete tree;
    tree = fresh;
}

namespace {

// The working values of one ray cast.
struct RayQuery {
    const float *origin;
    const float *dir;
    ge_WheelContact *contact;
    // The smallest accepted distance so far, in lengths of dir.
    float best;
    bool hit;

    static int32_t OnTriangle(ge_CollisionTriangle *tri, void *context) {
        RayQuery &q = *static_cast<RayQuery *>(context);
        float t, u, v;
        if (!ge_RayTriangleIntersect(q.origin, q.dir, tri->V(0), tri->V(1), tri->V(2), &t, &u, &v))
            return 1;
        q.hit = true;
        // Of equal distances the later triangle wins.
        if (t >= 0.0f && !(t > q.best)) {
            // Hits at 0.8, 0.3 and 0.5 leave 0.3: each accepted one lowers the limit for those
            // after it. With origin (0, 1, 0) and dir (0, -2, 0), a distance of 0.5 gives the
            // point (0, 0, 0).
            q.best = t;
            for (int k = 0; k < 3; ++k)
                q.contact->hitPoint[k] = q.origin[k] + t * q.dir[k];
            q.contact->surface = tri->surface;
            q.contact->lastTriangle = tri;
        }
        // Returning 0 would end the tree walk, and a nearer triangle in a later leaf would be
        // missed.
        return 1;
    }
};

} // namespace

void ge_Track::CastRay(const float origin[3], const float dir[3], ge_WheelContact *contact) const {
    if (!tree || !contact)
        return;
    // The start value is also the reach: a hit farther than 9999 lengths of dir is not taken.
    RayQuery q{origin, dir, contact, 9999.0f, false};
    // A car's wheel often stays on one triangle from step to step, so a hit here saves the tree
    // walk; no other triangle is then compared with it.
    if (contact->lastTriangle) {
        RayQuery::OnTriangle(contact->lastTriangle, &q);
        if (q.hit)
            return;
    }
    // Written before the walk, so that any accepted hit replaces it.
    for (int k = 0; k < 3; ++k)
        contact->hitPoint[k] = origin[k] + dir[k];
    ge_Aabb box;
    ge_Aabb_FromSegment(&box, origin, dir, 1.0f);
    tree->Query(box, RayQuery::OnTriangle, &q);
}

ge_TimelineGate *ge_Track::GetTimelineGate(int32_t i) const {
    return i >= 0 && i < gateCount ? gates[i] : nullptr;
}

int8_t ge_Track::FindSurfaceType(const char *surfaceName) const {
    if (!surfaceName)
        return -1;
    // The first match wins, so a repeated name never reaches its later entry. The index is at most
    // 49 and fits the int8_t.
    for (int32_t i = 0; i < surfaceCount; ++i)
        if (ge_NameEquals(surfaceTypes[i]->name, surfaceName))
            return static_cast<int8_t>(i);
    return -1;
}

void ge_Track::MeanBackgroundPosition(float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (!background)
        return;
    int32_t n = 0;
    float sum[3] = {0, 0, 0};
    background->BeginIteration(GE_SET_LIST, nullptr);
    while (ge_NodeHandle *h = background->Next()) {
        // Other kinds are left out of both the sum and the count.
        if (h->kind != GE_KIND_MESH)
            continue;
        if (!h->animTable)
            h->GetAnimTable(nullptr, nullptr, 0, 0);
        float p[3] = {0, 0, 0};
        if (h->animTable && h->animTable->animation) {
            p[0] = h->animTable->startPosition.x;
            p[1] = h->animTable->startPosition.y;
            p[2] = h->animTable->startPosition.z;
        } else {
            // Without a sequence the entity's present position stands for its start.
            h->GetVector(p, GE_VEC_POSITION);
        }
        float scale[3] = {1, 1, 1};
        h->GetScale(scale);
        // Each axis is scaled on its own: (10, 0, 4) with scale (2, 1, 1) adds (20, 0, 4). With a
        // second entity at the origin the mean is (10, 0, 2).
        for (int k = 0; k < 3; ++k)
            sum[k] += p[k] * scale[k];
        ++n;
    }
    // Avoids dividing by zero; out already holds zeros.
    if (n == 0)
        return;
    for (int k = 0; k < 3; ++k)
        out[k] = sum[k] / static_cast<float>(n);
}
