// Walk-area files: the scene, bsp and pathfinding sections, read and written.

#include "game/walk/walk_file.h"

#include "base/core/osi_log.h"
#include "game/walk/walk_path.h"
#include "platform/os/os.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Deeper trees are refused: the queries recurse once per level.
constexpr int MaxTreeDepth = 2048;

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// With a count of 0 no index passes, so an empty array refuses any reference into it.
bool InRange(int32_t v, size_t count) { return v >= 0 && (size_t)v < count; }

bool ReadPoint(ge_WalkReader &in, ge_Point2d *p) {
    return in.ReadDouble(&p->x) && in.ReadDouble(&p->y);
}

// A count of at least 0; else the stream is damaged with why.
bool ReadCount(ge_WalkReader &in, int32_t *count, const char *why) {
    // A word that does not parse and a negative number end in the same damage; after the second,
    // count holds the negative value and must not be used.
    if (in.ReadInt(count) && *count >= 0)
        return true;
    in.Damage(why);
    return false;
}

// The word; else the stream is damaged as a section (the word "bsp" or "pathfinding") without it.
bool ExpectIn(ge_WalkReader &in, const char *section, const char *word) {
    if (in.Expect(word))
        return true;
    char why[96];
    std::snprintf(why, sizeof why, "%s section without \"%s\"", section, word);
    in.Damage(why);
    return false;
}

// count records, each read by read (false when the data ends first), added to out; else the
// stream is damaged with past.
template <typename T, typename Read>
bool ReadRecords(ge_WalkReader &in, int32_t count, std::vector<T> &out, const char *past,
                 Read read) {
    // Nothing is reserved from count, which comes from the data: out grows only as records are
    // read, so a count of 2000000000 in a short file stops at the end of the data instead of
    // asking for that much memory. On failure the records already added stay in out for the caller
    // to drop.
    for (int32_t i = 0; i < count; ++i) {
        T record{};
        if (!read(record)) {
            in.Damage(past);
            return false;
        }
        out.push_back(record);
    }
    return true;
}

// A poly block: "poly", the count, then the points. Empty outlines are allowed (no walk area);
// a polygon of one or two points cannot close and a repeated point makes a zero-length wall.
bool ReadPoly(ge_WalkReader &in, ge_WalkPolygon *poly) {
    poly->clear();
    int32_t count = 0;
    if (!in.Expect("poly") || !in.ReadInt(&count)) {
        in.Damage("bad poly block");
        return false;
    }
    if (count < 0) {
        in.Damage("negative point count");
        return false;
    }
    if (!ReadRecords(in, count, *poly, "point count past the data",
                     [&](ge_Point2d &p) { return ReadPoint(in, &p); }))
        return false;
    if (count == 1 || count == 2) {
        in.Damage("polygon that does not close");
        return false;
    }
    // The modulo pairs the last point with the first, the wall that closes the outline: 4 points
    // give the pairs 0-1, 1-2, 2-3 and 3-0. An empty outline skips the loop, and with it a modulo
    // by zero. Coordinates are compared exactly and only between neighbours, so an outline may
    // meet itself at a corner.
    for (size_t i = 0; i < poly->size(); ++i) {
        const ge_Point2d &a = (*poly)[i];
        const ge_Point2d &b = (*poly)[(i + 1) % poly->size()];
        if (a.x == b.x && a.y == b.y) {
            in.Damage("coincident points make a zero-length wall");
            return false;
        }
    }
    return true;
}

void WritePoint(ge_WalkWriter &out, const ge_Point2d &p) {
    out.Text("  ").Double(p.x).Text(" ").Double(p.y).EndLine();
}

void WritePoly(ge_WalkWriter &out, const ge_WalkPolygon &poly) {
    out.Line("poly").Int((int32_t)poly.size()).EndLine();
    for (const ge_Point2d &p : poly)
        WritePoint(out, p);
}

