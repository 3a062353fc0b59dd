#pragma once
// Saved games: a keyed text of the adventure's state (entities, characters with their objects,
// dialogs and inventories, rooms, portals, camera, script variables, arrays and threads, audio),
// written through the writer steps into memory, closed after "End." by a check line ("Check:"
// and the CRC-32 of the text before it, in hex), packed as an RFX1 file and put in place so
// that a failure at any point leaves the earlier file whole. The loader reads the text back
// through the token stream, packed or plain, key by key in any order, and only when all of it
// reads whole and clean: packed data whole, the check line matching (a text without one, from
// an older build, is read without), every value readable up to "End.", nothing but the check
// line after it. Game thread only.

#include <cstddef>
#include <cstdint>
#include <ctime>

struct ge_ScriptThreadTable;

// The word a saved game begins with.
extern const char *const ge_SaveMagic;

// Writes the saved game to path; the folder holding it is made when missing. Frame rate 0
// meanwhile, then the scene's. 1, or 0 when the file cannot be written: error-log line
// "Can't open file to save game", the same message to the player, and an earlier file at path
// left as it was.
int32_t ge_SaveGame(const char *path);
// Restores the game from the saved game at path, or with isText from the text path itself.
// 1, or 0 with nothing changed when it does not open ("e3d: Cant open %s file!") or does not
// read whole and clean against the world ("Saved game %s not loaded: " and why, after the
// line of what could not be read). Missing names are logged and their lines skipped.
int32_t ge_LoadGame(const char *path, int32_t isText = 0);
// The checks of ge_LoadGame without the world, for a saved game of another place before the
// restart into it: the saved entities are not looked up, so their poses go unread. 1 or 0
// (logged as by ge_LoadGame); nothing changes.
int32_t ge_CheckSavedGame(const char *path, int32_t isText = 0);
// After a load in place: the main character into its room, that room the current place.
void ge_SaveGame_PlaceMainCharacter();
// Packs the open save text and puts it at path ("<path>.tmp" beside it, flushed, renamed
// over it). 1, or 0 when the text is empty or the file cannot be written.
int32_t ge_PackSaveFile(const char *path);

// The writer steps, on the one open save text.
// Opens an empty text (a text still open is dropped).
void ge_SaveFile_Open();
// Drops the text.
void ge_SaveFile_Close();
// A word (null: nothing) and a blank.
void ge_SaveFile_Word(const char *word);
void ge_SaveFile_NewLine();
void ge_SaveFile_Blank();
// n values as "%d " and "%f ".
void ge_SaveFile_Ints(int32_t n, const int32_t *values);
void ge_SaveFile_Floats(int32_t n, const float *values);
// "Thread:", the table's number, program number, line and command name for each occupied
// slot of a 64-slot table whose program is registered.
void ge_SaveFile_Threads(const ge_ScriptThreadTable *table, int32_t number);

// Empties all 64 slots when slot 0 is occupied.
void ge_ClearThreadTable(ge_ScriptThreadTable *table);
// Starts a thread in table at instruction `line` (from 0) of the registered program `program`,
// ending at the program's last instruction, when that instruction exists and its command is
// named `command` (case ignored): 1; otherwise 0 and nothing starts.
int32_t ge_RestoreThreadLine(ge_ScriptThreadTable *table, int32_t program, int32_t line,
                             const char *command);

// The date text of a saved game without its quotes: "DD/MM/YY HH:MM " and, for one of the six
// start tracks, its title ("Intro", "Track 2" ... "Track 6").
void ge_SaveGame_DateText(char *out, size_t size, const char *place, time_t when);
