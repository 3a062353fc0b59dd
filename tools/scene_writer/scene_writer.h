#pragma once
// The writer of binary scene files (.p3d, .anj): plain records of every chunk kind the
// engine reads, their encoding little-endian byte by byte, a Wavefront OBJ/MTL importer and
// a small text description of whole scenes (bodies and key-frame animations included). Used
// by the p3d_writer tool and by tests to make fixtures. Not part of the deliverables.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace p3d {

constexpr std::uint32_t kMagic = 0x0E3D0002;
constexpr std::uint32_t kMagicOld = 0x0E3D0001;
constexpr std::uint32_t kEnd = 0xFFFFED00;
constexpr std::uint32_t kLongForm = 0xF0F01234;
constexpr std::uint32_t kMorphBlock = 0x1D700;

constexpr std::uint32_t kTagMaterial = 0xF000AABB;
constexpr std::uint32_t kTagCamera = 0xF001AABB;
constexpr std::uint32_t kTagLight = 0xF002AABB;
constexpr std::uint32_t kTagMesh = 0xF003AABB;
constexpr std::uint32_t kTagBodyOld = 0xF004AABB;
constexpr std::uint32_t kTagPivot = 0xF005AABB;
constexpr std::uint32_t kTagTarget = 0xF006AABB;
constexpr std::uint32_t kTagAnimation = 0xF007AABB;
constexpr std::uint32_t kTagBody = 0xF044AABB;

// Mesh flags the writer sets or the reader reacts to.
constexpr std::uint32_t kMeshHidden = 0x1;
constexpr std::uint32_t kMeshCornerUV = 0x20;
constexpr std::uint32_t kMeshSeparateNormals = 0x40;
constexpr std::uint32_t kMeshFlesh = 0x10000;
constexpr std::uint32_t kMeshBone = 0x20000;
constexpr std::uint32_t kMeshSensor = 0x80000000u;
// Light flags.
constexpr std::uint32_t kLightSpot = 0x1;
constexpr std::uint32_t kLightExcludedList = 0x100;
// Material map flag of a texture.
constexpr std::uint16_t kMapTexture = 0x2;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Material {
    std::string name;
    std::uint16_t shading = 2;  // Gouraud
    std::uint16_t mapFlags = 0; // kMapTexture is added when texture is set
    float ambient[3] = {0.2f, 0.2f, 0.2f};
    float diffuse[3] = {0.8f, 0.8f, 0.8f};
    float specular[3] = {0, 0, 0};
    float shininess = 0, strength = 0;
    std::string texture; // file name of the texture image; empty: none
    float textureWeight = 1, scaleU = 1, scaleV = 1;
};

struct Camera {
    std::string name;
    Vec3 source, target{0, 0, 1};
    float roll = 0, fov = 45;
    bool hasRanges = false; // the longer form with near and far range
    float nearRange = 1, farRange = 10000;
};

struct Light {
    std::string name;
    std::uint32_t flags = 0; // kLightExcludedList is added when excluded names are given
    float colour[3] = {1, 1, 1};
    Vec3 source, target;
    float multiplier = 1, nearRange = 0, farRange = 0, hotSpot = 0, fallOff = 0;
    std::vector<std::string> excluded; // meshes the light does not reach
};

struct Group {
    std::string material;
    std::uint32_t firstFace = 0, faceCount = 0;
};

struct BoneWeight {
    std::uint32_t index = 0; // flesh vertex
    float weight = 0;
};

struct Sensor {
    std::uint32_t value = 0;
    float radius = 0;
    Vec3 first, second;
};

using Face = std::array<std::uint16_t, 3>;

struct Mesh {
    std::string name;
    std::uint32_t flags = 0; // kMeshFlesh or kMeshBone set by hand; the others follow the data
    Vec3 pivot;
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row by row (stored column by column)
    Vec3 position;
    Vec3 scale{1, 1, 1};
    bool hasSensor = false;
    Sensor sensor;
    std::string fleshName; // bone meshes: the flesh mesh they deform
    // As stored: the engine keeps file vertex + position - pivot. A flesh mesh stores no
    // vertices; vertexCount gives its count then.
    std::vector<Vec3> vertices;
    std::int32_t fleshVertexCount = 0;
    std::vector<BoneWeight> weights; // bone meshes: one per vertex
    Vec3 extra;
    std::vector<Face> faces;
    std::vector<Group> groups;
    std::vector<std::array<float, 6>> cornerUV; // per face, (u, v) of its three corners
    // Separate normals: normals, one byte per vertex and the normal indices of each face.
    std::vector<Vec3> normals;
    std::vector<std::uint8_t> runLengths;
    std::vector<Face> normalIndices;