// Writes the tree in preorder: the node's line, the whole front subtree, then the back one, with
// "-1" for a null child. A single node with splitter 4, region 2 and items 7 and 9 gives the lines
// "4 2 7 9 -1", "-1" and "-1". ReadNode relies on this order.
void WriteNode(ge_WalkWriter &out, const ge_BspNode *node) {
    if (!node) {
        out.Line("-1");
        return;
    }
    out.Int(node->splitter).Text(" ").Int(node->region);
    for (int32_t item : node->items)
        out.Text(" ").Int(item);
    out.Line(" -1");
    WriteNode(out, node->front.get());
    WriteNode(out, node->back.get());
}

// Rebuilds what WriteNode writes. A first number of -1 stands for no node and leaves *out as it
// was, which is null for a fresh child. That test comes before the depth check, so a tree of
// exactly MaxTreeDepth levels (depth 0 to 2047) is accepted, with its closing -1 marks read at
// depth 2048.
bool ReadNode(ge_WalkReader &in, std::unique_ptr<ge_BspNode> *out, ge_BspNode *parent, int depth) {
    int32_t splitter = 0;
    if (!in.ReadInt(&splitter)) {
        in.Damage("bad tree node");
        return false;
    }
    if (splitter == -1)
        return true;
    if (depth >= MaxTreeDepth) {
        in.Damage("tree too deep");
        return false;
    }
    auto node = std::make_unique<ge_BspNode>();
    node->splitter = splitter;
    node->parent = parent;
    if (!in.ReadInt(&node->region)) {
        in.Damage("bad tree node");
        return false;
    }
    // The items have no count in front; -1 ends them, so -1 can never be an item itself.
    for (;;) {
        int32_t item = 0;
        if (!in.ReadInt(&item)) {
            in.Damage("bad tree node");
            return false;
        }
        if (item == -1)
            break;
        node->items.push_back(item);
    }
    // self is taken before the move, which leaves node empty; the node's address does not change,
    // so it can serve as the children's parent. The node joins the tree before its children are
    // read, so after a failure further down it is still owned through *out.
    ge_BspNode *self = node.get();
    *out = std::move(node);
    return ReadNode(in, &self->front, self, depth + 1) &&
           ReadNode(in, &self->back, self, depth + 1);
}

bool TreeValid(const ge_BspNode *node, size_t edgeCount, size_t regionCount) {
    if (!node)
        return true;
    if (!InRange(node->splitter, edgeCount))
        return false;
    // The splitter and the items must name real edges; only the region may be -1, for a node
    // without one.
    if (node->region != -1 && !InRange(node->region, regionCount))
        return false;
    for (int32_t item : node->items)
        if (!InRange(item, edgeCount))
            return false;
    return TreeValid(node->front.get(), edgeCount, regionCount) &&
           TreeValid(node->back.get(), edgeCount, regionCount);
}

// Every index of the bsp arrays and tree points into its array; no edge has zero length.
const char *CheckBsp(const ge_Bsp &bsp) {
    const ge_BspMesh &m = bsp.mesh;
    for (const ge_BspEdge &e : m.edges) {
        // This range test has to come first, because the points are fetched through these indices
        // just below.
        if (!InRange(e.first, m.points.size()) || !InRange(e.second, m.points.size()))
            return "edge point index out of range";
        const ge_Point2d &a = m.points[e.first], &b = m.points[e.second];
        // Two different indices may still hold equal coordinates, so both the indices and the
        // points are compared.
        if (e.first == e.second || (a.x == b.x && a.y == b.y))
            return "zero-length edge";
        // Either side of an edge may have no region, stored as -1.
        if ((e.firstRegion != -1 && !InRange(e.firstRegion, m.regions.size())) ||
            (e.secondRegion != -1 && !InRange(e.secondRegion, m.regions.size())))
            return "edge region out of range";
    }
    for (const ge_BspPolygon &r : m.regions)
        for (int32_t ei : r.edges)
            if (!InRange(ei, m.edges.size()))
                return "region edge index out of range";
    if (!TreeValid(bsp.root.get(), m.edges.size(), m.regions.size()))
        return "tree index out of range";
    // nullptr means that the checks passed; otherwise the returned text becomes the reason given
    // to Damage.
    return nullptr;
}

