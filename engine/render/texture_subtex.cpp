// The sub-texture cutter: the frames of an animation, numbered image files, fitted into the
// cells of texture sheets.

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "base/core/path.h"
#include "base/image/image_file.h"
#include "engine/abi/material_layout.h"
#include "engine/core/object_list.h"
#include "engine/render/ri.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Lays the numbered image files of an animation out in the cells of texture sheets.
// MakeSubTextures sets a tag around Cut, which checks the record, defines the texture, clones and
// defines the sheets, and then has DrawFrame load the file named by NumberedName into its cell.
// The record ends up with a sheet number and a corner position for each frame, and is attached to
// the texture only as the last step. Sheets must be defined before drawing, since DrawFrame works
// from their size, pixel format and memory.
constexpr const char *kTag = "material: SubTextures";
constexpr std::int32_t kMaxFrames = 65536;

// The file of frame `number` of a numbered image: the trailing zeros of the base name's stem
// give the width of the number ("walk000.tga", 7 gives "walk007.tga"). Empty when the stem
// ends in no zero. The name is built without a second format pass, so a '%' in it is text.
std::string NumberedName(const char *name, std::int32_t number) {
    std::string base = e3dPath_BaseName(name);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string stem = base.substr(0, dot), extension = base.substr(dot);
    std::size_t zeros = 0;
    while (zeros < stem.size() && stem[stem.size() - 1 - zeros] == '0')
        ++zeros;
    // The zeros are the only sign that the image is numbered. A number wider than them is written
    // in full, so "walk0.tga" with 12 gives "walk12.tga".
    if (zeros == 0)
        return std::string();
    stem.resize(stem.size() - zeros);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", int(zeros > 16 ? 16 : zeros), int(number));
    return stem + digits + extension;
}

// Draws the image of the frame, scaled to the cell, into the sheet texture's memory.
void DrawFrame(e3dTexture *sheet, const std::string &file, float u, float v, float du, float dv) {
    // Both edges are cut down to whole pixels, so neighbouring cells meet without a gap but may
    // differ in width by one: a 256-pixel sheet with 3 columns gets cells of 85, 85 and 86 pixels.
    std::int32_t x0 = std::int32_t(u * float(sheet->width));
    std::int32_t y0 = std::int32_t(v * float(sheet->height));
    std::int32_t x1 = std::int32_t((u + du) * float(sheet->width));
    std::int32_t y1 = std::int32_t((v + dv) * float(sheet->height));
    // Rounding in u + du may pass the sheet's edge, and the copy below must stay inside its rows.
    if (x1 > sheet->width)
        x1 = sheet->width;
    if (y1 > sheet->height)
        y1 = sheet->height;
    std::int32_t bytes = sheet->pixelFormat.bytesPerPixel;
    if (file.empty() || x1 <= x0 || y1 <= y0 || bytes <= 0)
        return;
    std::int32_t w = x1 - x0, h = y1 - y0;
    void *image = e3dImageFile_Load(file.c_str(), w, h, &sheet->pixelFormat, nullptr, 0);
    // The image is loaded before the sheet is locked, so a missing file leaves the cell as it was
    // and needs no unlock.
    if (!image) {
        osi_WarningLog("e3dTexture: sub-texture frame %s not found", file.c_str());
        return;
    }
    auto *memory = static_cast<std::uint8_t *>(sheet->Lock(e3dLOCK_WRITE));
    // A pitch of zero or less is taken as tightly packed rows. The loaded image has w pixels to a
    // row while the sheet steps by its pitch, hence the copy row by row.
    std::int32_t pitch = sheet->pitch > 0 ? sheet->pitch : sheet->width * bytes;
    if (memory && pitch >= sheet->width * bytes) {
        for (std::int32_t y = 0; y < h; ++y)
            std::memcpy(memory + std::size_t(y0 + y) * std::size_t(pitch) +
                            std::size_t(x0) * std::size_t(bytes),
                        static_cast<const std::uint8_t *>(image) +
                            std::size_t(y) * std::size_t(w) * std::size_t(bytes),
                        std::size_t(w) * std::size_t(bytes));
    }
    if (memory)
        sheet->Unlock();
    std::free(image);
}

