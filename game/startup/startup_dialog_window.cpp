// The start-up dialog in a window of its own, drawn with the surface and text layers.
//
// Keys: Tab and Shift+Tab move between the enabled controls, Up and Down change the focused
// list, Space ticks the focused box or presses the focused button, Enter is "Play", Escape
// and the close box "Quit". A click on a list opens it below itself, or above when it fits
// only there, or scrolled when it fits on neither side; a click on an entry selects it. The
// wheel scrolls an open list and changes the focused closed one.

#include "base/core/osi_log.h"
#include "game/startup/startup_dialog.h"
#include "game/startup/startup_dialog_draw.h"
#include "platform/input/input.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/text/text.h"
#include "platform/window/window.h"

#include <cstring>

// Shows the model in one window whose controls are drawn by hand. Proc finds the DialogWindow in
// the window's user data and hands keys, clicks and wheel turns to Key, Click and Wheel; these
// change the model through Choose and Press, or just the focus and the open list, and Proc then
// draws the whole picture again. Focus and open list are indexes into kControls. The dialog runs
// while result is -1; a "Quit" or an accepted "Play" sets it, which ends the modal loop in
// ge_DeviceDialog_Window.
ge_DeviceDialogOpenedHookT ge_DeviceDialogOpenedHook = nullptr;

