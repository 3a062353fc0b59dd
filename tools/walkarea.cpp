// walkarea: makes walk-area files for the sample data.
//
//   walkarea build OUTLINE OUT   reads the scene section of OUTLINE (the outline and obstacles,
//                                as a walk-area file writes them), builds the BSP and the path
//                                graph and writes the whole walk-area file to OUT
//   walkarea info FILE           reads a walk-area file and prints what it holds
//
// The outline is turned counter-clockwise and obstacles clockwise when they are not already.

#include "game/walk/walk_file.h"
#include "game/walk/walk_path.h"
#include "platform/os/os.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: walkarea build OUTLINE OUT | walkarea info FILE\n");
    return 2;
}

bool ReadScene(const char *path, ge_WalkScene *scene) {
    os::MappedFile file;
    if (!os::MappedFile_Open(path, &file)) {
        std::fprintf(stderr, "walkarea: cannot open %s\n", path);
        return false;
    }
    ge_WalkReader in(file.data, file.size);
    ge_WalkScene::Read(in, *scene);
    os::MappedFile_Close(&file);
    if (scene->IsEmpty()) {
        std::fprintf(stderr, "walkarea: %s has no scene section with an outline\n", path);
        return false;
    }
    return true;
}

void Orient(ge_WalkPolygon *poly, bool counterClockwise) {
    double area = ge_WalkPolygon_SignedArea(*poly);
    if ((area < 0) == counterClockwise)
        *poly = ge_WalkPolygon(poly->rbegin(), poly->rend());
}

void Print(const ge_PathGraph &g) {
    size_t links = 0, pairs = 0;
    for (const ge_PathNode &n : g.nodes)
        links += n.links.size();
    for (const ge_SupportRecord &r : g.supports)
        pairs += r.pairs.size();
    std::printf("outline %zu points, %zu obstacles\n", g.scene.outline.size(),
                g.scene.obstacles.size());
    std::printf("bsp: %zu points, %zu edges, %zu regions, %s\n", g.mesh.points.size(),
                g.mesh.edges.size(), g.mesh.regions.size(), g.root ? "tree" : "no tree");
    std::printf("graph: %zu nodes, %zu links, %zu support records, %zu pairs\n",
                g.nodes.empty() ? 0 : g.nodes.size() - 2, links, g.supports.size(), pairs);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) {
        ge_WalkScene scene;
        if (!ReadScene(argv[2], &scene))
            return 1;
        Orient(&scene.outline, true);
        for (ge_WalkPolygon &o : scene.obstacles)
            Orient(&o, false);
        ge_PathGraph graph;
        if (graph.BuildBsp(scene) != 0) {
            std::fprintf(stderr, "walkarea: the outline encloses nothing\n");
            return 1;
        }
        graph.BuildGraph();
        if (!ge_PathGraph_WriteFile(argv[3], graph)) {
            std::fprintf(stderr, "walkarea: cannot write %s\n", argv[3]);
            return 1;
        }
        Print(graph);
        // The game reads what the reader accepts: a file it would refuse is no use.
        ge_PathGraph check;
        if (!ge_PathGraph_ReadFile(argv[3], &check) || check.nodes.size() != graph.nodes.size()) {
            std::fprintf(stderr, "walkarea: %s does not read back (see error.txt)\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
        ge_PathGraph graph;
        if (!ge_PathGraph_ReadFile(argv[2], &graph)) {
            std::fprintf(stderr, "walkarea: cannot open %s\n", argv[2]);
            return 1;
        }
        Print(graph);
        return graph.scene.IsEmpty() ? 1 : 0;
    }
    return Usage();
}
