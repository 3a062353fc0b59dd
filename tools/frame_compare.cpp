// Compares two frame pictures (uncompressed TGA) pixel by pixel.
//   frame_compare expected.tga actual.tga [difference.tga] [tolerance]
// Prints the number of differing pixels and the largest channel difference; writes the
// difference picture (differing pixels white) when one is named and pixels differ.
// Exit code 0 when the frames match, 1 when they differ, 2 when a file cannot be read.

#include "platform/raster/frame_tga.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s expected.tga actual.tga [difference.tga] [tolerance]\n",
                     argv[0]);
        return 2;
    }
    raster::Frame expected, actual;
    if (!raster::Tga_Read(argv[1], &expected)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    if (!raster::Tga_Read(argv[2], &actual)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    int tolerance = argc > 4 ? std::atoi(argv[4]) : 0;
    raster::FrameDiff d =
        raster::Frame_Compare(expected, actual, tolerance, argc > 3 ? argv[3] : nullptr);
    if (!d.sameSize) {
        std::printf("sizes differ: %dx%d against %dx%d\n", expected.width, expected.height,
                    actual.width, actual.height);
        return 1;
    }
    std::printf("%d pixels differ, largest difference %d\n", d.differing, d.maxDelta);
    return d.differing ? 1 : 0;
}
