// Pixmaps and fonts over arbitrary input: the first byte picks a glyph grid cut from the bytes as
// 32-bit pixels (any size, any separator layout) and text drawn with it, or pixmap and font
// blocks of the scene language whose pipelines then run.

#include "base/core/path.h"
#include "engine/core/object_list.h"
#include "engine/core/scene_list.h"
#include "engine/render/font.h"
#include "engine/render/pixmap.h"
#include "engine/render/pixmap_script.h"
#include "engine/render/ri.h"
#include "engine/scene/scene_life.h"
#include "platform/os/os.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Quiet(const char *, const char *, uint32_t) {}

void Grid(const uint8_t *data, size_t size) {
    if (size < 3)
        return;
    const int w = data[1] % 48 + 1, h = data[2] % 48 + 1;
    const bool wrap = data[0] & 1;
    data += 3, size -= 3;
    e3dPixmap image(0, &e3dPixmap_DefaultFormat(), w, h);
    if (!image.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0))
        return;
    // Pixels from the bytes, two bytes a pixel picking from a few colours so grids appear.
    const std::uint32_t colours[4] = {0xFF000000u, 0xFFFF00FFu, 0xFFFFFFFFu, 0x80402010u};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            const std::uint32_t v = i < size ? colours[data[i] & 3] : colours[0];
            std::memcpy(image.PixelAddress(x, y, 0, -1), &v, 4);
        }
    e3dFont font("fuzz");
    font.CutGlyphs(&image);
    e3dPixmap target(0, &e3dPixmap_DefaultFormat(), 40, 20);
    if (!target.Create(nullptr, 0, 0, 0, nullptr, nullptr, 0, 1, 0))
        return;
    target.SetTextState(&font, -0.2f, 0.5f, 3.0f, 0.5f, nullptr, wrap, -1);
    std::string text(reinterpret_cast<const char *>(data), size < 64 ? size : 64);
    font.DrawText(target.fontContext, text.c_str(), true);
}

// Keeps file words inside the fuzzer's folder.
void Scrub(std::string &text) {
    for (char &c : text)
        if (c == '/' || c == '\\')
            c = '_';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    os::SetHeadless(true);
    os::SetMessageBoxHook(Quiet);
    char dir[] = "/tmp/pixmap_fuzz_XXXXXX";
    if (mkdtemp(dir))
        os::SetCurrentDirectory(dir);
    e3dPath_SetNoChangeDirMarker("fuzz");
    e3dPixmap_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 0x80) {
        Grid(data, size);
        return 0;
    }
    static RI ri;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str();
    Scrub(text);
    e3dScene *scene = e3dNewScene("fuzz", &ri);
    if (!scene)
        return 0;
    scene->ParseScript(text.c_str(), 1, nullptr);
    for (e3dNamedObject *n = ri.pixmaps.head; n; n = n->next)
        if (e3dPixmap *p = e3dPixmap_FromObject(e3dObject_FromHeader(n)))
            p->RunPipeline(scene);
    scene->DrawBackPixmaps();
    scene->DrawFrontPixmaps();
    e3dDeleteScene(scene);
    ri.FreeResources();
    // Fonts are engine-wide: each input starts without them.
    while (e3dNamedObject *n = e3dFontList.head) {
        e3dObjectList_Unlink(&e3dFontList, n);
        if (n->kind == E3D_FONT_KIND)
            delete static_cast<e3dFont *>(n);
    }
    return 0;
}