const char *CheckGraph(const ge_PathGraph &g) {
    // The last two nodes are the spare start and goal, which links and supports may not name: with
    // 7 nodes n is 5 and targets 0 to 4 pass. Below 2 nodes the unsigned subtraction would wrap to
    // a huge number, hence the 0.
    size_t n = g.nodes.size() < 2 ? 0 : g.nodes.size() - 2;
    for (size_t i = 0; i < n; ++i)
        for (const ge_PathLink &l : g.nodes[i].links)
            if (!InRange(l.target, n))
                return "link target out of range";
    for (const ge_SupportRecord &r : g.supports) {
        for (int32_t k : r.nodes)
            if (!InRange(k, n))
                return "support node out of range";
        for (const ge_SupportPair &p : r.pairs)
            if (!InRange(p.node, n))
                return "support pair node out of range";
    }
    return nullptr;
}

} // namespace

// ---- stream ----

bool ge_WalkReader::ReadWord(std::string *word) {
    word->clear();
    if (failed_)
        return false;
    while (pos_ < size_ && IsSpace(data_[pos_]))
        ++pos_;
    size_t start = pos_;
    while (pos_ < size_ && !IsSpace(data_[pos_]))
        ++pos_;
    size_t len = pos_ - start;
    // A length of 0 means that only whitespace was left. A word of 1023 bytes still passes, one of
    // 1024 fails the stream before anything is copied.
    if (len == 0 || len > WordMax) {
        failed_ = true;
        return false;
    }
    word->assign(reinterpret_cast<const char *>(data_ + start), len);
    return true;
}

bool ge_WalkReader::ReadInt(int32_t *value) {
    std::string w;
    if (!ReadWord(&w))
        return false;
    const char *b = w.data(), *e = w.data() + w.size();
    // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over. A lone
    // "+" then leaves nothing to parse and fails.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, *value);
    // The whole word must be used up: "12" passes, while "12x" and "1.5" stop after the 12 or the
    // 1 and fail.
    if (r.ec != std::errc() || r.ptr != e) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ge_WalkReader::ReadDouble(double *value) {
    std::string w;
    if (!ReadWord(&w))
        return false;
    const char *b = w.data(), *e = w.data() + w.size();
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, *value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan"; the isfinite test keeps them out of coordinates and
    // costs.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(*value)) {
        failed_ = true;
        return false;
    }
    return true;
}

// Searches forward only and stops just after the match. When nothing matches the stream is left
// failed, so a further search needs Rewind first.
bool ge_WalkReader::FindWord(const char *word) {
    std::string w;
    while (ReadWord(&w))
        if (w == word)
            return true;
    return false;
}

bool ge_WalkReader::Expect(const char *word) {
    std::string w;
    if (!ReadWord(&w))
        return false;
    // A different word is consumed but leaves the stream good: a later section search goes on
    // after it.
    return w == word;
}

void ge_WalkReader::Rewind() {
    pos_ = 0;
    failed_ = false;
}

void ge_WalkReader::Damage(const char *why) {
    // Rewind keeps damaged_, so one reader logs at most one reason, however many sections are
    // tried.
    if (!damaged_)
        osi_ErrorLog("walk area file: %s", why);
    damaged_ = true;
    failed_ = true;
}

ge_WalkWriter &ge_WalkWriter::Text(const char *text) {
    text_ += text;
    return *this;
}

ge_WalkWriter &ge_WalkWriter::Line(const char *text) {
    text_ += text;
    text_ += '\n';
    return *this;
}

ge_WalkWriter &ge_WalkWriter::Int(int32_t value) {
    // The longest value, "-2147483648", takes 11 characters and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", (int)value);
    return Text(buf);
}

ge_WalkWriter &ge_WalkWriter::Double(double value) {
    char buf[32];
    // Values are rounded to six digits: 1234.567 is written as 1234.57, so numbers read back can
    // differ slightly from those in memory.
    std::snprintf(buf, sizeof buf, "%g", value);
    return Text(buf);
}

