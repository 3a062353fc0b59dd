// The Wavefront OBJ/MTL importer and the text description of scenes.

#include "tools/scene_writer/scene_writer.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace p3d {

namespace {

// Two text readers fill the same Scene. ImportObj reads a Wavefront OBJ, pulls in its material
// libraries through ReadMtl, collects triangles per object and only after the last line turns them
// into meshes with their own vertex numbering and material groups. Reader takes a line-based
// description, splits each line into words and hands them to the handler of the block that is
// open; its "obj" statement calls ImportObj on the same scene. Both append to whatever the scene
// already holds, and neither removes what it added when a later line fails.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Reads the whole file in one go. Binary mode keeps any carriage returns, which does no harm
// because the word splitting done later with >> treats them as blanks. An empty file gives an
// empty text and still counts as read.
bool ReadText(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Keeps the trailing slash, so Folder("a/b.obj") is "a/" and Join adds no second one. A path
// without a slash gives an empty string, which Join takes as "use the name as it is".
std::string Folder(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An absolute name ignores the directory: Join("a", "c.mtl") is "a/c.mtl", but Join("a",
// "/x/c.mtl") stays "/x/c.mtl".
std::string Join(const std::string &dir, const std::string &name) {
    if (name.empty() || name[0] == '/' || dir.empty())
        return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Cuts at either kind of slash, since material files may carry paths written with backslashes.
// Folder and Join split on '/' only.
std::string BaseName(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null when the caller does not want the text.
bool Fail(std::string *error, const std::string &why) {
    if (error)
        *error = why;
    return false;
}

// Appends one material per "newmtl" and fills it from the lines that follow, up to the next
// "newmtl". Keywords not handled here are skipped without an error. The textures list is optional
// and receives the paths of the image files, while the material itself keeps only the bare file
// name.
bool ReadMtl(const std::string &path, Scene &scene, std::string *error,
             std::vector<std::string> *textures) {
    std::string text;
    if (!ReadText(path, text))
        return Fail(error, "cannot read " + path);
    std::istringstream lines(text);
    std::string line;
    Material *m = nullptr;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::string key;
        if (!(w >> key) || key[0] == '#')
            continue;
        if (key == "newmtl") {
            scene.materials.emplace_back();
            // Taken again after each emplace_back, because growing the vector may move the
            // materials and leave an older pointer dangling. Nothing else adds materials inside
            // this loop, so m stays valid until the next "newmtl".
            m = &scene.materials.back();
            w >> m->name;
        } else if (!m) {
            // Properties before the first "newmtl" have no material to go to and are dropped.
            continue;
        } else if (key == "Ka") {
            w >> m->ambient[0] >> m->ambient[1] >> m->ambient[2];
        } else if (key == "Kd") {
            w >> m->diffuse[0] >> m->diffuse[1] >> m->diffuse[2];
        } else if (key == "Ks") {
            w >> m->specular[0] >> m->specular[1] >> m->specular[2];
        } else if (key == "Ns") {
            w >> m->shininess;
        } else if (key == "map_Kd") {
            std::string file;
            // Options such as -s come before the file name, which is the last word.
            for (std::string word; w >> word;)
                file = word;
            // For "map_Kd -s 2 2 maps/wood.png" in "a/b.mtl", the material gets "wood.png" and the
            // textures list gets "a/maps/wood.png".
            m->texture = BaseName(file);
            if (textures && !file.empty())
                textures->push_back(Join(Folder(path), file));
        }
    }
    return true;
}

// One corner of an OBJ face: position and texture indices, 0-based; -1 for none.
struct Corner {
    long v = -1, vt = -1;
};

// Reads "v", "v/vt", "v//vn" or "v/vt/vn"; the normal index is never used. The counts must be
// those at the moment the face is read, because negative indices count back from the latest entry.
// The result is false when an index lies beyond what has been read so far, so a face can only
// refer to earlier "v" and "vt" lines.
bool ParseCorner(const std::string &word, long positions, long coords, Corner &c) {
    char *end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // OBJ counts from 1: with 8 positions read, "1" becomes 0 and "-1" becomes 7. A "0", or a word
    // that does not start with a number, becomes -1 and is refused by the range check below.
    c.v = v < 0 ? positions + v : v - 1;
    // Goes on only when something other than a second slash follows the first, so "3//5" and "3/"
    // leave vt at -1, meaning no texture coordinate.
    if (*end == '/' && end[1] != '/' && end[1]) {
        long t = std::strtol(end + 1, &end, 10);
        c.vt = t < 0 ? coords + t : t - 1;
    }
    return c.v >= 0 && c.v < positions && c.vt < coords;
}

// One "o" section while the file is being read. Its corners still index the file-wide position and
// coordinate lists; ImportObj renumbers them per mesh at the end.
struct ObjMesh {
    std::string name;
    // Each triangle carries the name of the material in force when its face was read, so that
    // faces can be grouped later.
    std::vector<std::pair<std::string, std::array<Corner, 3>>> triangles;
};

} // namespace

// Works in two passes: the first gathers positions, coordinates and triangles from the lines, the
// second builds one Mesh per object. The split is needed because the vertex numbering, the
// presence of texture coordinates and the material groups are only known once an object's
// triangles are complete. Keywords not handled here, such as "vn" or "g", are skipped.
bool ImportObj(const std::string &path, Scene &scene, std::string *error,
               std::vector<std::string> *textures) {
    std::string text;
    if (!ReadText(path, text))
        return Fail(error, "cannot read " + path);
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> coords;
    std::vector<ObjMesh> objects;
    std::string base = BaseName(path);
    // Faces before any "usemtl" use this name. The current material carries over from one object
    // to the next, as it is not reset at "o".
    std::string material = "default";
    bool usedDefault = false;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error matches the one a text
        // editor shows.
        ++lineNumber;
        std::istringstream w(line);
        std::string key;
        if (!(w >> key) || key[0] == '#')
            continue;
        if (key == "v") {
            Vec3 p;
            w >> p.x >> p.y >> p.z;
            positions.push_back(p);
        } else if (key == "vt") {
            std::array<float, 2> t{0, 0};
            w >> t[0] >> t[1];
            coords.push_back(t);
        } else if (key == "o") {
            objects.emplace_back();
            w >> objects.back().name;
        } else if (key == "usemtl") {
            w >> material;
        } else if (key == "mtllib") {
            // One "mtllib" line may name several files, each looked up relative to the OBJ's own
            // folder. A library that cannot be read fails the whole import.
            for (std::string file; w >> file;)
                if (!ReadMtl(Join(Folder(path), file), scene, error, textures))
                    return false;
        } else if (key == "f") {
            std::vector<Corner> corners;
            for (std::string word; w >> word;) {
                Corner c;
                if (!ParseCorner(word, long(positions.size()), long(coords.size()), c))
                    return Fail(error, path + ":" + std::to_string(lineNumber) +
                                           ": face index out of range");
                corners.push_back(c);
            }
            // Points and lines written as faces have no area to draw and are passed over without
            // an error.
            if (corners.size() < 3)
                continue;
            // Faces before the first "o" need an object to live in, so one is made and named after
            // the file up to its first dot: "house.obj" gives "house".
            if (objects.empty()) {
                objects.emplace_back();
                objects.back().name = base.substr(0, base.find('.'));
            }
            if (material == "default")
                usedDefault = true;
            // Splits the polygon into a fan around its first corner, keeping the order of the
            // corners: a quad 0 1 2 3 becomes 0 1 2 and 0 2 3. N corners give N - 2 triangles. The
            // fan only suits convex polygons.
            for (std::size_t i = 1; i + 1 < corners.size(); ++i)
                objects.back().triangles.push_back(
                    {material, {corners[0], corners[i], corners[i + 1]}});
        }
    }
    // Checked after the whole file, since a library that defines "default" may be named after the
    // faces that use it. The search covers materials that were in the scene beforehand, so
    // importing several files without materials adds just one "default".
    if (usedDefault) {
        bool known = false;
        for (const Material &m : scene.materials)
            known = known || m.name == "default";
        if (!known) {
            scene.materials.emplace_back();
            scene.materials.back().name = "default";
        }
    }
    for (const ObjMesh &o : objects) {
        // An "o" without any triangles leaves no mesh behind.
        if (o.triangles.empty())
            continue;
        Mesh mesh;
        mesh.name = o.name;
        // Only the positions this object uses, in the order met.
        std::map<long, std::uint16_t> remap;
        // Must be settled over all of the object's triangles before any face is written, because
        // cornerUV holds either one entry per face or nothing at all.
        bool anyUV = false;
        std::map<std::string, std::vector<std::size_t>> byMaterial;
        std::vector<std::string> order;
        for (std::size_t t = 0; t < o.triangles.size(); ++t) {
            const std::string &mat = o.triangles[t].first;
            // The map sorts its keys by name, so this separate list remembers the order in which
            // materials were first met.
            if (!byMaterial.count(mat))
                order.push_back(mat);
            byMaterial[mat].push_back(t);
            for (const Corner &c : o.triangles[t].second) {
                anyUV = anyUV || c.vt >= 0;
                if (!remap.count(c.v)) {
                    // Tested only when a new position is about to be added, so exactly 65528
                    // vertices still pass, with 65527 as the highest index. That also keeps every
                    // index within the 16 bits of a face entry.
                    if (remap.size() >= 65528)
                        return Fail(error, o.name + ": more than 65528 vertices");
                    std::uint16_t index = std::uint16_t(remap.size());
                    remap[c.v] = index;
                    // Pushed in step with remap, so the index just stored is the vertex's place in
                    // the mesh. If a mesh first uses file positions 40, 7 and 40 again, the
                    // vertices are 40 and 7, with indices 0 and 1.
                    mesh.vertices.push_back(positions[std::size_t(c.v)]);
                }
            }
        }
        // Faces grouped by material, in the order the materials first appear.
        for (const std::string &mat : order) {
            Group g;
            g.material = mat;
            // Each group covers one unbroken run of faces. With triangles 0 and 2 in material A
            // and 1 in B, the faces are written 0, 2, 1; A gets first 0 and count 2, B gets first
            // 2 and count 1.
            g.firstFace = std::uint32_t(mesh.faces.size());
            for (std::size_t t : byMaterial[mat]) {
                const auto &tri = o.triangles[t].second;
                mesh.faces.push_back({remap[tri[0].v], remap[tri[1].v], remap[tri[2].v]});
                if (anyUV) {
                    // Starts at zero, so a corner without a coordinate gets 0, 0 while the entry
                    // still keeps its place beside the face.
                    std::array<float, 6> uv{};
                    for (int k = 0; k < 3; ++k)
                        if (tri[k].vt >= 0) {
                            uv[2 * k] = coords[std::size_t(tri[k].vt)][0];
                            // Flips v, as OBJ measures it from the bottom of the image: 0.25 is
                            // stored as 0.75. The "uv" statement of the description stores its
                            // numbers without this flip.
                            uv[2 * k + 1] = 1.0f - coords[std::size_t(tri[k].vt)][1];
                        }
                    mesh.cornerUV.push_back(uv);
                }
            }
            g.faceCount = std::uint32_t(mesh.faces.size()) - g.firstFace;
            mesh.groups.push_back(g);
        }
        scene.meshes.push_back(mesh);
    }
    return true;
}

namespace {

// The description reader: one statement a line, words separated by blanks, "#" starts a
// comment. Blocks open with a keyword and a name and close with "end".
class Reader {
public:
    // Keeps a copy of the directory but only a reference to the scene, which must outlive the
    // reader.
    Reader(const std::string &baseDir, Scene &scene) : baseDir_(baseDir), scene_(scene) {}

    // Goes line by line and stops at the first statement that fails, putting the line number
    // before the text left in problem_. An error inside an imported OBJ therefore shows both
    // places, the description line first and then the OBJ's own file and line.
    bool Run(const std::string &text, std::string *error) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber_;
            std::size_t hash = line.find('#');
            // The comment is cut before the split, so a '#' ends the line even in the middle of a
            // word, and no name or file can contain one.
            if (hash != std::string::npos)
                line.erase(hash);
            words_.clear();
            std::istringstream w(line);
            for (std::string word; w >> word;)
                words_.push_back(word);
            if (words_.empty())
                continue;
            if (!Statement()) {
                if (error)
                    *error = "line " + std::to_string(lineNumber_) + ": " + problem_;
                return false;
            }
        }
        // A missing "end" cannot be seen until the text runs out, so it is checked here and
        // reported without a line number.
        if (block_ != Block::None) {
            if (error)
                *error = "the last block has no \"end\"";
            return false;
        }
        return true;
    }

private:
    // Which kind of item the lines now belong to. Blocks do not nest: an opening keyword inside a
    // block goes to that block's handler like any other word.
    enum class Block { None, Material, Camera, Light, Mesh, Body, Animation };

    const std::string baseDir_;
    Scene &scene_;
    // The words of the current line, keyword first. Run skips empty lines, so the handlers may use
    // words_[0] without checking; later words need a bounds check, which Is, Float and Name make
    // themselves.
    std::vector<std::string> words_;
    int lineNumber_ = 0;
    std::string problem_;
    Block block_ = Block::None;
    // The animation node that "key", "toggle" and "morph" lines add to; null until the first
    // "node" of an animation and again after "end".
    NodeKeys *keys_ = nullptr;

    // Stores the reason and returns false, so that every handler can pass a failure straight up to
    // Run.
    bool Bad(const std::string &why) {
        problem_ = why;
        return false;
    }
    // False for a word that is not there, which lets callers test optional words without looking
    // at the count first. Keywords match in either case, while names are stored as written.
    bool Is(std::size_t i, const char *word) const {
        return i < words_.size() && !strcasecmp(words_[i].c_str(), word);
    }
    // The entire word has to be a number: "1.5" passes, "1.5m" is refused because the conversion
    // stops at the "m".
    bool Float(std::size_t i, float &out) {
        if (i >= words_.size())
            return Bad("missing number after \"" + words_[0] + "\"");
        char *end = nullptr;
        out = std::strtof(words_[i].c_str(), &end);
        if (*end)
            return Bad("\"" + words_[i] + "\" is not a number");
        return true;
    }
    bool Floats(std::size_t from, float *out, int n) {
        for (int k = 0; k < n; ++k)
            if (!Float(from + std::size_t(k), out[k]))
                return false;
        return true;
    }
    // Fills v only after all three numbers have parsed, so a failed line leaves the old value in
    // place.
    bool Vector(std::size_t from, Vec3 &v) {
        float f[3];
        if (!Floats(from, f, 3))
            return false;
        v = {f[0], f[1], f[2]};
        return true;
    }
    // Takes a hexadecimal word such as 0x80000001 with all its 32 bits, which a float could not
    // hold exactly. Other words go through Float and must be zero or more with no fraction, so "3"
    // and "3.0" pass but "3.5" does not.
    bool Uint(std::size_t i, std::uint32_t &out) {
        float f;
        if (i < words_.size() && words_[i].rfind("0x", 0) == 0) {
            out = std::uint32_t(std::strtoul(words_[i].c_str(), nullptr, 16));
            return true;
        }
        // The order of the tests matters: f is only set when Float succeeds. The message given
        // here replaces the one Float left.
        if (!Float(i, f) || f < 0 || f != std::floor(f))
            return Bad("\"" + (i < words_.size() ? words_[i] : std::string()) +
                       "\" is not a whole number");
        out = std::uint32_t(f);
        return true;
    }
    bool Int(std::size_t i, std::int32_t &out) {
        float f;
        if (!Float(i, f) || f != std::floor(f))
            return Bad("not a whole number");
        out = std::int32_t(f);
        return true;
    }
    bool Name(std::size_t i, std::string &out) {
        if (i >= words_.size())
            return Bad("missing name after \"" + words_[0] + "\"");
        out = words_[i];
        return true;
    }

    // Sends the line to the open block's handler. The item being filled is the last one in its
    // list: Open appended it, and nothing adds to that list before "end", since "obj", which adds
    // meshes and materials, is only understood outside a block.
    bool Statement() {
        const std::string &w = words_[0];
        if (block_ == Block::None)
            return Open(w);
        if (!strcasecmp(w.c_str(), "end")) {
            block_ = Block::None;
            // Without this, a "key" placed before the first "node" of the next animation would go
            // to a node of the previous one instead of being refused.
            keys_ = nullptr;
            return true;
        }
        switch (block_) {
        case Block::Material:
            return MaterialWord(scene_.materials.back());
        case Block::Camera:
            return CameraWord(scene_.cameras.back());
        case Block::Light:
            return LightWord(scene_.lights.back());
        case Block::Mesh:
            return MeshWord(scene_.meshes.back());
        case Block::Body:
            return BodyWord(scene_.bodies.back());
        case Block::Animation:
            return AnimationWord(scene_.animations.back());
        default:
            return Bad("unexpected word");
        }
    }

    // Handles a line outside any block. It parses the name first, then appends an empty item and
    // sets block_, so the following lines reach that item. "obj" is complete in one line and opens
    // no block.
    bool Open(const std::string &w) {
        const char *k = w.c_str();
        if (!strcasecmp(k, "obj")) {
            std::string file, why;
            if (!Name(1, file))
                return false;
            // The paths of the images are not asked for here; the imported materials still carry
            // their texture names.
            if (!ImportObj(Join(baseDir_, file), scene_, &why))
                return Bad(why);
            return true;
        }
        std::string name;
        if (!strcasecmp(k, "material")) {
            if (!Name(1, name))
                return false;
            scene_.materials.emplace_back();
            scene_.materials.back().name = name;
            block_ = Block::Material;
        } else if (!strcasecmp(k, "camera")) {
            if (!Name(1, name))
                return false;
            scene_.cameras.emplace_back();
            scene_.cameras.back().name = name;
            block_ = Block::Camera;
        } else if (!strcasecmp(k, "light")) {
            if (!Name(1, name))
                return false;
            scene_.lights.emplace_back();
            scene_.lights.back().name = name;
            block_ = Block::Light;
        } else if (!strcasecmp(k, "mesh")) {
            if (!Name(1, name))
                return false;
            scene_.meshes.emplace_back();
            scene_.meshes.back().name = name;
            block_ = Block::Mesh;
        } else if (!strcasecmp(k, "body")) {
            if (!Name(1, name))
                return false;
            scene_.bodies.emplace_back();
            scene_.bodies.back().name = name;
            scene_.bodies.back().oldForm = Is(2, "old");
            block_ = Block::Body;
        } else if (!strcasecmp(k, "animation")) {
            // Built on the side and appended only after both names and both frame numbers have
            // parsed.
            Animation a;
            if (!Name(1, a.body) || !Name(2, a.name) || !Int(3, a.startFrame) ||
                !Int(4, a.endFrame))
                return false;
            // The long form is the default; only a sixth word "short" turns it off.
            a.longForm = !Is(5, "short");
            scene_.animations.push_back(a);
            block_ = Block::Animation;
        } else {
            return Bad("unknown word \"" + w + "\"");
        }
        return true;
    }

    bool MaterialWord(Material &m) {
        const char *k = words_[0].c_str();
        if (!strcasecmp(k, "ambient"))
            return Floats(1, m.ambient, 3);
        if (!strcasecmp(k, "diffuse"))
            return Floats(1, m.diffuse, 3);
        if (!strcasecmp(k, "specular"))
            return Floats(1, m.specular, 3);
        if (!strcasecmp(k, "shininess"))
            return Float(1, m.shininess);
        if (!strcasecmp(k, "strength"))
            return Float(1, m.strength);
        if (!strcasecmp(k, "shading")) {
            std::uint32_t s;
            if (!Uint(1, s))
                return false;
            m.shading = std::uint16_t(s);
            return true;
        }
        if (!strcasecmp(k, "texture")) {
            if (!Name(1, m.texture))
                return false;
            // The three numbers come together or not at all: "texture a.png" is complete, but
            // "texture a.png 0.5" fails for want of the scales.
            if (words_.size() > 2)
                return Float(2, m.textureWeight) && Float(3, m.scaleU) && Float(4, m.scaleV);
            return true;
        }
        return Bad("unknown material word \"" + words_[0] + "\"");
    }

    bool CameraWord(Camera &c) {
        const char *k = words_[0].c_str();
        if (!strcasecmp(k, "source"))
            return Vector(1, c.source);
        if (!strcasecmp(k, "target"))
            return Vector(1, c.target);
        if (!strcasecmp(k, "roll"))
            return Float(1, c.roll);
        if (!strcasecmp(k, "fov"))
            return Float(1, c.fov);
        if (!strcasecmp(k, "ranges")) {
            c.hasRanges = true;
            return Float(1, c.nearRange) && Float(2, c.farRange);
        }
        return Bad("unknown camera word \"" + words_[0] + "\"");
    }

    bool LightWord(Light &l) {
        const char *k = words_[0].c_str();
        // Replaces the whole value, while "spot" adds its bit to it. "flags" written after "spot"
        // must therefore contain that bit itself, or it is lost.
        if (!strcasecmp(k, "flags"))
            return Uint(1, l.flags);
        if (!strcasecmp(k, "spot")) {
            l.flags |= kLightSpot;
            return true;
        }
        if (!strcasecmp(k, "colour") || !strcasecmp(k, "color"))
            return Floats(1, l.colour, 3);
        if (!strcasecmp(k, "source"))
            return Vector(1, l.source);
        if (!strcasecmp(k, "target"))
            return Vector(1, l.target);
        if (!strcasecmp(k, "multiplier"))
            return Float(1, l.multiplier);
        if (!strcasecmp(k, "range"))
            return Float(1, l.nearRange) && Float(2, l.farRange);
        if (!strcasecmp(k, "hotspot"))
            return Float(1, l.hotSpot);
        if (!strcasecmp(k, "falloff"))
            return Float(1, l.fallOff);
        if (!strcasecmp(k, "exclude")) {
            std::string name;
            if (!Name(1, name))
                return false;
            // One mesh per line, gathered in order. The name is not looked up here, so the mesh
            // may come later in the text.
            l.excluded.push_back(name);
            return true;
        }
        return Bad("unknown light word \"" + words_[0] + "\"");
    }

    bool MeshWord(Mesh &m) {
        const char *k = words_[0].c_str();
        // Replaces all the flags, whereas "hidden", "flesh" and "bone" each add a bit, so it
        // belongs before them in a block.
        if (!strcasecmp(k, "flags"))
            return Uint(1, m.flags);
        if (!strcasecmp(k, "hidden")) {
            m.flags |= kMeshHidden;
            return true;
        }
        if (!strcasecmp(k, "flesh")) {
            m.flags |= kMeshFlesh;
            return Int(1, m.fleshVertexCount);
        }
        if (!strcasecmp(k, "bone")) {
            m.flags |= kMeshBone;
            return Name(1, m.fleshName);
        }
        if (!strcasecmp(k, "position"))
            return Vector(1, m.position);
        if (!strcasecmp(k, "pivot"))
            return Vector(1, m.pivot);
        if (!strcasecmp(k, "scale"))
            return Vector(1, m.scale);
        if (!strcasecmp(k, "extra"))
            return Vector(1, m.extra);
        if (!strcasecmp(k, "rotate")) {
            // Heading about y, in degrees: enough for laying out sample scenes.
            float deg;
            if (!Float(1, deg))
                return false;
            float c = std::cos(deg * kDegrees), s = std::sin(deg * kDegrees);
            // Sets all nine entries, so "rotate" and "matrix" override each other and the later
            // line wins. For 90 degrees, c is about 0 and s is 1, giving rows 0 0 1, 0 1 0 and -1
            // 0 0.
            float r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
            std::copy(r, r + 9, m.matrix);
            return true;
        }
        if (!strcasecmp(k, "matrix"))
            return Floats(1, m.matrix, 9);
        if (!strcasecmp(k, "vertex")) {
            Vec3 v;
            if (!Vector(1, v))
                return false;
            m.vertices.push_back(v);
            return true;
        }
        if (!strcasecmp(k, "weight")) {
            BoneWeight w;
            if (!Uint(1, w.index) || !Float(2, w.weight))
                return false;
            m.weights.push_back(w);
            return true;
        }
        if (!strcasecmp(k, "face")) {
            std::uint32_t i[3];
            if (!Uint(1, i[0]) || !Uint(2, i[1]) || !Uint(3, i[2]))
                return false;
            m.faces.push_back({std::uint16_t(i[0]), std::uint16_t(i[1]), std::uint16_t(i[2])});
            return true;
        }
        if (!strcasecmp(k, "uv")) {
            std::array<float, 6> uv;
            if (!Floats(1, uv.data(), 6))
                return false;
            // Holds the three corners of one face as u, v pairs. Entries have no face number and
            // match by position, so the "uv" lines must come in the order of the "face" lines.
            m.cornerUV.push_back(uv);
            return true;
        }
        if (!strcasecmp(k, "group")) {
            Group g;
            if (!Name(1, g.material))
                return false;
            // With numbers, both are needed, and the group is only added once they have parsed;
            // the comma expression makes the push yield true.
            if (words_.size() > 2)
                return Uint(2, g.firstFace) && Uint(3, g.faceCount) &&
                       (m.groups.push_back(g), true);
            g.firstFace = 0;
            // Counts the faces read up to this line, so the short form has to follow the faces it
            // should cover: after 12 faces it spans 0 to 11, and a thirteenth would be left out.
            g.faceCount = std::uint32_t(m.faces.size());
            m.groups.push_back(g);
            return true;
        }
        if (!strcasecmp(k, "sensor")) {
            m.hasSensor = true;
            return Uint(1, m.sensor.value) && Float(2, m.sensor.radius) &&
                   Vector(3, m.sensor.first) && Vector(6, m.sensor.second);
        }
        return Bad("unknown mesh word \"" + words_[0] + "\"");
    }

    // Adds one node per line, in the order written. "node" may leave out the father, whereas
    // "pivot" needs a father and two points, with words 3 to 5 for the first and 6 to 8 for the
    // second.
    bool BodyWord(Body &b) {
        BodyNode n;
        if (Is(0, "node")) {
            if (!Name(1, n.name))
                return false;
            if (words_.size() > 2)
                n.father = words_[2];
        } else if (Is(0, "pivot")) {
            n.pivot = true;
            if (!Name(1, n.name) || !Name(2, n.father) || !Vector(3, n.pivotPoint) ||
                !Vector(6, n.pivotOffset))
                return false;
        } else {
            return Bad("unknown body word \"" + words_[0] + "\"");
        }
        b.nodes.push_back(n);
        return true;
    }

    // "key TRACK FRAME values... [tcb T C B]"
    template <class Key, class Fill> bool AddKey(Track<Key> &track, int values, Fill fill) {
        Key key;
        float v[4] = {};
        if (!Float(2, key.frame) || !Floats(3, v, values))
            return false;
        // The first word after the values. In "key position 10 1 2 3 tcb 0 0 0" the values are
        // words 3 to 5, so at is 6 and the three settings are words 7 to 9.
        std::size_t at = 3 + std::size_t(values);
        if (Is(at, "tcb")) {
            if (!Float(at + 1, key.tension) || !Float(at + 2, key.continuity) ||
                !Float(at + 3, key.bias))
                return false;
            // One key with "tcb" marks the entire track; the mark is not taken back by later keys
            // without it.
            track.full = true;
        } else if (at < words_.size()) {
            return Bad("unexpected \"" + words_[at] + "\"");
        }
        fill(key, v);
        track.keys.push_back(key);
        return true;
    }

    // A "node" line picks the node, and the lines after it add to that node until the next one.
    // The kind given there has to be known first, because "roll" chooses its track by it.
    bool AnimationWord(Animation &a) {
        if (Is(0, "node")) {
            NodeKeys n;
            if (!Name(1, n.node))
                return false;
            if (Is(2, "camera"))
                n.kind = NodeKind::Camera;
            else if (Is(2, "target"))
                n.kind = NodeKind::Target;
            else if (Is(2, "light"))
                n.kind = NodeKind::Light;
            else if (Is(2, "spot")) {
                n.kind = NodeKind::Light;
                // A spot is a light with an extra mark, so tests on the kind treat both alike.
                n.spot = true;
            } else if (words_.size() > 2 && !Is(2, "mesh"))
                return Bad("node kind must be mesh, camera, target, light or spot");
            a.nodes.push_back(n);
            // Points into the vector and is taken again after each push, since growing it may move
            // the nodes. Nothing else adds nodes while the pointer is in use.
            keys_ = &a.nodes.back();
            return true;
        }
        if (!keys_)
            return Bad("\"" + words_[0] + "\" before the first \"node\"");
        NodeKeys &n = *keys_;
        if (Is(0, "toggle")) {
            std::int32_t f;
            if (!Int(1, f))
                return false;
            n.toggles.push_back(f);
            return true;
        }
        if (Is(0, "morph")) {
            MorphKey k;
            if (!Float(1, k.frame) || !Uint(2, k.words[0]) || !Uint(3, k.words[1]) ||
                !Name(4, k.mesh))
                return false;
            n.hasMorph = true;
            n.morph.push_back(k);
            return true;
        }
        if (!Is(0, "key"))
            return Bad("unknown animation word \"" + words_[0] + "\"");
        auto vector = [](VectorKey &k, const float *v) { k.value = {v[0], v[1], v[2]}; };
        auto scalar = [](FloatKey &k, const float *v) { k.value = v[0]; };
        auto degrees = [](FloatKey &k, const float *v) { k.value = v[0]; };
        if (Is(1, "position"))
            return AddKey(n.position, 3, vector);
        if (Is(1, "scale"))
            return AddKey(n.scale, 3, vector);
        if (Is(1, "colour") || Is(1, "color"))
            return AddKey(n.colour, 3, vector);
        if (Is(1, "rotation"))
            return AddKey(n.rotation, 4, [](RotationKey &k, const float *v) {
                k.axis = {v[0], v[1], v[2]};
                // Only rotation angles are turned into radians here, 90 becoming about 1.5708; fov
                // and roll keys keep the degrees as written.
                k.angle = v[3] * kDegrees;
            });
        if (Is(1, "fov"))
            return AddKey(n.fov, 1, degrees);
        if (Is(1, "roll")) {
            // The same word serves two tracks: a light's roll goes to spotRoll, that of any other
            // node to roll.
            if (n.kind == NodeKind::Light)
                return AddKey(n.spotRoll, 1, degrees);
            return AddKey(n.roll, 1, degrees);
        }
        if (Is(1, "hotspot")) {
            // Either of "hotspot" and "falloff" sets this, even if the other track stays empty.
            n.spotLong = true;
            return AddKey(n.hotSpot, 1, scalar);
        }
        if (Is(1, "falloff")) {
            n.spotLong = true;
            return AddKey(n.fallOff, 1, scalar);
        }
        return Bad("unknown track \"" + (words_.size() > 1 ? words_[1] : std::string()) + "\"");
    }
};

} // namespace

// Makes a new Reader for each call, so no open block or line count carries over, while the scene
// keeps its contents and is added to. File names in "obj" lines are taken relative to baseDir.
bool ParseDescription(const std::string &text, const std::string &baseDir, Scene &scene,
                      std::string *error) {
    Reader reader(baseDir, scene);
    return reader.Run(text, error);
}

// Nothing ties this text to the handlers in Reader, so a word added to or changed in Open or one
// of the block handlers has to be changed here as well.
const char *DescriptionHelp() {
    return R"(Scene description: one statement a line, "#" starts a comment, words are case-blind.
Blocks open with a keyword and a name and close with "end". Angles are degrees.

  obj FILE.obj                    meshes and materials of a Wavefront OBJ (and its MTL)
  material NAME                   ambient R G B | diffuse R G B | specular R G B
                                  shininess S | strength S | shading N
                                  texture FILE [WEIGHT SCALE_U SCALE_V]
  camera NAME                     source X Y Z | target X Y Z | roll A | fov A
                                  ranges NEAR FAR
  light NAME                      colour R G B | source X Y Z | target X Y Z | spot
                                  multiplier M | range NEAR FAR | hotspot H | falloff F
                                  flags N | exclude MESH (one per line)
  mesh NAME                       vertex X Y Z | face A B C | uv U0 V0 U1 V1 U2 V2 (per face)
                                  group MATERIAL [FIRST COUNT] (no numbers: all faces so far)
                                  position X Y Z | pivot X Y Z | scale X Y Z | rotate A
                                  matrix M00 M01 ... M22 | extra X Y Z | hidden | flags N
                                  flesh VERTEX_COUNT (skinned by bones, no vertices stored)
                                  bone FLESH_MESH, then one "weight INDEX W" per vertex
                                  sensor VALUE RADIUS X1 Y1 Z1 X2 Y2 Z2
  body NAME [old]                 node NAME [FATHER]   (a mesh, camera or light; NAME.target
                                                        for a target; no father: a root)
                                  pivot NAME FATHER PX PY PZ OX OY OZ
  animation BODY NAME START END [short]
                                  node NAME [mesh|camera|target|light|spot]
                                  key position|scale|colour FRAME X Y Z [tcb T C B]
                                  key rotation FRAME AX AY AZ ANGLE [tcb T C B]
                                  key fov|roll|hotspot|falloff FRAME V [tcb T C B]
                                  toggle FRAME | morph FRAME W0 W1 MESH
Vertices are stored as given; the engine keeps vertex + position - pivot. Rotation keys turn
from the key before. Chunks are written materials, cameras, meshes, lights, bodies, then
animations, so lights find the meshes they exclude and bodies find their objects.
)";
}

} // namespace p3d
