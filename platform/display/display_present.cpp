// Presentation: frames go from the drawing thread to the main thread, which puts the newest
// one into the window surface.

#include "platform/display/display.h"
#include "platform/os/os_sdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace display {

namespace {

// Live presenters by number. Uploads run under the lock, so a presenter is never destroyed
// while its upload runs. Both are never destroyed: displays may close at exit.
std::mutex &RegistryMutex() {
    static auto *m = new std::mutex;
    return *m;
}
std::map<uintptr_t, Presenter *> &Registry() {
    static auto *r = new std::map<uintptr_t, Presenter *>;
    return *r;
}
uintptr_t nextPresenter = 1;

raster::Format FormatOf(const surface::DirectDrawSurface *s) {
    return s->Format().dwRGBBitCount == 16 ? raster::Format::R5G6B5 : raster::Format::X8R8G8B8;
}

bool Palettised(const surface::DirectDrawSurface *s) {
    return (s->Format().dwFlags & surface::DDPF_PALETTEINDEXED8) != 0;
}

// The colours of a palettised surface's 256 entries as 0xFFRRGGBB: palette's, else the
// surface's own palette's, else grey. Takes the surface's lock: call before holding it.
void PaletteColours(surface::DirectDrawSurface *s, surface::DirectDrawPalette *palette,
                    uint32_t colours[256]) {
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | i << 16 | i << 8 | i;
    surface::DirectDrawPalette *own = nullptr;
    if (!palette && !surface::Failed(s->GetPalette(&own)))
        palette = own;
    surface::PALETTEENTRY entries[256];
    if (palette && !surface::Failed(palette->GetEntries(0, 0, 256, entries)))
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | uint32_t(entries[i].peRed) << 16 |
                         uint32_t(entries[i].peGreen) << 8 | entries[i].peBlue;
    if (own)
        own->Release();
}

// The picture of a settled, held surface: its bytes as they are, or a palettised picture as
// 32-bit XRGB through colours.
void CopyPicture(const surface::DirectDrawSurface *s, const uint32_t *colours,
                 std::vector<uint8_t> *pixels, int *pitch, raster::Format *format) {
    const int w = s->Width(), h = s->Height();
    if (!Palettised(s)) {
        *pitch = s->Pitch();
        *format = FormatOf(s);
        pixels->assign(s->Pixels(), s->Pixels() + size_t(*pitch) * h);
        return;
    }
    *pitch = w * 4;
    *format = raster::Format::X8R8G8B8;
    pixels->resize(size_t(*pitch) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t *from = s->Pixels() + size_t(y) * s->Pitch();
        uint8_t *to = pixels->data() + size_t(y) * *pitch;
        for (int x = 0; x < w; ++x)
            std::memcpy(to + 4 * x, &colours[from[x]], 4);
    }
}

} // namespace

Presenter::Presenter(window::HWND hwnd) : hwnd_(hwnd) {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    id_ = nextPresenter++;
    Registry()[id_] = this;
    // A resized or uncovered window shows the last picture again, also while the game shows
    // no new one (paused).
    window::SetRepaint(hwnd_, &Presenter::Upload, reinterpret_cast<void *>(id_));
}

Presenter::~Presenter() {
    window::SetRepaint(hwnd_, nullptr, reinterpret_cast<void *>(id_));
    std::lock_guard<std::mutex> hold(RegistryMutex());
    Registry().erase(id_);
}

bool FrameSelected(const std::string &frames, uint64_t frame) {
    if (frames == "all")
        return true;
    size_t at = 0;
    while (at < frames.size()) {
        size_t end = frames.find(',', at);
        if (end == std::string::npos)
            end = frames.size();
        std::string part = frames.substr(at, end - at);
        at = end + 1;
        char *rest = nullptr;
        unsigned long long first = std::strtoull(part.c_str(), &rest, 10);
        if (rest == part.c_str())
            continue;
        unsigned long long last = first;
        if (*rest == '-') {
            const char *from = rest + 1;
            last = std::strtoull(from, &rest, 10);
            if (rest == from)
                continue;
        }
        if (*rest != '\0')
            continue;
        if (frame >= first && frame <= last)
            return true;
    }
    return false;
}