// ---- scene section ----

ge_WalkWriter &ge_WalkScene::Write(ge_WalkWriter &out, const ge_WalkScene &scene) {
    out.Line("scene").Line("room");
    WritePoly(out, scene.outline);
    out.Int((int32_t)scene.obstacles.size()).EndLine();
    for (const ge_WalkPolygon &o : scene.obstacles)
        WritePoly(out, o);
    return out.Line("scene_end");
}

ge_WalkReader &ge_WalkScene::Read(ge_WalkReader &in, ge_WalkScene &scene) {
    scene.Clear();
    in.Rewind();
    // A missing section is not damage: the scene just stays empty. Callers tell the two apart with
    // Damaged.
    if (!in.FindWord("scene") || !in.Expect("room"))
        return in;
    int32_t count = 0;
    bool ok = ReadPoly(in, &scene.outline);
    if (ok && !in.ReadInt(&count)) {
        in.Damage("bad obstacle count");
        ok = false;
    }
    if (ok && count < 0) {
        in.Damage("negative obstacle count");
        ok = false;
    }
    // An outline joins the scene only when it was read in full, and the first bad one ends the
    // loop.
    for (int32_t i = 0; ok && i < count; ++i) {
        ge_WalkPolygon poly;
        ok = ReadPoly(in, &poly);
        if (ok)
            scene.obstacles.push_back(std::move(poly));
    }
    if (ok && !in.Expect("scene_end")) {
        in.Damage("scene section without \"scene_end\"");
        ok = false;
    }
    // Drops the outlines read before the failure, so the caller gets a whole scene or an empty
    // one.
    if (!ok)
        scene.Clear();
    return in;
}

// ---- bsp section ----

ge_WalkWriter &ge_Bsp::Write(ge_WalkWriter &out, const ge_Bsp &bsp) {
    ge_WalkScene::Write(out, bsp.scene);
    const ge_BspMesh &m = bsp.mesh;
    out.Line("bsp").Line("bsp_points").Int((int32_t)m.points.size()).EndLine();
    for (const ge_Point2d &p : m.points)
        WritePoint(out, p);
    out.Line("bsp_edges").Int((int32_t)m.edges.size()).EndLine();
    for (const ge_BspEdge &e : m.edges) {
        // Two point indices, then two region indices; ReadBspBody tells the four apart by position
        // alone.
        out.Text("  ").Int(e.first).Text(" ").Int(e.second).Text(" ").Int(e.firstRegion);
        out.Text(" ").Int(e.secondRegion).EndLine();
    }
    out.Line("bsp_polygons").Int((int32_t)m.regions.size()).EndLine();
    for (const ge_BspPolygon &r : m.regions) {
        out.Text("  ").Int(r.id).EndLine();
        out.Text("  ").Int((int32_t)r.edges.size()).EndLine();
        for (int32_t ei : r.edges)
            out.Text("    ").Int(ei).EndLine();
    }
    out.Line("bsp_tree");
    WriteNode(out, bsp.root.get());
    return out.Line("bsp_end");
}

