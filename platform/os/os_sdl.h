#pragma once
// SDL bound at its first use: the platform library does not link SDL, so a process that opens
// no window, sound device or message box (headless runs, the tools) maps none of SDL and the
// libraries SDL pulls in. Files of platform/ include this header instead of SDL's own (and
// after any other SDL header); each SDL call below is then a call through the bound table,
// written as before. A function missing from the lists fails the platform's link, which
// allows no undefined name.

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

// One call a word, as a list: clang-format would take the words for nested calls.
// clang-format off
#define OS_SDL_CALLS(X)                                                                        \
    X(SDL_CloseAudioDevice) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateWindow)          \
    X(SDL_DestroyWindow) X(SDL_DisableScreenSaver) X(SDL_EnableScreenSaver) X(SDL_EventState)  \
    X(SDL_FillRect) X(SDL_FreeSurface) X(SDL_GetAudioDeviceName) X(SDL_GetCurrentVideoDriver)  \
    X(SDL_GetDesktopDisplayMode) X(SDL_GetDisplayBounds) X(SDL_GetDisplayMode) X(SDL_GetError) \
    X(SDL_GetNumAudioDevices) X(SDL_GetNumDisplayModes) X(SDL_GetWindowDisplayIndex)           \
    X(SDL_GetWindowFlags)                                                                      \
    X(SDL_GetWindowBordersSize)                                                                \
    X(SDL_GetWindowFromID) X(SDL_GetWindowID) X(SDL_GetWindowPosition) X(SDL_GetWindowSize)    \
    X(SDL_GetWindowSurface) X(SDL_GetWindowWMInfo) X(SDL_HasEvents) X(SDL_HideWindow)          \
    X(SDL_InitSubSystem) X(SDL_MapRGB) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice)          \
    X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_QuitSubSystem) X(SDL_RegisterEvents) X(SDL_SetHint) \
    X(SDL_SetHintWithPriority) X(SDL_SetWindowBordered) X(SDL_SetWindowFullscreen)             \
    X(SDL_SetWindowPosition) X(SDL_SetWindowSize) X(SDL_ShowCursor) X(SDL_ShowSimpleMessageBox) \
    X(SDL_ShowWindow) X(SDL_StartTextInput) X(SDL_UpdateWindowSurface) X(SDL_UpperBlit)        \
    X(SDL_UpperBlitScaled) X(SDL_WaitEventTimeout) X(SDL_WasInit) X(SDL_memset)                \
    X(SDL_strcasecmp)
// clang-format on

namespace os {

// SDL's functions that the platform calls, as SDL declares them.
struct SdlCalls {
#define OS_SDL_MEMBER(name) decltype(&::name) name;
    OS_SDL_CALLS(OS_SDL_MEMBER)
#undef OS_SDL_MEMBER
};

// SDL's table, binding SDL ("libSDL2-2.0.so.0") on first use; null when it does not bind
// (why, on standard error once). Any thread.
const SdlCalls *Sdl_Bind();
// The table, for calls made where SDL is known to be bound (a display or a device is open);
// when SDL does not bind, the process ends with the reason, as it would not have started.
const SdlCalls &Sdl();
// SDL leaves SIGINT and SIGTERM to us from when it binds (or now, when it is bound).
void Sdl_LeaveSignals();

} // namespace os

