// RI_DirectX7: its devices and the displays it opens.

#include "base/core/omm.h"
#include "base/core/osi_log.h"
#include "engine/abi/camera_layout.h"
#include "engine/device/device.h"
#include "engine/device/device_context.h"
#include "engine/device/dx_material.h"
#include "engine/device/dx_pixmap.h"
#include "engine/device/ri_dx7.h"
#include "engine/display/gi.h"
#include "platform/display/display.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Lists the display devices, selects one, and opens and binds the window or screen that the
// renderer draws to. The enumeration fills records_ and recordList_, and selection looks a name up
// there and stores the device's number in gi7SelectedDevice. Opening goes through a selector, the
// caller's or a temporary one, and then through Bind, which attaches the display, copies its size
// into the context and resets cached material state. A display that cannot be attached is freed
// and null is returned.
char **RI_DirectX7::QueryDevices(std::int32_t *count) {
    omm_SetTag("dx7: QueryDevices");
    deviceCount_ = 0;
    if (!EnumDX7()) {
        osi_ErrorLog("EnumDX7 Fault!");
        omm_SetTag(nullptr);
        return nullptr;
    }
    const display::DeviceInfo *list = nullptr;
    std::uint32_t n = 0;
    display::GetDevices(&list, &n);
    // Zero-filled, so entries past the last device stay null. Each used entry points into
    // records_, which is why the caller frees the array but not the strings.
    char **names = static_cast<char **>(std::calloc(DX_MAX_DEVICES, sizeof(char *)));
    if (gi7Framework)
        context.ReadDeviceCaps(gi7Framework->GetD3DDevice());
    // Hardware rasterisers first, then the software ones; devices that transform and light
    // in hardware are not listed.
    for (int pass = 0; pass < 2 && names; ++pass)
        for (std::uint32_t i = 0; i < n && deviceCount_ < DX_MAX_DEVICES; ++i) {
            const display::DeviceInfo &d = list[i];
            if (d.transformAndLight || d.hardware != (pass == 0))
                continue;
            e3dDeviceRecord &r = records_[deviceCount_];
            std::snprintf(r.name, sizeof r.name, "dx: %s", d.description);
            names[deviceCount_] = r.name;
            // Mode strings and list nodes are built by the first successful enumeration only;
            // repeating this would append every record to the list a second time. Later calls just
            // rewrite the names and the count.
            if (!recordsBuilt_) {
                std::vector<std::int32_t> w, h, b;
                for (const surface::DDSURFACEDESC2 &m : d.modes) {
                    w.push_back(std::int32_t(m.dwWidth));
                    h.push_back(std::int32_t(m.dwHeight));
                    b.push_back(std::int32_t(m.ddpfPixelFormat.dwRGBBitCount));
                }
                dx_BuildModeStrings(&r, w.data(), h.data(), b.data(), std::int32_t(w.size()));
                // The position in the full enumeration, which differs from the record's own
                // position once devices are skipped or reordered: if device 0 is left out and
                // device 1 is hardware, record 0 holds index 1.
                r.index = std::int32_t(i);
                r.owner = this;
                recordList_.Append(recordList_.NewNode(0, 0), reinterpret_cast<uintptr_t>(&r));
            }
            ++deviceCount_;
        }
    recordsBuilt_ = true;
    if (count)
        *count = deviceCount_;
    omm_SetTag(nullptr);
    return names;
}

// Runs the enumeration for its effect on the list; the array of names it returns is not needed.
// Freeing it leaves the names intact, because they are stored inside the records.
e3dList *RI_DirectX7::GetDeviceRecords() {
    std::free(QueryDevices(nullptr));
    return &recordList_;
}

// Enumerates first if no device is listed yet. The name is compared without regard to case, but
// must include the "dx: " prefix that the records carry.
std::int32_t RI_DirectX7::SelectDevice(const char *deviceName, std::int32_t index) {
    if (deviceCount_ == 0) {
        std::free(QueryDevices(nullptr));
        if (deviceCount_ == 0)
            return 0;
    }
    bool found = false;
    if (deviceName)
        for (std::int32_t i = 0; i < deviceCount_; ++i)
            if (!strcasecmp(records_[i].name, deviceName)) {
                gi7SelectedDevice = records_[i].index;
                found = true;
                break;
            }
    if (!found && (index < 0 || index >= deviceCount_))
        return 0;
    // The state bit set here is what makes BeginFrame clear the depth buffer as well.
    if (context.options & dx_OPTION_ZBUFFER) {
        gi7Options |= GI_FW_ZBUFFER;
        context.state |= dx_STATE_DEPTH_BUFFER;
    }
    return 1;
}

