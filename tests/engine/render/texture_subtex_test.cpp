/*
 * Checks how a film of numbered image files is cut into the cells of sheet textures. A test writes
 * small TGA files, hangs a sub-texture record on a texture and calls DefineTexture, which comes
 * back to SheetRI for the memory of each texture it needs. The pixels and the frame table are then
 * read back. A record with impossible numbers is dropped, and the texture is defined without it.
 */
#include "base/image/tga.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/render/ri.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A texture with memory of its own in ARGB8888, defined by the interface below.
struct SheetTexture : e3dTexture {
    std::vector<std::uint32_t> pixels;
    // Null until the interface has defined the texture and given it pixels.
    void *Lock(std::int32_t) override { return pixels.empty() ? nullptr : pixels.data(); }
    e3dTexture *Clone() override {
        // The clone has the same type, which is why the test may cast the sheets to SheetTexture.
        // Its pixel memory is its own and starts empty.
        auto *c = new SheetTexture;
        CopyTo(c);
        return c;
    }
    // Unchecked: x and y must lie inside the texture, and it must have been defined.
    std::uint32_t At(int x, int y) const { return pixels[std::size_t(y * width + x)]; }
};

struct SheetRI : RI {
    // Counts the textures given memory, sheets included.
    int defined = 0;
    std::int32_t DefineSingleTexture(e3dScene *, e3dObject *, e3dObject *texture) override {
        auto *t = dynamic_cast<SheetTexture *>(texture);
        if (!t)
            return 0;
        ++defined;
        t->pixelFormat = e3dPixelFormat_ARGB8888;
        t->pitch = t->width * 4;
        // Cleared to 0, so a cell that no frame is copied into can be recognised.
        t->pixels.assign(std::size_t(t->width * t->height), 0);
        return 1;
    }
};

// Frame i of the film: a 2 x 2 image of one colour.
void WriteFrame(const std::string &file, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t rgb[12];
    for (int i = 0; i < 4; ++i) {
        rgb[3 * i] = b; // RGB888 holds blue in the first byte
        rgb[3 * i + 1] = g;
        rgb[3 * i + 2] = r;
    }
    ASSERT_EQ(e3dTga_Write(file.c_str(), 2, 2, e3dPixelFormat_RGB888, rgb, 0, 24), 1);
}

e3dSubTextures *Record(const char *image, int frames, int w, int h, int columns, int rows) {
    // Zeroed memory, so the sheet and frame tables start out null. The texture takes the record
    // over and frees it.
    auto *s = static_cast<e3dSubTextures *>(std::calloc(1, sizeof(e3dSubTextures)));
    e3dName_Set(s->imageName, image);
    s->frameCount = frames;
    s->sheetWidth = w;
    s->sheetHeight = h;
    s->columns = columns;
    s->rows = rows;
    return s;
}

TEST(SubTextureCutter, FramesFillTheCellsOfSheetsInOrder) {
    test::TempDir dir;
    const std::uint8_t colours[5][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    for (int i = 0; i < 5; ++i)
        if (i != 3) // frame 3 is missing: its cell stays clear
            WriteFrame(dir.File("walk00" + std::to_string(i) + ".tga"), colours[i][0],
                       colours[i][1], colours[i][2]);
    SheetRI ri;
    SheetTexture texture;
    e3dName_Set(texture.name, "walk");
    // An 8 x 8 sheet with 2 x 2 cells gives cells of 4 x 4 pixels, so the 2 x 2 images are
    // enlarged to fill them.
    texture.subTextures = Record("walk000.tga", 5, 8, 8, 2, 2);
    EXPECT_EQ(ri.DefineTexture(nullptr, nullptr, &texture), 1);

    e3dSubTextures *s = texture.subTextures;
    ASSERT_NE(s, nullptr);
    // Five frames in cells of four: the fifth gets a second sheet of its own.
    ASSERT_EQ(s->sheetCount, 2);
    EXPECT_EQ(texture.width, 32); // the texture itself is loaded small
    EXPECT_FLOAT_EQ(s->uStep, 0.5f);
    // Frame 3 has its place although its file is missing: column 1, row 1, hence u and v of 0.5.
    EXPECT_EQ(s->frames[3].sheet, 0);
    EXPECT_FLOAT_EQ(s->frames[3].u, 0.5f);
    EXPECT_FLOAT_EQ(s->frames[3].v, 0.5f);
    EXPECT_EQ(s->frames[4].sheet, 1);
    EXPECT_FLOAT_EQ(s->frames[4].u, 0.0f);
    auto *sheet0 = static_cast<SheetTexture *>(s->sheets[0].texture);
    auto *sheet1 = static_cast<SheetTexture *>(s->sheets[1].texture);
    EXPECT_STREQ(sheet0->name, "*sub_walk000.tga_0000");
    EXPECT_EQ(sheet0->width, 8);
    // The mask leaves out alpha. The points lie in cell 0, cell 1 (x from 4) and cell 2 (y from
    // 4), in frame order.
    EXPECT_EQ(sheet0->At(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(sheet0->At(7, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(sheet0->At(3, 4) & 0xFFFFFF, 0x0000FFu);
    // Compared without the mask, as the empty cell must be clear in alpha too.
    EXPECT_EQ(sheet0->At(6, 6), 0u);
    EXPECT_EQ(sheet1->At(1, 1) & 0xFFFFFF, 0x00FFFFu);
    s->SetFrame(4);
    EXPECT_EQ(s->CurrentTexture(), sheet1);
    texture.Release(); // frees the sheets and the record
    EXPECT_EQ(texture.subTextures, nullptr);
}

TEST(SubTextureCutter, ABrokenRecordIsFreedAndTheTextureDefinedAlone) {
    // In turn: no frames, no columns, negative rows, a sheet without width, and a frame count far
    // too large.
    const int bad[][5] = {{0, 8, 8, 2, 2},
                          {4, 8, 8, 0, 2},
                          {4, 8, 8, 2, -1},
                          {4, 0, 8, 2, 2},
                          {100000000, 8, 8, 2, 2}};
    for (const auto &b : bad) {
        SheetRI ri;
        SheetTexture texture;
        texture.width = texture.height = 4;
        texture.subTextures = Record("w000.tga", b[0], b[1], b[2], b[3], b[4]);
        EXPECT_EQ(ri.DefineTexture(nullptr, nullptr, &texture), 1);
        EXPECT_EQ(texture.subTextures, nullptr);
        // One definition means the texture itself and no sheet.
        EXPECT_EQ(ri.defined, 1);
    }
}

} // namespace
