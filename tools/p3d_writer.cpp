// p3d_writer: makes binary scene files (.p3d, .anj) for game data and test fixtures.
//
//   p3d_writer [--old] [--copy-textures] INPUT... OUTPUT
//
// Each INPUT is a Wavefront OBJ file (".obj", with its MTL materials) or a scene description
// (any other name; see --help). All inputs go into one OUTPUT file.

#include "tools/scene_writer/scene_writer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The stream is a parameter because help that was asked for goes to stdout with status 0, while
// too few paths print the same text to stderr with status 2.
void Usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: p3d_writer [--old] [--copy-textures] INPUT... OUTPUT\n"
                 "  INPUT ending in .obj: a Wavefront OBJ file with its MTL materials;\n"
                 "  any other INPUT: a scene description (below). OUTPUT: the .p3d or .anj.\n"
                 "  --old            write the older magic 0x0E3D0001\n"
                 "  --copy-textures  copy the OBJ's map_Kd textures beside OUTPUT\n\n%s",
                 p3d::DescriptionHelp());
}

bool EndsWith(const std::string &s, const char *tail) {
    std::size_t n = std::strlen(tail);
    // The size test must come first, since it keeps the pointer inside the string. For "cube.OBJ"
    // (8 characters) and ".obj" (4) the comparison starts at offset 4 and ignores case, so it
    // matches.
    return s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, tail);
}

} // namespace

int main(int argc, char **argv) {
    bool oldMagic = false, copyTextures = false;
    std::vector<std::string> inputs;
    // Options may stand anywhere among the paths. The rest keep their order, which is what makes
    // the last one the output.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        if (a == "--old")
            oldMagic = true;
        else if (a == "--copy-textures")
            copyTextures = true;
        else
            inputs.push_back(a);
    }
    if (inputs.size() < 2) {
        Usage(stderr);
        return 2;
    }
    std::string output = inputs.back();
    inputs.pop_back();
    // One scene collects the inputs in command-line order. Nothing is written until each of them
    // has been read, so a bad input leaves an existing OUTPUT untouched.
    p3d::Scene scene;
    std::vector<std::string> textures;
    for (const std::string &in : inputs) {
        std::string error;
        bool ok;
        if (EndsWith(in, ".obj")) {
            ok = p3d::ImportObj(in, scene, &error, &textures);
        } else {
            std::ifstream file(in, std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            // The test is on file, not on text: inserting an empty file sets the fail bit of text
            // only, so an empty description still reaches the parser.
            if (!file) {
                std::fprintf(stderr, "p3d_writer: cannot read %s\n", in.c_str());
                return 1;
            }
            std::string dir = std::filesystem::path(in).parent_path().string();
            ok = p3d::ParseDescription(text.str(), dir, scene, &error);
        }
        if (!ok) {
            std::fprintf(stderr, "p3d_writer: %s: %s\n", in.c_str(), error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!p3d::WriteFile(output, scene, &error, oldMagic)) {
        std::fprintf(stderr, "p3d_writer: %s\n", error.c_str());
        return 1;
    }
    // Only OBJ imports fill textures. Copying comes after the scene is written, and a failed copy
    // is reported without changing the exit status.
    if (copyTextures) {
        std::filesystem::path dir = std::filesystem::path(output).parent_path();
        for (const std::string &t : textures) {
            std::error_code ec;
            std::filesystem::path to = dir / std::filesystem::path(t).filename();
            // Skips a texture that already lies beside OUTPUT, which would otherwise be copied
            // onto itself. An error here counts as "not the same file", and copy_file then sets ec
            // anew.
            if (std::filesystem::equivalent(t, to, ec))
                continue;
            std::filesystem::copy_file(t, to, std::filesystem::copy_options::overwrite_existing,
                                       ec);
            if (ec)
                std::fprintf(stderr, "p3d_writer: cannot copy texture %s: %s\n", t.c_str(),
                             ec.message().c_str());
        }
    }
    std::printf(
        "%s: %zu materials, %zu cameras, %zu lights, %zu meshes, %zu bodies, %zu animations\n",
        output.c_str(), scene.materials.size(), scene.cameras.size(), scene.lights.size(),
        scene.meshes.size(), scene.bodies.size(), scene.animations.size());
    return 0;
}
