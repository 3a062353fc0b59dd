// The multiplayer dialogs in windows of their own, drawn as the start-up dialog is.
//
// Keys: Tab and Shift+Tab move between the enabled controls that show, Up and Down change the
// focused list, Space opens the focused drop-down list, picks the focused radio button or
// presses the focused button, typed characters and Backspace edit the focused text field,
// Enter presses the focused button or else "Next >", Escape and the close box "Cancel". A
// click on a drop-down list opens it (below itself, or above, or scrolled, as the start-up
// dialog's lists), a click on an entry or on a row of the session list picks it.

#include "game/session/net_dialogs.h"
#include "game/startup/startup_dialog_draw.h"
#include "platform/input/input.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"
#include "platform/window/window.h"

ge_NetDialogOpenedHookT ge_NetDialogOpenedHook = nullptr;

namespace {

using surface::DirectDrawSurface;

constexpr const char *kClass = "VeskarNetDialog";
constexpr auto Px = ge_DialogPx;
constexpr int32_t kRow = ge_DialogRow;
// Every template is 242 x 106 dialog units.
constexpr int32_t kWidth = Px(242), kHeight = Px(106);
constexpr size_t kEditLength = 256;

// A control's place in dialog units, in the order the template lists its controls.
struct Place {
    int32_t x, y, w, h;
};
constexpr Place kButtons[] = {{73, 85, 50, 14}, {127, 85, 50, 14}, {185, 85, 50, 14}};
const Place k106[] = {
    {7, 7, 228, 8},    // "Wich networking service..."
    {7, 18, 228, 12},  // the connections
    {7, 36, 228, 8},   // "Would you like to host..."
    {14, 48, 95, 10},  // "Host a new session"
    {14, 60, 95, 10},  // "Join an eisting session"
    {118, 49, 48, 8},  // "Host address:"
    {118, 63, 48, 8},  // "Port:"
    {168, 47, 67, 12}, // the host
    {168, 61, 67, 12}, // the port
    kButtons[0],       kButtons[1], kButtons[2],
};
const Place k107[] = {
    {7, 7, 228, 8},   // "Wich game session..."
    {7, 18, 228, 62}, // the sessions
    kButtons[0],      kButtons[1], kButtons[2],
};
// The player dialog: the two lists side by side, every picture in one frame below them.
constexpr Place kPicture = {7, 36, 60, 44};
const Place k108[] = {
    {7, 7, 228, 8},     // "Which character..."
    {7, 18, 110, 12},   // the characters
    {125, 18, 110, 12}, // the types
    kPicture,           kPicture, kPicture,    kPicture,    kPicture,
    kPicture,           kPicture, kButtons[1], kButtons[2],
};

struct Layout {
    const Place *places;
    size_t count;
};

Layout LayoutOf(int32_t templateId) {
    switch (templateId) {
    case 106:
        return {k106, sizeof k106 / sizeof k106[0]};
    case 107:
        return {k107, sizeof k107 / sizeof k107[0]};
    case 108:
        return {k108, sizeof k108 / sizeof k108[0]};
    default:
        return {nullptr, 0};
    }
}

struct NetWindow {
    ge_NetDialog *dialog = nullptr;
    Layout layout;
    ge_DialogCanvas canvas;
    window::HWND hwnd = nullptr;
    int focus = -1;    // index of the focused control, or -1
    int open = -1;     // index of the open drop-down list, or -1
    int first = 0;     // the open list's first row shown
    int listFirst = 0; // the session list's first row shown
    size_t boxesShown = 0;
};

ge_NetControl &ControlAt(NetWindow &w, int i) { return w.dialog->controls[size_t(i)]; }

bool Focusable(const ge_NetControl &c) {
    return c.visible && c.enabled && c.kind != GE_NET_STATIC && c.kind != GE_NET_IMAGE;
}

int32_t Height(const ge_NetControl &c, const Place &p) {
    return c.kind == GE_NET_COMBO ? kRow : Px(p.h);
}

// Rows of the session list that show in its box.
int32_t ListRows(const Place &p) { return (Px(p.h) - 2) / kRow; }

void DrawButton(NetWindow &w, const ge_NetControl &c, const Place &p, bool focused) {
    DirectDrawSurface *s = w.canvas.picture;
    const int32_t x = Px(p.x), y = Px(p.y), wd = Px(p.w), h = Px(p.h);
    ge_Dialog_Frame(s, x, y, wd, h, GE_DLG_WHITE, GE_DLG_BLACK);
    if (c.id == GE_NET_NEXT) // the default button
        ge_Dialog_Frame(s, x - 1, y - 1, wd + 2, h + 2, GE_DLG_BLACK, GE_DLG_BLACK);
    if (focused)
        ge_Dialog_Frame(s, x + 3, y + 3, wd - 6, h - 6, GE_DLG_FOCUS, GE_DLG_FOCUS);
    const int32_t tw = ge_Dialog_TextWidth(s, w.canvas.font, c.text.c_str());
    ge_Dialog_Text(s, w.canvas.font, x + (wd - tw) / 2, y + (h - 13) / 2,
                   c.enabled ? GE_DLG_BLACK : GE_DLG_GREY, c.text.c_str());
}

void DrawSessions(NetWindow &w, const ge_NetControl &c, const Place &p, bool focused) {
    DirectDrawSurface *s = w.canvas.picture;
    const int32_t x = Px(p.x), y = Px(p.y), wd = Px(p.w), h = Px(p.h);
    ge_Dialog_Fill(s, x, y, wd, h, GE_DLG_WHITE);
    ge_Dialog_Frame(s, x, y, wd, h, GE_DLG_SHADOW, GE_DLG_WHITE);
    const int32_t rows = ListRows(p), n = int32_t(c.items.size());
    // The selection shows.
    if (c.selection >= 0 && c.selection < w.listFirst)
        w.listFirst = c.selection;
    if (c.selection >= w.listFirst + rows)
        w.listFirst = c.selection - rows + 1;
    if (w.listFirst > n - rows)
        w.listFirst = n - rows > 0 ? n - rows : 0;
    for (int32_t r = 0; r < rows && w.listFirst + r < n; ++r) {
        const int32_t i = w.listFirst + r;
        const bool sel = i == c.selection;
        if (sel)
            ge_Dialog_Fill(s, x + 1, y + 1 + r * kRow, wd - 2, kRow,
                           focused ? GE_DLG_FOCUS : GE_DLG_FACE);
        ge_Dialog_Text(s, w.canvas.font, x + 4, y + 5 + r * kRow,
                       sel && focused ? GE_DLG_WHITE : GE_DLG_BLACK, c.items[size_t(i)].c_str(),
                       wd - 8);
    }
}

void DrawControl(NetWindow &w, int i) {
    const ge_NetControl &c = ControlAt(w, i);
    const Place &p = w.layout.places[i];
    if (!c.visible)
        return;
    DirectDrawSurface *s = w.canvas.picture;
    const bool focused = i == w.focus;
    const int32_t x = Px(p.x), y = Px(p.y);
    switch (c.kind) {
    case GE_NET_STATIC:
        ge_Dialog_Text(s, w.canvas.font, x, y, GE_DLG_BLACK, c.text.c_str(), Px(p.w));
        break;
    case GE_NET_BUTTON:
        DrawButton(w, c, p, focused);
        break;
    case GE_NET_RADIO:
        ge_Dialog_Fill(s, x, y + 2, 13, 13, c.enabled ? GE_DLG_WHITE : GE_DLG_FACE);
        ge_Dialog_Frame(s, x, y + 2, 13, 13, GE_DLG_SHADOW, GE_DLG_WHITE);
        if (c.checked)
            ge_Dialog_Fill(s, x + 4, y + 6, 5, 5, GE_DLG_BLACK);
        ge_Dialog_Text(s, w.canvas.font, x + 17, y + 1, focused ? GE_DLG_FOCUS : GE_DLG_BLACK,
                       c.text.c_str(), Px(p.w) - 17);
        break;
    case GE_NET_COMBO:
        ge_Dialog_DrawCombo(w.canvas, x, y, Px(p.w),
                            c.selection >= 0 ? c.items[size_t(c.selection)].c_str() : nullptr,
                            focused, c.enabled);
        break;
    case GE_NET_LIST:
        DrawSessions(w, c, p, focused);
        break;
    case GE_NET_EDIT: {
        const int32_t wd = Px(p.w), h = Px(p.h);
        ge_Dialog_Fill(s, x, y, wd, h, GE_DLG_WHITE);
        ge_Dialog_Frame(s, x, y, wd, h, GE_DLG_SHADOW, GE_DLG_WHITE);
        ge_Dialog_Text(s, w.canvas.font, x + 4, y + 5, GE_DLG_BLACK, c.text.c_str(), wd - 10);
        if (focused) { // the caret after the text
            const int32_t tw = ge_Dialog_TextWidth(s, w.canvas.font, c.text.c_str());
            ge_Dialog_Fill(s, x + 5 + (tw < wd - 10 ? tw : wd - 10), y + 4, 1, h - 8, GE_DLG_BLACK);
        }
        break;
    }
    case GE_NET_IMAGE:
        ge_Dialog_Frame(s, x, y, Px(p.w), Px(p.h), GE_DLG_SHADOW, GE_DLG_WHITE);
        break;
    }
}

// The open list's place; showSelection scrolls it so that its selection shows.
ge_OpenListPlace OpenPlace(NetWindow &w, bool showSelection) {
    const ge_NetControl &c = ControlAt(w, w.open);
    ge_OpenListPlace p = ge_PlaceOpenList(Px(w.layout.places[w.open].y), kRow,
                                          int32_t(c.items.size()), showSelection ? c.selection : -1,
                                          w.first, kHeight);
    w.first = p.first;
    return p;
}

void Draw(NetWindow &w) {
    ge_Dialog_Fill(w.canvas.picture, 0, 0, kWidth, kHeight, GE_DLG_FACE);
    for (int i = 0; i < int(w.layout.count); ++i)
        DrawControl(w, i);
    if (w.open >= 0) {
        const Place &p = w.layout.places[w.open];
        const ge_NetControl &c = ControlAt(w, w.open);
        ge_Dialog_DrawOpenList(w.canvas, Px(p.x), Px(p.w), OpenPlace(w, false), c.items,
                               c.selection);
    }
    w.canvas.Show(w.hwnd);
}

// Shows the message boxes the procedure asked for since the last time.
void ShowBoxes(NetWindow &w) {
    for (; w.boxesShown < w.dialog->boxes.size(); ++w.boxesShown) {
        const ge_NetDialog::Box &b = w.dialog->boxes[w.boxesShown];
        os::MessageBox(b.caption.c_str(), b.text.c_str(),
                       b.icon == GE_MB_ICONSTOP ? os::MB_ICONERROR : os::MB_OK);
    }
}

void MoveFocus(NetWindow &w, int step) {
    const int n = int(w.layout.count);
    int f = w.focus < 0 ? (step > 0 ? -1 : 0) : w.focus;
    for (int k = 0; k < n; ++k) {
        f = (f + step + n) % n;
        if (Focusable(ControlAt(w, f))) {
            w.focus = f;
            return;
        }
    }
}

void PickRadio(NetWindow &w, int i) {
    for (ge_NetControl &c : w.dialog->controls)
        if (c.kind == GE_NET_RADIO)
            c.checked = false;
    ControlAt(w, i).checked = true;
    w.dialog->Command(ControlAt(w, i).id);
}

// Space on the focused control, or a click on it.
void Activate(NetWindow &w, int i) {
    ge_NetControl &c = ControlAt(w, i);
    switch (c.kind) {
    case GE_NET_COMBO:
        w.open = w.open == i ? -1 : i;
        w.first = 0;
        if (w.open >= 0)
            OpenPlace(w, true);
        break;
    case GE_NET_RADIO:
        PickRadio(w, i);
        break;
    case GE_NET_BUTTON:
        w.dialog->Command(c.id);
        break;
    default:
        break;
    }
}

void Key(NetWindow &w, uint32_t vk) {
    ge_NetDialog &d = *w.dialog;
    switch (vk) {
    case window::VK_ESCAPE:
        if (w.open >= 0)
            w.open = -1;
        else
            d.Command(GE_NET_CANCEL);
        break;
    case window::VK_RETURN:
        if (w.open >= 0)
            w.open = -1;
        else if (w.focus >= 0 && ControlAt(w, w.focus).kind == GE_NET_BUTTON)
            d.Command(ControlAt(w, w.focus).id);
        else
            d.Command(GE_NET_NEXT);
        break;
    case window::VK_TAB:
        w.open = -1;
        MoveFocus(w, input::Keyboard_IsDown(0x2A) || input::Keyboard_IsDown(0x36) ? -1 : 1);
        break;
    case window::VK_UP:
    case window::VK_DOWN: {
        if (w.focus < 0)
            break;
        ge_NetControl &c = ControlAt(w, w.focus);
        if (c.kind != GE_NET_COMBO && c.kind != GE_NET_LIST)
            break;
        const int32_t n = int32_t(c.items.size());
        if (n == 0)
            break;
        int32_t row = c.selection + (vk == window::VK_DOWN ? 1 : -1);
        d.Choose(c.id, row < 0 ? 0 : row >= n ? n - 1 : row);
        if (w.open >= 0)
            OpenPlace(w, true);
        break;
    }
    case window::VK_SPACE:
        if (w.focus >= 0 && ControlAt(w, w.focus).kind != GE_NET_EDIT)
            Activate(w, w.focus);
        break;
    default:
        break;
    }
}

// A typed character for the focused text field (Backspace takes the last one).
void Char(NetWindow &w, uint32_t ch) {
    if (w.focus < 0 || ControlAt(w, w.focus).kind != GE_NET_EDIT)
        return;
    std::string &t = ControlAt(w, w.focus).text;
    if (ch == 8) {
        if (!t.empty())
            t.pop_back();
    } else if (ch >= 32 && ch < 127 && t.size() < kEditLength) {
        t.push_back(char(ch));
    }
}

bool Inside(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    return x >= rx && y >= ry && x < rx + rw && y < ry + rh;
}

void Click(NetWindow &w, int32_t x, int32_t y) {
    if (w.open >= 0) {
        const Place &p = w.layout.places[w.open];
        const ge_OpenListPlace o = OpenPlace(w, false);
        const int i = w.open;
        w.open = -1;
        if (Inside(x, y, Px(p.x), o.top + 1, Px(p.w), o.rows * kRow))
            w.dialog->Choose(ControlAt(w, i).id, o.first + (y - o.top - 1) / kRow);
        return;
    }
    for (int i = 0; i < int(w.layout.count); ++i) {
        ge_NetControl &c = ControlAt(w, i);
        const Place &p = w.layout.places[i];
        if (!Focusable(c) || !Inside(x, y, Px(p.x), Px(p.y), Px(p.w), Height(c, p)))
            continue;
        w.focus = i;
        if (c.kind == GE_NET_LIST) {
            const int32_t row = w.listFirst + (y - Px(p.y) - 1) / kRow;
            if (row < int32_t(c.items.size()))
                w.dialog->Choose(c.id, row);
        } else {
            Activate(w, i);
        }
        return;
    }
}

window::LRESULT Proc(window::HWND hwnd, uint32_t message, window::WPARAM wParam,
                     window::LPARAM lParam) {
    auto *w = reinterpret_cast<NetWindow *>(window::GetWindowLongPtr(hwnd, window::GWLP_USERDATA));
    if (!w || w->dialog->ended)
        return message == window::WM_CLOSE ? 0
                                           : window::DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case window::WM_KEYDOWN:
        Key(*w, uint32_t(wParam));
        break;
    case window::WM_CHAR:
        Char(*w, uint32_t(wParam));
        break;
    case window::WM_LBUTTONDOWN:
        Click(*w, int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF));
        break;
    case window::WM_CLOSE:
        w->dialog->Command(GE_NET_CANCEL);
        break;
    default:
        return window::DefWindowProc(hwnd, message, wParam, lParam);
    }
    ShowBoxes(*w);
    if (!w->dialog->ended)
        Draw(*w);
    return 0;
}

} // namespace