namespace {

using namespace surface;

constexpr const char *kClass = "VeskarStartupDialog";
constexpr const char *kCaption = "Velunder v1.0";
constexpr auto Px = ge_DialogPx;
constexpr int32_t kWidth = Px(367), kHeight = Px(287);
constexpr int32_t kRow = ge_DialogRow;

// Colours as 0xRRGGBB pixels of X8R8G8B8.
constexpr uint32_t kFace = GE_DLG_FACE, kShadow = GE_DLG_SHADOW, kWhite = GE_DLG_WHITE;
constexpr uint32_t kBlack = GE_DLG_BLACK, kGrey = GE_DLG_GREY, kFocus = GE_DLG_FOCUS;
constexpr uint32_t kBanner = 0x102040;

// One row of the layout. Lists have no text of their own, and their height here is not used: they
// are drawn and clicked kRow pixels high, while the box and the buttons take h.
struct Control {
    int32_t id;
    int32_t x, y, w, h; // dialog units
    const char *text;
};
// In focus order.
const Control kControls[] = {
    {GE_DLG_VIDEO_DEVICE, 4, 208, 208, 12, nullptr},
    {GE_DLG_RESOLUTION, 82, 224, 130, 12, nullptr},
    {GE_DLG_AUDIO_DEVICE, 4, 252, 209, 12, nullptr},
    {GE_DLG_AUDIO_DISABLE, 162, 242, 40, 8, "Disable"},
    {GE_DLG_AUDIO_QUALITY, 69, 268, 143, 12, nullptr},
    {GE_DLG_OK, 219, 201, 146, 22, "Play Velunder v1.0"},
    {GE_DLG_QUIT, 219, 225, 146, 22, "Quit"},
};
constexpr int kControlCount = int(sizeof kControls / sizeof kControls[0]);

struct Label {
    int32_t x, y;
    const char *text;
};
const Label kLabels[] = {
    {6, 227, "Screen resolution"},
    {5, 271, "Audio quality"},
    {221, 251, "This demo is intended to show the accuracy"},
    {221, 262, "of the KVRE Physics Engine applied to"},
    {221, 273, "the car races."},
};

// What the helpers share for one run of the dialog. The model and the choices are borrowed; the
// canvas and the title font are made and freed by ge_DeviceDialog_Window, on whose stack this
// object lives.
struct DialogWindow {
    ge_DeviceDialogModel *model;
    ge_StartupChoicesT *choices;
    ge_DialogCanvas canvas;
    text::HFONT title = nullptr;
    window::HWND hwnd = nullptr;
    int focus = 0;
    int open = -1; // index of the open list, or -1
    int first = 0; // the open list's first row shown
    // -1 while the dialog runs, 0 for "Play", 1 for "Quit".
    int32_t result = -1;
    uint32_t autoPlay = 0;
};

// Null tells the callers that the control is a box or a button.
ge_DialogList *ListOf(DialogWindow &d, int32_t id) {
    ge_DeviceDialogModel &m = *d.model;
    switch (id) {
    case GE_DLG_VIDEO_DEVICE:
        return &m.videoDevices;
    case GE_DLG_RESOLUTION:
        return &m.resolutions;
    case GE_DLG_AUDIO_DEVICE:
        return &m.audioDevices;
    case GE_DLG_AUDIO_QUALITY:
        return &m.audioQualities;
    default:
        return nullptr;
    }
}

bool Enabled(DialogWindow &d, int index) {
    const int32_t id = kControls[index].id;
    if (id == GE_DLG_AUDIO_DISABLE)
        return d.model->audioDisableEnabled;
    const ge_DialogList *list = ListOf(d, id);
    // The buttons have no list and are always enabled, so a search for an enabled control finds
    // one.
    return !list || list->enabled;
}

void Group(DirectDrawSurface *s, text::HFONT font, int32_t x, int32_t y, int32_t w, int32_t h,
           const char *title, bool enabled) {
    // The frame starts 6 pixels below the title's top and so runs behind it; the fill after it
    // opens a gap for the text.
    ge_Dialog_Frame(s, Px(x), Px(y) + 6, Px(w), Px(h) - 6, kShadow, kWhite);
    ge_Dialog_Fill(s, Px(x) + 6, Px(y), ge_Dialog_TextWidth(s, font, title) + 4, 14, kFace);
    ge_Dialog_Text(s, font, Px(x) + 8, Px(y), enabled ? kBlack : kGrey, title);
}

void DrawList(DialogWindow &d, const Control &c, bool focused, bool enabled) {
    const ge_DialogList *list = ListOf(d, c.id);
    const bool chosen = list && list->selection >= 0;
    ge_Dialog_DrawCombo(d.canvas, Px(c.x), Px(c.y), Px(c.w),
                        chosen ? list->items[size_t(list->selection)].c_str() : nullptr, focused,
                        enabled);
}

// The open list's place; showSelection scrolls it so that its selection shows.
ge_OpenListPlace Place(DialogWindow &d, bool showSelection) {
    const Control &c = kControls[d.open];
    const ge_DialogList *list = ListOf(d, c.id);
    ge_OpenListPlace p = ge_PlaceOpenList(Px(c.y), kRow, int32_t(list->items.size()),
                                          showSelection ? list->selection : -1, d.first, kHeight);
    // Keeps the corrected value, so scrolling past an end does not pile up and the next notch back
    // moves at once.
    d.first = p.first;
    return p;
}

void Open(DialogWindow &d, int index) {
    d.open = index;
    d.first = 0;
    Place(d, true);
}

void DrawOpenList(DialogWindow &d) {
    if (d.open < 0)
        return;
    const Control &c = kControls[d.open];
    const ge_DialogList *list = ListOf(d, c.id);
    // Place is called without the selection, or each redraw would pull a wheel-scrolled list back
    // to it.
    ge_Dialog_DrawOpenList(d.canvas, Px(c.x), Px(c.w), Place(d, false), list->items,
                           list->selection);
}

void Draw(DialogWindow &d) {
    DirectDrawSurface *s = d.canvas.picture;
    ge_DeviceDialogModel &m = *d.model;
    // Everything is drawn anew, so traces of a closed list or an old focus cannot remain.
    ge_Dialog_Fill(s, 0, 0, kWidth, kHeight, kFace);
    // The picture: a banner with the caption.
    ge_Dialog_Fill(s, 0, 0, Px(368), Px(197), kBanner);
    ge_Dialog_Text(s, d.title, Px(20), Px(70), 0xE0C060, kCaption);
    Group(s, d.canvas.font, 0, 198, 217, 43, "3D hardware device", m.videoDevices.enabled);
    Group(s, d.canvas.font, 0, 242, 217, 44, "Audio device", m.audioDevices.enabled);
    for (const Label &l : kLabels)
        ge_Dialog_Text(s, d.canvas.font, Px(l.x), Px(l.y), kBlack, l.text);
    for (int i = 0; i < kControlCount; ++i) {
        const Control &c = kControls[i];
        const bool focused = i == d.focus, enabled = Enabled(d, i);
        if (ListOf(d, c.id)) {
            DrawList(d, c, focused, enabled);
        } else if (c.id == GE_DLG_AUDIO_DISABLE) {
            const int32_t x = Px(c.x), y = Px(c.y);
            // The box's own ground covers the group's top line, which it sits on.
            ge_Dialog_Fill(s, x, y, Px(c.w), Px(c.h), kFace);
            ge_Dialog_Fill(s, x, y, 13, 13, enabled ? kWhite : kFace);
            ge_Dialog_Frame(s, x, y, 13, 13, kShadow, kWhite);
            if (m.audioDisabled)
                ge_Dialog_Fill(s, x + 3, y + 3, 7, 7, enabled ? kBlack : kGrey);
            ge_Dialog_Text(s, d.canvas.font, x + 15, y - 1,
                           focused   ? kFocus
                           : enabled ? kBlack
                                     : kGrey,
                           c.text);
        } else {
            const int32_t x = Px(c.x), y = Px(c.y), w = Px(c.w), h = Px(c.h);
            ge_Dialog_Frame(s, x, y, w, h, kWhite, kBlack);
            if (c.id == GE_DLG_OK)
                ge_Dialog_Frame(s, x - 1, y - 1, w + 2, h + 2, kBlack,
                                kBlack); // the default button
            if (focused)
                ge_Dialog_Frame(s, x + 3, y + 3, w - 6, h - 6, kFocus, kFocus);
            const int32_t tw = ge_Dialog_TextWidth(s, d.canvas.font, c.text);
            // Centres the text: a button 292 wide with a text 100 wide starts it at 96, and 44
            // high with the 13-pixel font at 15.
            ge_Dialog_Text(s, d.canvas.font, x + (w - tw) / 2, y + (h - 13) / 2, kBlack, c.text);
        }
    }
    // Last, since the open list lies over other controls.
    DrawOpenList(d);
    d.canvas.Show(d.hwnd);
}

void MoveFocus(DialogWindow &d, int step) {
    for (int n = 0; n < kControlCount; ++n) {
        // Adding the count keeps the sum from going negative: from 0 a step of -1 gives 6.
        // Disabled controls are passed over within one round.
        d.focus = (d.focus + step + kControlCount) % kControlCount;
        if (Enabled(d, d.focus))
            return;
    }
}

void Choose(DialogWindow &d, const Control &c, int32_t position) {
    // A new device needs new resolutions, which SelectDevice fills in.
    if (c.id == GE_DLG_VIDEO_DEVICE)
        d.model->SelectDevice(position);
    else if (ge_DialogList *list = ListOf(d, c.id))
        list->Select(position);
}

void Press(DialogWindow &d, int32_t id) {
    if (id == GE_DLG_QUIT) {
        d.result = d.model->Quit(*d.choices);
    } else if (id == GE_DLG_OK) {
        // Ok leaves its message when it refuses; the message box shows it and result stays -1, so
        // the dialog goes on.
        if (d.model->Ok(*d.choices) == 0)
            d.result = 0;
        else
            os::MessageBox(d.model->messageCaption.c_str(), d.model->message.c_str(), os::MB_OK);
    } else if (id == GE_DLG_AUDIO_DISABLE && d.model->audioDisableEnabled) {
        d.model->audioDisabled = !d.model->audioDisabled;
    }
}

void Key(DialogWindow &d, uint32_t vk) {
    const Control &c = kControls[d.focus];
    ge_DialogList *list = ListOf(d, c.id);
    switch (vk) {
    case window::VK_ESCAPE:
        // The first Escape just closes an open list; the next one quits.
        if (d.open >= 0)
            d.open = -1;
        else
            Press(d, GE_DLG_QUIT);
        break;
    case window::VK_RETURN:
        // Enter on an open list keeps what the arrows have already selected. On a closed list or
        // the box it plays, on a button it presses that button.
        if (d.open >= 0)
            d.open = -1;
        else
            Press(d, list ? GE_DLG_OK : c.id == GE_DLG_AUDIO_DISABLE ? GE_DLG_OK : c.id);
        break;
    case window::VK_TAB:
        // The list closes as the focus leaves it; otherwise open and focus would name different
        // controls.
        d.open = -1;
        MoveFocus(d, input::Keyboard_IsDown(0x2A) || input::Keyboard_IsDown(0x36) ? -1 : 1);
        break;
    case window::VK_UP:
    case window::VK_DOWN:
        if (list && list->enabled) {
            const int32_t n = int32_t(list->items.size());
            int32_t p = list->selection + (vk == window::VK_DOWN ? 1 : -1);
            p = p < 0 ? 0 : p >= n ? n - 1 : p;
            Choose(d, c, p);
            if (d.open >= 0)
                Place(d, true);
        }
        break;
    case window::VK_SPACE:
        // A second Space closes the list again; a disabled list falls through to Press, which
        // ignores its id.
        if (list && list->enabled && d.open == d.focus)
            d.open = -1;
        else if (list && list->enabled)
            Open(d, d.focus);
        else
            Press(d, c.id);
        break;
    default:
        break;
    }
}

bool Inside(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    return x >= rx && y >= ry && x < rx + rw && y < ry + rh;
}

void Click(DialogWindow &d, int32_t x, int32_t y) {
    // The open list covers other controls, so it gets the click first. Any click closes it, and
    // one outside selects nothing and goes no further.
    if (d.open >= 0) {
        const Control &c = kControls[d.open];
        const ge_OpenListPlace p = Place(d, false);
        // The frame's top pixel is taken off: with p.top at 438, a y of 483 gives 44 / 22, the
        // third row shown.
        if (Inside(x, y, Px(c.x), p.top + 1, Px(c.w), p.rows * kRow))
            Choose(d, c, p.first + (y - p.top - 1) / kRow);
        d.open = -1;
        return;
    }
    for (int i = 0; i < kControlCount; ++i) {
        const Control &c = kControls[i];
        const int32_t h = ListOf(d, c.id) ? kRow : Px(c.h);
        if (!Inside(x, y, Px(c.x), Px(c.y), Px(c.w), h) || !Enabled(d, i))
            continue;
        d.focus = i;
        if (ListOf(d, c.id))
            Open(d, i);
        else
            Press(d, c.id);
        return;
    }
}

// Notches up (positive) scroll an open list towards its start, or pick the entry before in
// the focused closed list.
void Wheel(DialogWindow &d, int32_t notches) {
    if (!notches)
        return;
    if (d.open >= 0) {
        d.first -= notches;
        Place(d, false);
        return;
    }
    const Control &c = kControls[d.focus];
    const ge_DialogList *list = ListOf(d, c.id);
    if (!list || !list->enabled || list->items.empty())
        return;
    const int32_t n = int32_t(list->items.size());
    int32_t p = list->selection - notches;
    Choose(d, c, p < 0 ? 0 : p >= n ? n - 1 : p);
}

window::LRESULT Proc(window::HWND hwnd, uint32_t message, window::WPARAM wParam,
                     window::LPARAM lParam) {
    auto *d =
        reinterpret_cast<DialogWindow *>(window::GetWindowLongPtr(hwnd, window::GWLP_USERDATA));
    // Null before the pointer is set and after it is cleared, so messages from making and
    // destroying the window get the default handling.
    if (!d)
        return window::DefWindowProc(hwnd, message, wParam, lParam);
    // The number is tested first, so that an autoPlay of 0 does not match message 0.
    if (d->autoPlay && message == d->autoPlay)
        return 1; // a disc inserted meanwhile starts nothing
    switch (message) {
    case window::WM_KEYDOWN:
        Key(*d, uint32_t(wParam));
        break;
    case window::WM_LBUTTONDOWN:
        // The halves are signed, so a position left of or above the client area stays negative.
        Click(*d, int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF));
        break;
    case window::WM_MOUSEWHEEL:
        // The high half is signed too; less than a whole notch divides to 0, which Wheel ignores.
        Wheel(*d, int16_t(wParam >> 16) / window::WHEEL_DELTA);
        break;
    case window::WM_CLOSE:
        Press(*d, GE_DLG_QUIT);
        // Returns without the default handling, so the window is destroyed after the modal loop,
        // in ge_DeviceDialog_Window.
        return 0;
    default:
        return window::DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (d->result < 0)
        Draw(*d);
    return 0;
}

} // namespace