    std::uint32_t StoredFlags() const;
    std::int32_t VertexCount() const;
};

// A node of a body: an object of the scene (mesh, camera or light, by name; "name.target"
// for a camera's or light's target) or a pivot of its own.
struct BodyNode {
    std::string name;
    std::string father = "NULL";
    bool pivot = false;
    Vec3 pivotPoint, pivotOffset;
};

struct Body {
    std::string name;
    bool oldForm = false; // tag 0xF004AABB, without the 8 extra bytes
    std::vector<BodyNode> nodes;
};

// Keys: tension, continuity and bias are written only for tracks in the full form.
struct FloatKey {
    float frame = 0, tension = 0, continuity = 0, bias = 0, value = 0;
};
struct VectorKey {
    float frame = 0, tension = 0, continuity = 0, bias = 0;
    Vec3 value;
};
struct RotationKey {
    float frame = 0, tension = 0, continuity = 0, bias = 0;
    Vec3 axis;
    float angle = 0; // radians, a turn from the key before
};
template <class Key> struct Track {
    bool full = false;
    std::vector<Key> keys;
};

struct MorphKey {
    float frame = 0;
    std::uint32_t words[2] = {0, 0};
    std::string mesh;
};

enum class NodeKind { Mesh, Camera, Target, Light };

// The keys of one node in one animation; which tracks are written follows the node kind:
// mesh and pivot nodes: morph block (when hasMorph), position, scale, rotation, toggles;
// camera: position, fov, roll; target: position; light: position, colour and, for a spot
// light, its roll and (with spotLong) hot spot and fall-off.
struct NodeKeys {
    std::string node;
    NodeKind kind = NodeKind::Mesh;
    bool hasMorph = false;
    std::vector<MorphKey> morph;
    Track<VectorKey> position, scale;
    Track<RotationKey> rotation;
    std::vector<std::int32_t> toggles;
    Track<FloatKey> fov, roll;
    Track<VectorKey> colour;
    bool spot = false, spotLong = false;
    Track<FloatKey> spotRoll, hotSpot, fallOff;
};

struct Animation {
    std::string body;
    std::string name;
    bool longForm = true; // with the start frame
    std::int32_t startFrame = 0, endFrame = 0;
    std::vector<NodeKeys> nodes;
};

struct Scene {
    std::vector<Material> materials;
    std::vector<Camera> cameras;
    std::vector<Light> lights;
    std::vector<Mesh> meshes;
    std::vector<Body> bodies;
    std::vector<Animation> animations;
};

// Little-endian words appended to a byte buffer.
class Buffer {
public:
    std::vector<std::uint8_t> bytes;
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void F32(float f);
    void Vec(const Vec3 &v);
    void Name(const std::string &name); // 32 bytes, cut to 31 characters, zero-filled
};

// One chunk each, tag and name included.
void AppendMaterial(Buffer &out, const Material &m);
void AppendCamera(Buffer &out, const Camera &c);
void AppendLight(Buffer &out, const Light &l);
void AppendMesh(Buffer &out, const Mesh &m);
void AppendBody(Buffer &out, const Body &b);
void AppendAnimation(Buffer &out, const Animation &a);

// The whole file: magic, materials, cameras, meshes, lights, bodies, animations, end word.
std::vector<std::uint8_t> Encode(const Scene &scene, bool oldMagic = false);
// Checks what the engine would refuse (counts, indices, name lengths). Empty when fine.
std::string Check(const Scene &scene);
// Encode and write. False with a reason in *error.
bool WriteFile(const std::string &path, const Scene &scene, std::string *error,
               bool oldMagic = false);

// Wavefront OBJ: each "o" object (or the whole file) becomes a mesh named after it, each
// "usemtl" a material group; polygons are split into fans; "vt" gives corner texture
// coordinates (v flipped, first row on top). The "mtllib" files add materials (Ka, Kd, Ks,
// Ns, map_Kd). False with a reason in *error. Textures named by map_Kd are listed in
// *textures (as written in the MTL, relative to its folder) when textures is not null.
bool ImportObj(const std::string &path, Scene &scene, std::string *error,
               std::vector<std::string> *textures = nullptr);

// The text description (see DescriptionHelp()). Files it names are relative to baseDir.
bool ParseDescription(const std::string &text, const std::string &baseDir, Scene &scene,
                      std::string *error);
const char *DescriptionHelp();

} // namespace p3d