intptr_t ge_NetDialog_Window(ge_NetDialog &dialog) {
    static bool registered = false;
    if (!ge_Dialog_RegisterOnce(registered, kClass, &Proc))
        return -1;
    NetWindow w;
    w.dialog = &dialog;
    w.layout = LayoutOf(dialog.templateId);
    if (!w.layout.places || w.layout.count != dialog.controls.size() ||
        !w.canvas.Make(kWidth, kHeight))
        return -1;
    w.hwnd = window::CreateWindowEx(0, kClass, dialog.caption.c_str(),
                                    window::WS_CAPTION | window::WS_VISIBLE, window::CW_USEDEFAULT,
                                    window::CW_USEDEFAULT, kWidth, kHeight);
    if (!w.hwnd) {
        w.canvas.Free();
        return -1;
    }
    window::SetWindowLongPtr(w.hwnd, window::GWLP_USERDATA, reinterpret_cast<intptr_t>(&w));
    // An ended dialog goes out of sight at once, before a dialog it opens shows.
    dialog.onEnd = [&w] { window::ShowWindow(w.hwnd, window::SW_HIDE); };
    dialog.Send(GE_WM_INITDIALOG);
    ShowBoxes(w);
    if (!dialog.ended) {
        MoveFocus(w, 1);
        Draw(w);
        if (ge_NetDialogOpenedHook)
            ge_NetDialogOpenedHook(w.hwnd, dialog, w.canvas.picture);
        ge_Dialog_RunModal(
            w.hwnd, w.canvas, [&] { return dialog.ended; },
            [&] {
                // The dialog's timer, and what it changed.
                const size_t before = dialog.boxes.size();
                std::vector<std::string> items;
                if (const ge_NetControl *list = dialog.Control(GE_NET_SESSIONS))
                    items = list->items;
                dialog.Pump();
                const ge_NetControl *list = dialog.Control(GE_NET_SESSIONS);
                if (!dialog.ended &&
                    (dialog.boxes.size() != before || (list && list->items != items)))
                    Draw(w);
                ShowBoxes(w);
            },
            [&] {
                dialog.Command(GE_NET_CANCEL);
                if (!dialog.ended)
                    dialog.End(1);
            });
    }
    dialog.onEnd = nullptr;
    window::SetWindowLongPtr(w.hwnd, window::GWLP_USERDATA, 0);
    window::DestroyWindow(w.hwnd);
    w.canvas.Free();
    return dialog.result;
}