void Presenter::Submit(surface::DirectDrawSurface *front, surface::DirectDrawPalette *palette) {
    bool queue = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++stats_.shown;
        const bool dump = !dumpDir_.empty() && FrameSelected(dumpFrames_, stats_.shown);
        // Without a window to put it in, the picture stays in the front surface until asked for
        // and no upload is queued: the main thread would only wake for nothing.
        const bool shown = hwnd_ && window::GetNativeWindow(hwnd_);
        copied_ = dump || shown;
        if (copied_) {
            uint32_t colours[256];
            if (Palettised(front))
                PaletteColours(front, palette, colours);
            front->Settle();
            std::lock_guard<std::mutex> holdFront(front->Mutex());
            width_ = front->Width();
            height_ = front->Height();
            CopyPicture(front, colours, &pixels_, &pitch_, &format_);
        } else {
            pixels_.clear();
        }
        if (dump) {
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%05llu.tga", (unsigned long long)stats_.shown);
            std::string path = dumpDir_ + name;
            if (raster::Tga_Write(path.c_str(), pixels_.data(), width_, height_, pitch_, format_))
                ++stats_.dumped;
        }
        if (!pending_ && shown) {
            pending_ = true;
            queue = true;
        }
    }
    if (queue)
        window::RunOnMainThread(&Presenter::Upload, reinterpret_cast<void *>(id_));
}

void Presenter::Upload(void *arg) {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    auto found = Registry().find(reinterpret_cast<uintptr_t>(arg));
    if (found != Registry().end())
        found->second->UploadNow();
}

void Presenter::UploadNow() {
    Presenter *p = this;
    {
        std::lock_guard<std::mutex> hold(p->mutex_);
        p->pending_ = false;
        SDL_Window *sw = static_cast<SDL_Window *>(window::GetNativeWindow(p->hwnd_));
        SDL_Surface *target = sw ? SDL_GetWindowSurface(sw) : nullptr;
        if (target && !p->pixels_.empty()) {
            // 16-bit frames are widened as the frame dumps widen them, so the window shows
            // the very colours of the dumped frame (SDL's own widening differs by a step).
            void *pixels = p->pixels_.data();
            int pitch = p->pitch_;
            raster::Frame wide;
            if (p->format_ != raster::Format::X8R8G8B8 &&
                raster::Frame_FromMemory(p->pixels_.data(), p->width_, p->height_, p->pitch_,
                                         p->format_, &wide)) {
                pixels = wide.pixels.data();
                pitch = p->width_ * 4;
            }
            SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(pixels, p->width_, p->height_, 32,
                                                                  pitch, SDL_PIXELFORMAT_RGB888);
            if (src) {
                int r;
                if (src->w == target->w && src->h == target->h) {
                    r = SDL_BlitSurface(src, nullptr, target, nullptr);
                } else {
                    // A full-screen picture keeps its aspect: black bars beside it.
                    const window::RECT fit = window::FitRect(src->w, src->h, target->w, target->h);
                    SDL_Rect place{fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top};
                    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
                    r = SDL_BlitScaled(src, nullptr, target, &place);
                }
                if (r == 0 && SDL_UpdateWindowSurface(sw) == 0)
                    ++p->stats_.uploaded;
                SDL_FreeSurface(src);
            }
        }
    }
}

PresentStats Presenter::Stats() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stats_;
}

bool Presenter::LastFrame(const surface::DirectDrawSurface *front, raster::Frame *out) const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (copied_)
        return raster::Frame_FromMemory(pixels_.data(), width_, height_, pitch_, format_, out);
    if (!stats_.shown || !front)
        return false;
    uint32_t colours[256];
    if (Palettised(front))
        PaletteColours(const_cast<surface::DirectDrawSurface *>(front), nullptr, colours);
    front->Settle();
    std::lock_guard<std::mutex> holdFront(front->Mutex());
    if (!front->Pixels())
        return false;
    if (Palettised(front)) {
        std::vector<uint8_t> pixels;
        int pitch = 0;
        raster::Format format;
        CopyPicture(front, colours, &pixels, &pitch, &format);
        return raster::Frame_FromMemory(pixels.data(), front->Width(), front->Height(), pitch,
                                        format, out);
    }
    return raster::Frame_FromMemory(front->Pixels(), front->Width(), front->Height(),
                                    front->Pitch(), FormatOf(front), out);
}

void Presenter::SetFrameDump(const std::string &folder, const std::string &frames) {
    std::lock_guard<std::mutex> hold(mutex_);
    dumpDir_ = folder;
    dumpFrames_ = frames;
}

} // namespace display
