// Encoding of binary scene file chunks, field by field in little-endian order.

#include "tools/scene_writer/scene_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace p3d {

// Shifting, rather than copying memory, fixes the byte order whatever the host uses: 0x1234 is
// stored as 34 12.
void Buffer::U16(std::uint16_t v) {
    bytes.push_back(std::uint8_t(v));
    bytes.push_back(std::uint8_t(v >> 8));
}

// Lowest byte first, so kMagic, 0x0E3D0002, becomes 02 00 3D 0E.
void Buffer::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
}

// Stores the bit pattern, not a converted number, and leaves the byte order to U32: 1.0f is
// 0x3F800000 and becomes 00 00 80 3F.
void Buffer::F32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    U32(bits);
}

void Buffer::Vec(const Vec3 &v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
}

// The cut at 31 keeps the last byte zero, so the field always ends in a terminator. Encode can be
// called without Check, so an overlong name can get this far.
void Buffer::Name(const std::string &name) {
    char field[32] = {};
    std::memcpy(field, name.data(), name.size() < 31 ? name.size() : 31);
    bytes.insert(bytes.end(), field, field + 32);
}

// Bits are only added, never cleared: flags 0x1 with corner coordinates gives 0x21, and a bit set
// by hand stays set even when its data is empty.
std::uint32_t Mesh::StoredFlags() const {
    std::uint32_t f = flags;
    if (!cornerUV.empty())
        f |= kMeshCornerUV;
    if (!normals.empty())
        f |= kMeshSeparateNormals;
    if (hasSensor)
        f |= kMeshSensor;
    return f;
}

// The bone flag wins when both are set. Check and AppendMesh both take the count from here, so the
// limit on face indices and the count in the file agree.
std::int32_t Mesh::VertexCount() const {
    bool flesh = (flags & kMeshFlesh) && !(flags & kMeshBone);
    return flesh ? fleshVertexCount : std::int32_t(vertices.size());
}

void AppendMaterial(Buffer &out, const Material &m) {
    out.U32(kTagMaterial);
    out.Name(m.name);
    // A copy, as the material is const. The texture block below depends on this flag and not on
    // the name, so the flag and the layout agree even when the flag was set by hand.
    std::uint16_t mapFlags = m.mapFlags;
    if (!m.texture.empty())
        mapFlags |= kMapTexture;
    out.U16(m.shading);
    out.U16(mapFlags);
    for (const float *c : {m.ambient, m.diffuse, m.specular})
        for (int i = 0; i < 3; ++i)
            out.F32(c[i]);
    out.F32(m.shininess);
    out.F32(m.strength);
    if (mapFlags & kMapTexture) {
        out.Name(m.texture);
        out.F32(m.textureWeight);
        out.F32(m.scaleU);
        out.F32(m.scaleV);
    }
    out.U32(kEnd);
}

void AppendCamera(Buffer &out, const Camera &c) {
    out.U32(kTagCamera);
    out.Name(c.name);
    out.Vec(c.source);
    out.Vec(c.target);
    out.F32(c.roll);
    out.F32(c.fov);
    // The word after fov is either kLongForm or kEnd, and that alone tells the two forms apart.
    if (c.hasRanges) {
        out.U32(kLongForm);
        out.F32(c.nearRange);
        out.F32(c.farRange);
    }
    out.U32(kEnd);
}

void AppendLight(Buffer &out, const Light &l) {
    out.U32(kTagLight);
    out.Name(l.name);
    // The list is written by flag, as for a material's texture: a flag set by hand with no names
    // gives a count of 0.
    std::uint32_t flags = l.flags;
    if (!l.excluded.empty())
        flags |= kLightExcludedList;
    out.U32(flags);
    for (float c : l.colour)
        out.F32(c);
    out.Vec(l.source);
    out.Vec(l.target);
    out.F32(l.multiplier);
    out.F32(l.nearRange);
    out.F32(l.farRange);
    out.F32(l.hotSpot);
    out.F32(l.fallOff);
    if (flags & kLightExcludedList) {
        out.U32(std::uint32_t(l.excluded.size()));
        for (const std::string &name : l.excluded)
            out.Name(name);
    }
    out.U32(kEnd);
}