std::int32_t RI_DirectX7::GetTextureMemory(std::int32_t *total, std::int32_t *free, e3dWord) {
    std::uint32_t t = 0, f = 0;
    std::uint32_t caps = surface::DDSCAPS_TEXTURE;
    surface::DirectDraw *dd = gi7Framework ? gi7Framework->GetDirectDraw() : nullptr;
    // Both outputs are optional, and when the query fails or there is no DirectDraw object they
    // are set to 0 rather than left alone.
    bool ok = dd && !surface::Failed(dd->GetAvailableVidMem(&caps, &t, &f));
    if (total)
        *total = ok ? std::int32_t(t) : 0;
    if (free)
        *free = ok ? std::int32_t(f) : 0;
    return ok ? 1 : 0;
}

e3dObject *RI_DirectX7::NewCamera() { return new dx_Camera; }

e3dObject *RI_DirectX7::NewPixmap(std::int32_t kind) {
    if (kind != 1)
        return e3dPixmap_New(this, kind);
    auto *p = new dx_BackBufferPixmap(e3dPixmap_DisplayOf(this));
    p->owner = this;
    return p;
}

std::int32_t RI_DirectX7::AttachDisplay(giWindow *window) {
    if (!window)
        return 0;
    // Stored before the framework is checked, so a failed call leaves the window attached; Bind
    // clears the pointer in that case before it frees the display.
    attachedDisplay = window;
    context.width = window->width;
    context.height = window->height;
    context.pitch = window->pitch;
    if (!gi7Framework) {
        osi_ErrorLog(":dx_-RENDER is imcompatible with the given giWindow Gfx Interface");
        return 0;
    }
    context.ReadDeviceCaps(gi7Framework->GetD3DDevice());
    return 1;
}

namespace {

// Binds an opened display; one that cannot be bound is freed, and nothing keeps its address.
giWindow *Bind(RI_DirectX7 *ri, giGfxInterface *selector, giWindow *display) {
    if (!display)
        return nullptr;
    if (!ri->AttachDisplay(display)) {
        if (ri->attachedDisplay == display)
            ri->attachedDisplay = nullptr;
        // The selector has to drop its reference before the display is freed, or it would keep a
        // dangling address.
        selector->ForgetLastOpened(display);
        gi_FreeDisplay(display);
        return nullptr;
    }
    ri->display = display;
    dx_Context_NewDisplay();
    // The new display's device was given no material, texture or depth state yet.
    dx_ResetMaterialState();
    return display;
}

} // namespace

giWindow *RI_DirectX7::OpenWindow(e3dWord window, std::int32_t x, std::int32_t y,
                                  std::int32_t width, std::int32_t height, void *selector) {
    // Set before the selector opens anything; a zero window leaves the previous setting in place.
    if (window)
        giPredefinedWindow = e3dWord_Ptr<window::WindowHandle>(window);
    // The temporary selector lives only until this method returns, while the display it opened
    // stays in use.
    giGfxInterface local("directx7");
    giGfxInterface *s = selector ? static_cast<giGfxInterface *>(selector) : &local;
    return Bind(this, s, s->OpenWindow(x, y, width, height));
}

giWindow *RI_DirectX7::OpenScreen(e3dWord window, std::int32_t width, std::int32_t height,
                                  std::int32_t depth, void *selector) {
    if (window)
        giPredefinedWindow = e3dWord_Ptr<window::WindowHandle>(window);
    giGfxInterface local("directx7 backbuffer");
    giGfxInterface *s = selector ? static_cast<giGfxInterface *>(selector) : &local;
    // An unspecified depth means 16 bits. A 32-bit screen that fails to open is tried once more at
    // 16; other depths get a single attempt.
    if (depth == 0)
        depth = 16;
    giWindow *d = s->OpenScreen(width, height, depth);
    if (!d && depth == 32)
        d = s->OpenScreen(width, height, 16);
    return Bind(this, s, d);
}

giWindow *e3dRI_OpenDisplay(RI *ri, std::int32_t width, std::int32_t height, std::int32_t depth,
                            e3dWord window) {
    if (!ri)
        return nullptr;
    if (depth <= 0)
        return ri->OpenWindow(window, 0, 0, width, height, nullptr);
    return ri->OpenScreen(window, width, height, depth, nullptr);
}