// The binding's own file names the table's members and sets OS_SDL_NO_CALL_THROUGH.
#ifndef OS_SDL_NO_CALL_THROUGH
#define OS_SDL_CALL_THROUGH(name) (::os::Sdl().name)
#define SDL_CloseAudioDevice OS_SDL_CALL_THROUGH(SDL_CloseAudioDevice)
#define SDL_CreateRGBSurfaceWithFormatFrom OS_SDL_CALL_THROUGH(SDL_CreateRGBSurfaceWithFormatFrom)
#define SDL_CreateWindow OS_SDL_CALL_THROUGH(SDL_CreateWindow)
#define SDL_DestroyWindow OS_SDL_CALL_THROUGH(SDL_DestroyWindow)
#define SDL_DisableScreenSaver OS_SDL_CALL_THROUGH(SDL_DisableScreenSaver)
#define SDL_EnableScreenSaver OS_SDL_CALL_THROUGH(SDL_EnableScreenSaver)
#define SDL_EventState OS_SDL_CALL_THROUGH(SDL_EventState)
#define SDL_FillRect OS_SDL_CALL_THROUGH(SDL_FillRect)
#define SDL_FreeSurface OS_SDL_CALL_THROUGH(SDL_FreeSurface)
#define SDL_GetAudioDeviceName OS_SDL_CALL_THROUGH(SDL_GetAudioDeviceName)
#define SDL_GetCurrentVideoDriver OS_SDL_CALL_THROUGH(SDL_GetCurrentVideoDriver)
#define SDL_GetDesktopDisplayMode OS_SDL_CALL_THROUGH(SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayBounds OS_SDL_CALL_THROUGH(SDL_GetDisplayBounds)
#define SDL_GetDisplayMode OS_SDL_CALL_THROUGH(SDL_GetDisplayMode)
#define SDL_GetError OS_SDL_CALL_THROUGH(SDL_GetError)
#define SDL_GetNumAudioDevices OS_SDL_CALL_THROUGH(SDL_GetNumAudioDevices)
#define SDL_GetNumDisplayModes OS_SDL_CALL_THROUGH(SDL_GetNumDisplayModes)
#define SDL_GetWindowDisplayIndex OS_SDL_CALL_THROUGH(SDL_GetWindowDisplayIndex)
#define SDL_GetWindowFlags OS_SDL_CALL_THROUGH(SDL_GetWindowFlags)
#define SDL_GetWindowBordersSize OS_SDL_CALL_THROUGH(SDL_GetWindowBordersSize)
#define SDL_GetWindowFromID OS_SDL_CALL_THROUGH(SDL_GetWindowFromID)
#define SDL_GetWindowID OS_SDL_CALL_THROUGH(SDL_GetWindowID)
#define SDL_GetWindowPosition OS_SDL_CALL_THROUGH(SDL_GetWindowPosition)
#define SDL_GetWindowSize OS_SDL_CALL_THROUGH(SDL_GetWindowSize)
#define SDL_GetWindowSurface OS_SDL_CALL_THROUGH(SDL_GetWindowSurface)
#define SDL_GetWindowWMInfo OS_SDL_CALL_THROUGH(SDL_GetWindowWMInfo)
#define SDL_HasEvents OS_SDL_CALL_THROUGH(SDL_HasEvents)
#define SDL_HideWindow OS_SDL_CALL_THROUGH(SDL_HideWindow)
#define SDL_InitSubSystem OS_SDL_CALL_THROUGH(SDL_InitSubSystem)
#define SDL_MapRGB OS_SDL_CALL_THROUGH(SDL_MapRGB)
#define SDL_OpenAudioDevice OS_SDL_CALL_THROUGH(SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice OS_SDL_CALL_THROUGH(SDL_PauseAudioDevice)
#define SDL_PollEvent OS_SDL_CALL_THROUGH(SDL_PollEvent)
#define SDL_PushEvent OS_SDL_CALL_THROUGH(SDL_PushEvent)
#define SDL_QuitSubSystem OS_SDL_CALL_THROUGH(SDL_QuitSubSystem)
#define SDL_RegisterEvents OS_SDL_CALL_THROUGH(SDL_RegisterEvents)
#define SDL_SetHint OS_SDL_CALL_THROUGH(SDL_SetHint)
#define SDL_SetHintWithPriority OS_SDL_CALL_THROUGH(SDL_SetHintWithPriority)
#define SDL_SetWindowBordered OS_SDL_CALL_THROUGH(SDL_SetWindowBordered)
#define SDL_SetWindowFullscreen OS_SDL_CALL_THROUGH(SDL_SetWindowFullscreen)
#define SDL_SetWindowPosition OS_SDL_CALL_THROUGH(SDL_SetWindowPosition)
#define SDL_SetWindowSize OS_SDL_CALL_THROUGH(SDL_SetWindowSize)
#define SDL_ShowCursor OS_SDL_CALL_THROUGH(SDL_ShowCursor)
#define SDL_ShowSimpleMessageBox OS_SDL_CALL_THROUGH(SDL_ShowSimpleMessageBox)
#define SDL_ShowWindow OS_SDL_CALL_THROUGH(SDL_ShowWindow)
#define SDL_StartTextInput OS_SDL_CALL_THROUGH(SDL_StartTextInput)
#define SDL_UpdateWindowSurface OS_SDL_CALL_THROUGH(SDL_UpdateWindowSurface)
#define SDL_UpperBlit OS_SDL_CALL_THROUGH(SDL_UpperBlit)
#define SDL_UpperBlitScaled OS_SDL_CALL_THROUGH(SDL_UpperBlitScaled)
#define SDL_WaitEventTimeout OS_SDL_CALL_THROUGH(SDL_WaitEventTimeout)
#define SDL_WasInit OS_SDL_CALL_THROUGH(SDL_WasInit)
#define SDL_memset OS_SDL_CALL_THROUGH(SDL_memset)
#define SDL_strcasecmp OS_SDL_CALL_THROUGH(SDL_strcasecmp)
#endif