// The layout depends on the kind of mesh. A bone mesh has a flesh name, positions and weights but
// no faces; a flesh mesh has faces and groups but no positions; any other mesh has positions,
// faces and groups. The optional blocks follow the stored flags, so a change to one must be
// matched in StoredFlags.
void AppendMesh(Buffer &out, const Mesh &m) {
    out.U32(kTagMesh);
    out.Name(m.name);
    std::uint32_t flags = m.StoredFlags();
    bool bone = flags & kMeshBone;
    bool flesh = !bone && (flags & kMeshFlesh);
    out.U32(flags);
    out.Vec(m.pivot);
    // Column by column.
    for (int k = 0; k < 9; ++k)
        out.F32(m.matrix[3 * (k % 3) + k / 3]);
    out.Vec(m.position);
    out.Vec(m.scale);
    if (m.hasSensor) {
        out.U32(m.sensor.value);
        out.F32(m.sensor.radius);
        out.Vec(m.sensor.first);
        out.Vec(m.sensor.second);
    }
    if (bone) {
        out.Name(m.fleshName);
        out.U32(std::uint32_t(m.vertices.size()));
    } else {
        out.U32(std::uint32_t(m.VertexCount()));
        out.U32(std::uint32_t(m.faces.size()));
        out.U32(std::uint32_t(m.groups.size()));
    }
    if (!flesh)
        for (const Vec3 &v : m.vertices)
            out.Vec(v);
    if (bone)
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
            // Missing weights are filled with index 0 and weight 0 to keep one record per vertex.
            // This matters only when Encode is called directly, as Check refuses unequal counts.
            BoneWeight w = i < m.weights.size() ? m.weights[i] : BoneWeight{};
            out.U32(w.index);
            out.F32(w.weight);
        }
    out.Vec(m.extra);
    if (!bone) {
        for (const Face &f : m.faces)
            for (std::uint16_t i : f)
                out.U16(i);
        for (const Group &g : m.groups) {
            out.Name(g.material);
            out.U32(g.firstFace);
            out.U32(g.faceCount);
        }
        // Tests the flag, not the vector, so that the block is there whenever the flag says so;
        // faces without coordinates get zeros. Each face takes 6 floats, 24 bytes.
        if (flags & kMeshCornerUV)
            for (std::size_t f = 0; f < m.faces.size(); ++f)
                for (int k = 0; k < 6; ++k)
                    out.F32(f < m.cornerUV.size() ? m.cornerUV[f][k] : 0.0f);
    }
    // Run lengths default to 1 and normal indices to the face's own vertex indices, so a mesh with
    // one normal per vertex needs to supply normals only. With 3 vertices, 3 normals and 1 face
    // the block takes 4 + 36 + 3 + 6 = 49 bytes.
    if (flags & kMeshSeparateNormals) {
        out.U32(std::uint32_t(m.normals.size()));
        for (const Vec3 &n : m.normals)
            out.Vec(n);
        for (std::int32_t i = 0; i < m.VertexCount(); ++i)
            out.bytes.push_back(std::size_t(i) < m.runLengths.size() ? m.runLengths[i] : 1);
        // A bone mesh wrote no face count above, so it must not write face indices here either.
        std::size_t faces = bone ? 0 : m.faces.size();
        for (std::size_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k)
                out.U16(f < m.normalIndices.size() ? m.normalIndices[f][k] : m.faces[f][k]);
    }
    out.U32(kEnd);
}

void AppendBody(Buffer &out, const Body &b) {
    if (b.oldForm) {
        out.U32(kTagBodyOld);
    } else {
        out.U32(kTagBody);
        out.U32(0);
        out.U32(0);
    }
    out.Name(b.name);
    for (const BodyNode &n : b.nodes) {
        // Nodes that are not pivots get the mesh tag, even when they name a camera or a light. A
        // pivot's two vectors come before its names.
        out.U32(n.pivot ? kTagPivot : kTagMesh);
        if (n.pivot) {
            out.Vec(n.pivotPoint);
            out.Vec(n.pivotOffset);
        }
        out.Name(n.name);
        // An empty father is stored as "NULL", the same text BodyNode has by default.
        out.Name(n.father.empty() ? std::string("NULL") : n.father);
    }
    out.U32(kEnd);
}