int32_t ge_DeviceDialog_Window(ge_DeviceDialogModel &model, ge_StartupChoicesT &choices) {
    static bool registered = false;
    if (!ge_Dialog_RegisterOnce(registered, kClass, &Proc))
        return -1;
    DialogWindow d;
    d.model = &model;
    d.choices = &choices;
    d.autoPlay = window::RegisterWindowMessage("QueryCancelAutoPlay");
    d.title = text::CreateFontA(64, 0, 0, 0, text::FW_BOLD, 0, 0, 0, text::DEFAULT_CHARSET,
                                text::OUT_TT_PRECIS, text::CLIP_DEFAULT_PRECIS, text::PROOF_QUALITY,
                                text::DEFAULT_PITCH, "times");
    if (!d.title || !d.canvas.Make(kWidth, kHeight)) {
        // Make cleans up after itself, but the title font is this function's.
        text::DeleteObject(d.title);
        return -1;
    }
    d.hwnd = window::CreateWindowEx(0, kClass, kCaption, window::WS_CAPTION | window::WS_VISIBLE,
                                    window::CW_USEDEFAULT, window::CW_USEDEFAULT, kWidth, kHeight);
    if (d.hwnd) {
        // Set once the window exists, so the messages of its creation drew nothing and the Draw
        // below makes the first picture.
        window::SetWindowLongPtr(d.hwnd, window::GWLP_USERDATA, reinterpret_cast<intptr_t>(&d));
        // Starts on the first enabled control; the buttons at the end of the table stop the
        // search.
        while (d.focus < kControlCount && !Enabled(d, d.focus))
            ++d.focus;
        Draw(d);
        if (ge_DeviceDialogOpenedHook)
            ge_DeviceDialogOpenedHook(d.hwnd, d.canvas.picture);
        // A request to end the program goes through model.Quit as well, so the result is 1.
        ge_Dialog_RunModal(
            d.hwnd, d.canvas, [&] { return d.result >= 0; }, nullptr,
            [&] { d.result = model.Quit(choices); });
        // d ends with this function, so its address is taken out before destroying the window can
        // send more messages.
        window::SetWindowLongPtr(d.hwnd, window::GWLP_USERDATA, 0);
        window::DestroyWindow(d.hwnd);
    }
    text::DeleteObject(d.title);
    d.canvas.Free();
    return d.hwnd ? d.result : -1;
}