namespace {

// The arrays and tree after "bsp_points"; false (with the stream damaged or failed) otherwise.
bool ReadBspBody(ge_WalkReader &in, ge_Bsp &bsp) {
    // The blocks must come in the order Write puts them, since ExpectIn looks at the next word
    // only and does not search.
    ge_BspMesh &m = bsp.mesh;
    int32_t count = 0;
    if (!ReadCount(in, &count, "bad point count"))
        return false;
    if (!ReadRecords(in, count, m.points, "point count past the data",
                     [&](ge_Point2d &p) { return ReadPoint(in, &p); }))
        return false;
    if (!ExpectIn(in, "bsp", "bsp_edges"))
        return false;
    if (!ReadCount(in, &count, "bad edge count"))
        return false;
    if (!ReadRecords(in, count, m.edges, "edge count past the data", [&](ge_BspEdge &e) {
            return in.ReadInt(&e.first) && in.ReadInt(&e.second) && in.ReadInt(&e.firstRegion) &&
                   in.ReadInt(&e.secondRegion);
        }))
        return false;
    if (!ExpectIn(in, "bsp", "bsp_polygons"))
        return false;
    if (!ReadCount(in, &count, "bad region count"))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        ge_BspPolygon r;
        int32_t edgeCount = 0;
        if (!in.ReadInt(&r.id) || !in.ReadInt(&edgeCount) || edgeCount < 0) {
            in.Damage("region count past the data");
            return false;
        }
        // A region is its id, an edge count and that many edge indices: "3 4 0 1 2 5" is id 3 with
        // edges 0, 1, 2 and 5.
        for (int32_t k = 0; k < edgeCount; ++k) {
            int32_t ei = 0;
            if (!in.ReadInt(&ei)) {
                in.Damage("region edge count past the data");
                return false;
            }
            r.edges.push_back(ei);
        }
        m.regions.push_back(std::move(r));
    }
    if (!ExpectIn(in, "bsp", "bsp_tree"))
        return false;
    if (!ReadNode(in, &bsp.root, nullptr, 0))
        return false;
    if (!ExpectIn(in, "bsp", "bsp_end"))
        return false;
    // The checks wait until the tree is read because edges name regions, which come later in the
    // data.
    if (const char *why = CheckBsp(bsp)) {
        in.Damage(why);
        return false;
    }
    // Runs after CheckBsp, when the indices in the mesh and the tree are known to be in range.
    bsp.KeepNodeLines();
    return true;
}

} // namespace

ge_WalkReader &ge_Bsp::Read(ge_WalkReader &in, ge_Bsp &bsp) {
    bsp.Free();
    in.Rewind();
    ge_WalkScene::Read(in, bsp.scene);
    // Tests damage, not failure: a missing scene section merely fails the stream, and the bsp
    // section is still tried.
    if (in.Damaged()) {
        bsp.Free();
        return in;
    }
    // Clears a failure left by the scene search and starts again from the first word. Whole words
    // are compared, so "bsp_points" is not taken for "bsp".
    in.Rewind();
    if (!in.FindWord("bsp"))
        return in;
    // Without the points only the walk scene is kept.
    if (!in.Expect("bsp_points"))
        return in;
    if (!ReadBspBody(in, bsp))
        bsp.Free();
    return in;
}

// ---- pathfinding section ----

ge_WalkWriter &ge_PathGraph::Write(ge_WalkWriter &out, const ge_PathGraph &graph) {
    // The scene and bsp sections go first. Read looks for "pathfinding" only behind the bsp
    // section, so this order must stay.
    ge_Bsp::Write(out, graph);
    // The two spare nodes at the end are not written; ReadGraphBody appends new ones.
    size_t n = graph.nodes.size() < 2 ? 0 : graph.nodes.size() - 2;
    out.Line("pathfinding").Line("graph").Int((int32_t)n).EndLine();
    for (size_t i = 0; i < n; ++i) {
        const ge_PathNode &node = graph.nodes[i];
        out.Text("  ").Double(node.x).Text(" ").Double(node.y).EndLine().Text("   ");
        for (const ge_PathLink &l : node.links)
            out.Text(" ").Int(l.target).Text(" ").Double(l.cost);
        out.Line(" -1");
    }
    out.Line("support").Int((int32_t)graph.supports.size()).EndLine();
    for (const ge_SupportRecord &r : graph.supports) {
        out.Int((int32_t)r.nodes.size()).EndLine();
        for (int32_t k : r.nodes)
            out.Text("  ").Int(k).EndLine();
        out.Int((int32_t)r.pairs.size()).EndLine();
        for (const ge_SupportPair &p : r.pairs)
            out.Text("  ").Int(p.node).Text(" ").Double(p.fraction).EndLine();
    }
    return out.Line("pathfinding_end");
}

