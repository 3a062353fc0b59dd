#pragma once
// Process mode: a host drives the engine with text commands (e3dProcessCommand_) and the
// engine runs its scene on a render thread of its own, fed by a queue of commands.

#include <cstdint>
#include <mutex>

struct e3dScene;

// Reads the command text and acts on it: "ok", "wait_done" after a wait, or null when the
// display does not open. A null text sets the go flag. Caller's thread (the one that pumps
// window messages, since displays and the shell window are made here).
const char *e3dProcess_Command(const char *text);

// A '#' entry's word run on the scene: post_stop, FakePrepare, prepare, destroy, release,
// anything else does nothing. 1, or 0 when prepare fails.
std::int32_t e3dProcessSceneCommand(e3dScene *scene, const char *word, const char *data);

// A '.' entry: the file by its extension, or the ten files of a name without one. 1 when the
// readers succeeded (or the extension is not one the engine reads), else 0.
std::int32_t e3dLoadByExtension(e3dScene *scene, const char *name);

// The camera of that name, else the scene's first camera, becomes the process camera with
// the viewport's screen.
void e3dSetProcessCamera(const char *name);

// Opens the shell window once per process: the shell flag (1), or 0 when it cannot be made.
std::int32_t e3dShellWindow();
// Destroys the shell window; the flag stays set.
void e3dShellClose();

// The execution table of ':' entries: a host-side function without arguments or result under
// a name (cut to 31 characters). A null function removes the name. False when the table is full.
using e3dExecuteFn = void (*)();
bool e3dProcess_AddExecute(const char *name, e3dExecuteFn fn);

// The engine lock: held by the render thread for each of its rounds, and by the host's thread
// around whatever touches the state that round uses (commands, callbacks, the status word).
std::recursive_mutex &e3dProcess_EngineLock();

// Queued entries not yet taken.
std::int32_t e3dProcess_QueueCount();
// True while the render thread runs.
bool e3dProcess_ThreadRunning();
// Stops the render thread, joins it and empties the queue (library unload and tests).
void e3dProcess_Shutdown();
// Installs the shell_open and shell_close words of the scene language.
void e3dProcess_Start();