// Returns 1 once the record is attached, and -1 when the input is refused or the arrays can't be
// allocated. A missing frame file or a failed clone still gives 1; the cells concerned are just
// not drawn.
std::int32_t Cut(e3dSubTextures *sub, RI *ri, e3dScene *scene, e3dObject *material,
                 e3dTexture *texture) {
    if (!sub || !ri || !texture)
        return -1;
    // These checks also guard the divisions by cells, columns and rows further down.
    if (sub->columns <= 0 || sub->rows <= 0 || sub->frameCount <= 0 || sub->sheetWidth <= 0 ||
        sub->sheetHeight <= 0) {
        osi_ErrorLog("e3dTexture %s: sub-textures of %s need frames, a sheet size, columns and "
                     "rows",
                     texture->name, sub->imageName);
        return -1;
    }
    // Each frame is a file to look for: a count no animation has is a broken record.
    if (sub->frameCount > kMaxFrames) {
        osi_ErrorLog("e3dTexture %s: %d sub-texture frames, at most %d", texture->name,
                     int(sub->frameCount), int(kMaxFrames));
        return -1;
    }
    // The product is formed in 64 bits because two large 32-bit factors could overflow. Capping it
    // at the frame count lets it fit 32 bits again: a 4 by 2 grid with 10 frames has 8 cells and
    // needs (10 + 7) / 8 = 2 sheets.
    std::int64_t cells64 = std::int64_t(sub->columns) * sub->rows;
    std::int32_t cells = cells64 > sub->frameCount ? sub->frameCount : std::int32_t(cells64);
    // Frames after the last whole sheet get a sheet of their own, partly filled.
    std::int32_t sheets = (sub->frameCount + cells - 1) / cells;

    // Cleared before the define call, so a non-null pointer found afterwards on a clone was set by
    // that call and means its frames are already provided.
    texture->subTextures = nullptr;
    texture->width = texture->height = 32;
    ri->DefineSingleTexture(scene, material, texture);
    e3dTexture *work = texture;
    if (texture->flags & e3dTEX_CLONE) {
        if (texture->subTextures)
            return -1;
        if (texture->cloneSource)
            work = texture->cloneSource;
    }

    // Zeroed memory matters here: a sheet whose clone fails keeps a null texture, which the
    // drawing loop tests.
    sub->frames = static_cast<e3dSubTextureFrame *>(
        std::calloc(std::size_t(sub->frameCount), sizeof(e3dSubTextureFrame)));
    sub->sheets = static_cast<e3dSubTextureSheet *>(
        std::calloc(std::size_t(sheets), sizeof(e3dSubTextureSheet)));
    if (!sub->frames || !sub->sheets) {
        sub->Free();
        return -1;
    }
    sub->sheetCount = sheets;
    sub->currentFrame = 0;
    sub->uStep = 1.0f / float(sub->columns);
    sub->vStep = 1.0f / float(sub->rows);
    std::string base = e3dPath_BaseName(sub->imageName);

    for (std::int32_t i = 0; i < sheets; ++i) {
        e3dTexture *sheet = work->Clone();
        if (!sheet)
            continue;
        char sheetName[E3D_NAME_SIZE * 2];
        std::snprintf(sheetName, sizeof sheetName, "*sub_%s_%04d", base.c_str(), int(i));
        e3dName_Set(sheet->name, sheetName);
        sheet->kind = e3dTAG_TEXTURE;
        sheet->flags &= ~std::uint32_t(e3dTEX_CLONE);
        sheet->subTextures = nullptr;
        // The size has to be in place before the sheet is defined, and DrawFrame later scales the
        // cells by it.
        sheet->width = sub->sheetWidth;
        sheet->height = sub->sheetHeight;
        ri->DefineSingleTexture(scene, material, sheet);
        sub->sheets[i].texture = sheet;
        char pixmapName[E3D_NAME_SIZE * 2];
        std::snprintf(pixmapName, sizeof pixmapName, "subpix_%s_%04d\t", base.c_str(), int(i));
        sub->sheets[i].pixmap = sheet->GetPixmap(scene, pixmapName, 1);
    }

    for (std::int32_t j = 0; j < sub->frameCount; ++j) {
        // Cells fill row by row. With 4 columns, 2 rows and 10 frames, frame 9 goes to sheet 1,
        // cell 1, at u 0.25 and v 0.
        std::int32_t sheet = j / cells, cell = j % cells;
        float u = float(cell % sub->columns) * sub->uStep;
        float v = float(cell / sub->columns) * sub->vStep;
        sub->frames[j] = e3dSubTextureFrame{sheet, u, v};
        if (e3dTexture *t = sub->sheets[sheet].texture)
            DrawFrame(t, NumberedName(sub->imageName, j), u, v, sub->uStep, sub->vStep);
    }
    // A clone and its source point to the same record, so a change made through one shows in the
    // other.
    work->subTextures = sub;
    if (work != texture)
        texture->subTextures = sub;
    return 1;
}

} // namespace

// Cut has several early returns; setting and clearing the tag here covers them all with one pair
// of calls.
std::int32_t e3dTexture::MakeSubTextures(e3dSubTextures *sub, RI *ri, e3dScene *scene,
                                         e3dObject *material, e3dTexture *texture) {
    omm_SetTag(kTag);
    std::int32_t result = Cut(sub, ri, scene, material, texture);
    omm_SetTag(nullptr);
    return result;
}