namespace {

// Must be given the same full value as the head of the track, since that word fixes the key size:
// 8 or 20 bytes for a float key, 16 or 28 for a vector key, 20 or 32 for a rotation key.
void Tcb(Buffer &out, bool full, float t, float c, float b) {
    if (!full)
        return;
    out.F32(t);
    out.F32(c);
    out.F32(b);
}

// An empty track still writes its 8-byte head. Tracks carry no tag and are known by their
// position, so leaving one out would shift those after it.
void WriteTrack(Buffer &out, const Track<FloatKey> &track) {
    out.U32(track.full ? 1 : 0);
    out.I32(std::int32_t(track.keys.size()));
    for (const FloatKey &k : track.keys) {
        out.F32(k.frame);
        Tcb(out, track.full, k.tension, k.continuity, k.bias);
        out.F32(k.value);
    }
}

void WriteTrack(Buffer &out, const Track<VectorKey> &track) {
    out.U32(track.full ? 1 : 0);
    out.I32(std::int32_t(track.keys.size()));
    for (const VectorKey &k : track.keys) {
        out.F32(k.frame);
        Tcb(out, track.full, k.tension, k.continuity, k.bias);
        out.Vec(k.value);
    }
}

void WriteTrack(Buffer &out, const Track<RotationKey> &track) {
    out.U32(track.full ? 1 : 0);
    out.I32(std::int32_t(track.keys.size()));
    for (const RotationKey &k : track.keys) {
        out.F32(k.frame);
        Tcb(out, track.full, k.tension, k.continuity, k.bias);
        out.Vec(k.axis);
        out.F32(k.angle);
    }
}

// Pivot nodes are animated as NodeKind::Mesh and so take the default as well.
std::uint32_t NodeTag(NodeKind kind) {
    switch (kind) {
    case NodeKind::Camera:
        return kTagCamera;
    case NodeKind::Target:
        return kTagTarget;
    case NodeKind::Light:
        return kTagLight;
    default:
        return kTagMesh;
    }
}

} // namespace

void AppendAnimation(Buffer &out, const Animation &a) {
    out.U32(kTagAnimation);
    out.Name(a.body);
    out.Name(a.name);
    // The end frame is written twice in the long form: frames 10 to 50 give 50, kLongForm, 10, 50,
    // while the short form gives 50 alone. The first word thus means the same in both.
    if (a.longForm) {
        out.I32(a.endFrame);
        out.U32(kLongForm);
        out.I32(a.startFrame);
        out.I32(a.endFrame);
    } else {
        out.I32(a.endFrame);
    }
    for (const NodeKeys &n : a.nodes) {
        out.U32(NodeTag(n.kind));
        out.Name(n.node);
        switch (n.kind) {
        case NodeKind::Mesh:
            // The marker cannot be mistaken for a track, because without a morph block the next
            // word is the position track's full word, 0 or 1.
            if (n.hasMorph) {
                out.U32(kMorphBlock);
                out.I32(std::int32_t(n.morph.size()));
                for (const MorphKey &k : n.morph) {
                    out.F32(k.frame);
                    out.U32(k.words[0]);
                    out.U32(k.words[1]);
                    out.Name(k.mesh);
                }
            }
            WriteTrack(out, n.position);
            WriteTrack(out, n.scale);
            WriteTrack(out, n.rotation);
            out.I32(std::int32_t(n.toggles.size()));
            for (std::int32_t f : n.toggles)
                out.I32(f);
            break;
        case NodeKind::Camera:
            WriteTrack(out, n.position);
            WriteTrack(out, n.fov);
            WriteTrack(out, n.roll);
            break;
        case NodeKind::Target:
            WriteTrack(out, n.position);
            break;
        case NodeKind::Light:
            WriteTrack(out, n.position);
            WriteTrack(out, n.colour);
            // spotLong counts only for a spot light; its marker stands where the next node's tag
            // or kEnd would otherwise be.
            if (n.spot) {
                WriteTrack(out, n.spotRoll);
                if (n.spotLong) {
                    out.U32(kLongForm);
                    WriteTrack(out, n.hotSpot);
                    WriteTrack(out, n.fallOff);
                }
            }
            break;
        }
    }
    out.U32(kEnd);
}

// Does no checking; WriteFile runs Check first. Bodies come after the objects they name, and
// animations after the bodies they move. An empty scene gives 8 bytes: the magic and the end word.
std::vector<std::uint8_t> Encode(const Scene &scene, bool oldMagic) {
    Buffer out;
    out.U32(oldMagic ? kMagicOld : kMagic);
    for (const Material &m : scene.materials)
        AppendMaterial(out, m);
    for (const Camera &c : scene.cameras)
        AppendCamera(out, c);
    // Lights after meshes: a light looks up the meshes it excludes as it is read.
    for (const Mesh &m : scene.meshes)
        AppendMesh(out, m);
    for (const Light &l : scene.lights)
        AppendLight(out, l);
    for (const Body &b : scene.bodies)
        AppendBody(out, b);
    for (const Animation &a : scene.animations)
        AppendAnimation(out, a);
    out.U32(kEnd);
    return out.bytes;
}