namespace {

bool ReadGraphBody(ge_WalkReader &in, ge_PathGraph &g) {
    int32_t n = 0;
    if (!ReadCount(in, &n, "bad node count"))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        ge_PathNode node;
        if (!in.ReadDouble(&node.x) || !in.ReadDouble(&node.y)) {
            in.Damage("node count past the data");
            return false;
        }
        for (;;) {
            ge_PathLink l;
            if (!in.ReadInt(&l.target)) {
                in.Damage("bad link");
                return false;
            }
            // The -1 that ends the links has no cost after it. "2 1.5 4 3 -1" gives a link to node
            // 2 at cost 1.5 and one to node 4 at cost 3.
            if (l.target == -1)
                break;
            if (!in.ReadDouble(&l.cost)) {
                in.Damage("bad link cost");
                return false;
            }
            node.links.push_back(l);
        }
        g.nodes.push_back(std::move(node));
    }
    // The spares go behind the nodes from the file, so the indices in links and supports keep
    // their meaning: 5 nodes become 7. With 0 nodes none are added, and CheckGraph and Write count
    // that as 0 too.
    if (n > 0)
        g.nodes.resize(g.nodes.size() + 2); // the spare start and goal nodes
    if (!ExpectIn(in, "pathfinding", "support"))
        return false;
    int32_t m = 0;
    if (!ReadCount(in, &m, "bad support count"))
        return false;
    for (int32_t i = 0; i < m; ++i) {
        ge_SupportRecord r;
        int32_t count = 0;
        if (!ReadCount(in, &count, "support count past the data"))
            return false;
        if (!ReadRecords(in, count, r.nodes, "support node count past the data",
                         [&](int32_t &node) { return in.ReadInt(&node); }))
            return false;
        if (!ReadCount(in, &count, "bad support pair count"))
            return false;
        if (!ReadRecords(in, count, r.pairs, "support pair count past the data",
                         [&](ge_SupportPair &p) {
                             return in.ReadInt(&p.node) && in.ReadDouble(&p.fraction);
                         }))
            return false;
        g.supports.push_back(std::move(r));
    }
    if (!ExpectIn(in, "pathfinding", "pathfinding_end"))
        return false;
    // A link may name a node further on in the data, so targets can be checked only when the nodes
    // are all there.
    if (const char *why = CheckGraph(g)) {
        in.Damage(why);
        return false;
    }
    return true;
}

} // namespace

ge_WalkReader &ge_PathGraph::Read(ge_WalkReader &in, ge_PathGraph &graph) {
    graph.Free();
    in.Rewind();
    // When no bsp section is found the stream stays failed but undamaged, and the search for
    // "pathfinding" below then fails at once: no graph is read without a bsp section.
    ge_Bsp::Read(in, graph);
    if (in.Damaged()) {
        graph.Free();
        return in;
    }
    // The search goes on from where the bsp section ended.
    if (!in.FindWord("pathfinding"))
        return in;
    if (!in.Expect("graph") || !ReadGraphBody(in, graph)) {
        // ReadGraphBody marks damage on each of its failures, so an undamaged stream here means
        // that the word "graph" was not found.
        if (!in.Damaged())
            in.Damage("pathfinding section without \"graph\"");
        graph.Free();
    }
    return in;
}

// True means that the file was opened, not that its content was good: after damage the result is
// still true and graph has been freed.
bool ge_PathGraph_ReadFile(const char *path, ge_PathGraph *graph) {
    os::MappedFile file;
    if (!os::MappedFile_Open(path, &file)) {
        graph->Free();
        return false;
    }
    // The reader works directly on the mapped bytes, so the mapping must stay open until Read
    // returns.
    ge_WalkReader in(file.data, file.size);
    ge_PathGraph::Read(in, *graph);
    os::MappedFile_Close(&file);
    return true;
}

bool ge_PathGraph_WriteFile(const char *path, const ge_PathGraph &graph) {
    ge_WalkWriter out;
    // The text is built in memory before the file is opened, because opening it discards the old
    // content.
    ge_PathGraph::Write(out, graph);
    // Binary mode keeps each line end a single '\n' on Windows too.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f.write(out.Str().data(), (std::streamsize)out.Str().size());
    return (bool)f;
}
