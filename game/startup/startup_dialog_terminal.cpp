// The start-up dialog on a terminal, and the choice of front end.

#include "base/core/osi_log.h"
#include "engine/abi/device_layout.h"
#include "game/audio/audio.h"
#include "game/startup/startup_dialog.h"
#include "game/wrappers/engine_binding.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Plays the dialog as a text menu and decides which front end runs. ge_RunStartupDialog collects
// devices and drivers, fills the model, tries the window, then the terminal. The menu prints the
// state, reads one line and acts on it, round after round until play or quit. A failed start
// leaves its reason in one static string that outlives the model.
constexpr const char *kCaption = "Velunder v1.0";

// One line of in without its line end; false at the end of the input.
bool ReadLine(FILE *in, std::string *line) {
    // A line longer than 255 characters comes back in pieces, the rest with the next call.
    char buf[256];
    if (!std::fgets(buf, sizeof buf, in))
        return false;
    line->assign(buf);
    // Blanks at the end go too, so a line of spaces becomes empty, which the menu takes as "p".
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r' || line->back() == ' '))
        line->pop_back();
    size_t start = line->find_first_not_of(' ');
    line->erase(0, start == std::string::npos ? line->size() : start);
    return true;
}

const char *Selected(const ge_DialogList &list) {
    // A selected text belongs to the list and holds until its items change.
    return list.selection >= 0 ? list.items[size_t(list.selection)].c_str() : "(none)";
}

void Show(const ge_DeviceDialogModel &m, FILE *out) {
    std::fprintf(out, "\n%s\n", kCaption);
    std::fprintf(out, "  1  Audio device        %s%s\n", Selected(m.audioDevices),
                 m.audioDevices.enabled ? "" : "  (fixed)");
    std::fprintf(out, "  2  Audio quality       %s%s\n", Selected(m.audioQualities),
                 m.audioQualities.enabled ? "" : "  (fixed)");
    std::fprintf(out, "  3  Disable audio       %s%s\n", m.audioDisabled ? "yes" : "no",
                 m.audioDisableEnabled ? "" : "  (fixed)");
    std::fprintf(out, "  4  3D hardware device  %s%s\n", Selected(m.videoDevices),
                 m.videoDevices.enabled ? "" : "  (fixed)");
    std::fprintf(out, "  5  Screen resolution   %s\n", Selected(m.resolutions));
    std::fprintf(out, "  p  Play %s\n  q  Quit\n> ", kCaption);
    // The prompt has no line end, so it must be pushed out before the read waits.
    std::fflush(out);
}

// Lists the entries and reads a number; -1 when the answer is not one of them.
int32_t Pick(const ge_DialogList &list, FILE *in, FILE *out) {
    for (size_t i = 0; i < list.items.size(); ++i)
        std::fprintf(out, "    %zu  %s\n", i + 1, list.items[i].c_str());
    std::fprintf(out, "  number> ");
    std::fflush(out);
    std::string line;
    if (!ReadLine(in, &line))
        return -1;
    char *end = nullptr;
    const long n = std::strtol(line.c_str(), &end, 10);
    // Rejects a line without digits, one with anything after them such as "2x", and numbers
    // outside the list; "3" becomes position 2.
    if (end == line.c_str() || *end || n < 1 || n > long(list.items.size()))
        return -1;
    return int32_t(n - 1);
}

} // namespace

int32_t ge_DeviceDialog_Terminal(ge_DeviceDialogModel &m, ge_StartupChoicesT &choices, FILE *in,
                                 FILE *out) {
    for (;;) {
        Show(m, out);
        std::string line;
        // Without this way out an ended input would repeat the menu for ever.
        if (!ReadLine(in, &line))
            return m.Quit(choices); // the input ended: as the close box
        if (line == "q" || line == "Q")
            return m.Quit(choices);
        if (line == "p" || line == "P" || line.empty()) {
            if (m.Ok(choices) == 0)
                return 0;
            std::fprintf(out, "%s: %s\n", m.messageCaption.c_str(), m.message.c_str());
            continue;
        }
        ge_DialogList *list = nullptr;
        if (line == "1")
            list = &m.audioDevices;
        else if (line == "2")
            list = &m.audioQualities;
        else if (line == "4")
            list = &m.videoDevices;
        else if (line == "5")
            list = &m.resolutions;
        // The box is no list: it flips at once and asks for no number.
        if (line == "3") {
            if (m.audioDisableEnabled)
                m.audioDisabled = !m.audioDisabled;
            continue;
        }
        if (!list) {
            std::fprintf(out, "Answer 1 to 5, p or q.\n");
            continue;
        }
        if (!list->enabled) {
            std::fprintf(out, "This choice is fixed.\n");
            continue;
        }
        const int32_t pick = Pick(*list, in, out);
        // A wrong number keeps the old selection and shows the menu again.
        if (pick < 0)
            continue;
        // Needs SelectDevice: a plain Select would leave the old device's resolutions and modeMap
        // in place.
        if (list == &m.videoDevices)
            m.SelectDevice(pick);
        else
            list->Select(pick);
    }
}

bool ge_DialogHasDisplay() {
    // SDL's drivers without a screen open windows nobody can see or answer.
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!strcasecmp(driver, "dummy") || !strcasecmp(driver, "offscreen")))
        return false;
    return !os::IsHeadless() && window::CurrentBackend() == window::Backend::Sdl;
}

namespace {

std::string &FailureReason() {
    // Holds a copy, because the model's message ends with the model when ge_RunStartupDialog
    // returns.
    static std::string reason;
    return reason;
}

// Gives false so that it can close a return expression: in "r == 0 || Failed(...)" it runs when r
// is not 0.
bool Failed(const char *reason) {
    FailureReason() = reason;
    return false;
}

} // namespace

// The pointer holds until the next run changes the reason.
const char *ge_StartupDialogFailure() { return FailureReason().c_str(); }

bool ge_RunStartupDialog(ge_StartupChoicesT &choices) {
    FailureReason().clear();
    int32_t count = 0;
    const e3dDeviceRecord *devices = ge_GetDeviceList(&count);
    std::vector<std::string> drivers;
    const int32_t n = ge_AudioProbeDrivers();
    for (int32_t i = 0; i < n; ++i) {
        const char *name = ge_AudioDriverName(i);
        // A driver without a name still gets an entry, so list positions stay equal to driver
        // numbers.
        drivers.push_back(name ? name : "");
    }
    ge_DeviceDialogModel model;
    if (model.Init(devices, count, drivers, choices) != 0) {
        os::MessageBox(model.messageCaption.c_str(), model.message.c_str(), os::MB_ICONERROR);
        return Failed(model.message.c_str());
    }
    if (ge_DialogHasDisplay()) {
        const int32_t r = ge_DeviceDialog_Window(model, choices);
        // A negative result means the window could not be made, and the terminal gets its turn.
        if (r >= 0)
            return r == 0 || Failed("the dialog was quit");
    }
    // Both ends must be a terminal: the questions go to one and the answers come from the other.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        return ge_DeviceDialog_Terminal(model, choices, stdin, stdout) == 0 ||
               Failed("the dialog was quit");
    const char *why = "The start-up dialog has neither a display nor a terminal to show on";
    osi_ErrorLog("%s", why);
    return Failed("the start-up dialog has neither a display nor a terminal to show on (an "
                  "argument, such as -w, skips the dialog)");
}