namespace {

bool NameFits(const std::string &name) { return !name.empty() && name.size() <= 31; }

} // namespace

// Stops at the first problem and returns its text, starting with the kind and name of the object.
std::string Check(const Scene &scene) {
    auto named = [](const char *kind, const std::string &name) {
        return std::string(kind) + " \"" + name + "\": ";
    };
    for (const Material &m : scene.materials)
        if (!NameFits(m.name) || m.texture.size() > 31)
            return named("material", m.name) + "name or texture name empty or over 31 characters";
    for (const Camera &c : scene.cameras)
        if (!NameFits(c.name))
            return named("camera", c.name) + "name empty or over 31 characters";
    for (const Light &l : scene.lights)
        if (!NameFits(l.name))
            return named("light", l.name) + "name empty or over 31 characters";
    for (const Mesh &m : scene.meshes) {
        if (!NameFits(m.name))
            return named("mesh", m.name) + "name empty or over 31 characters";
        // A signed 64-bit value, so that comparing it with the 16-bit indices below involves no
        // unsigned conversion.
        std::int64_t v = m.VertexCount();
        if (v > 65528)
            return named("mesh", m.name) + "more than 65528 vertices";
        bool bone = m.flags & kMeshBone;
        if (bone && m.weights.size() != m.vertices.size())
            return named("mesh", m.name) + "a bone mesh needs one weight per vertex";
        if (bone && !NameFits(m.fleshName))
            return named("mesh", m.name) + "a bone mesh needs the name of its flesh mesh";
        if (bone && !m.faces.empty())
            return named("mesh", m.name) + "a bone mesh has no faces";
        for (const Face &f : m.faces)
            for (std::uint16_t i : f)
                if (i >= v)
                    return named("mesh", m.name) + "face index beyond the vertices";
        // The sum is made in 64 bits because it could wrap in 32: 0xFFFFFFFF + 2 would become 1
        // and pass. With 10 faces, a group from face 8 may hold 2 faces but not 3.
        for (const Group &g : m.groups)
            if (std::uint64_t(g.firstFace) + g.faceCount > m.faces.size() || g.material.size() > 31)
                return named("mesh", m.name) + "group beyond the faces or material name too long";
        if (!m.cornerUV.empty() && m.cornerUV.size() != m.faces.size())
            return named("mesh", m.name) + "corner coordinates for some faces only";
        if (!m.normals.empty()) {
            if (m.normals.size() > 65528)
                return named("mesh", m.name) + "more than 65528 normals";
            for (const Face &f : m.normalIndices)
                for (std::uint16_t i : f)
                    if (i >= m.normals.size())
                        return named("mesh", m.name) + "normal index beyond the normals";
        }
        for (const BoneWeight &w : m.weights)
            if (!std::isfinite(w.weight))
                return named("mesh", m.name) + "bone weight not finite";
    }
    for (const Body &b : scene.bodies) {
        if (!NameFits(b.name))
            return named("body", b.name) + "name empty or over 31 characters";
        // The father may be empty, as AppendBody turns that into "NULL"; the node's own name may
        // not.
        for (const BodyNode &n : b.nodes)
            if (!NameFits(n.name) || n.father.size() > 31)
                return named("body", b.name) + "node or father name empty or over 31 characters";
    }
    for (const Animation &a : scene.animations)
        if (!NameFits(a.name) || !NameFits(a.body))
            return named("animation", a.name) + "name or body name empty or over 31 characters";
    return {};
}

// The scene is checked and fully encoded before the file is opened, since opening with "wb"
// empties an existing file. A refused scene therefore leaves the old file as it was. error may be
// null.
bool WriteFile(const std::string &path, const Scene &scene, std::string *error, bool oldMagic) {
    std::string problem = Check(scene);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    std::vector<std::uint8_t> bytes = Encode(scene, oldMagic);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail to reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error)
        *error = "cannot write " + path;
    return ok;
}

} // namespace p3d
