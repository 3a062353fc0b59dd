#pragma once
// Path helpers. Texts returned live in static buffers that the next call of the same
// operation overwrites (e3dPath_ChangeExtension and e3dPath_Directory share one). Names made
// on Windows are accepted: "\" and "/" both separate folders, and "/" is used inside.
// The static buffers and the settings are process-wide; set them before loading threads run.

#include <cstdint>
#include <string>

// The process's working directory, without a trailing separator.
const char *e3dPath_GetCwd();

// Remembers dir (at most 991 characters kept) as the base data directory; returns its length
// + 1 (1 for null).
int32_t e3dPath_SetBaseDir(const char *dir);
const char *e3dPath_BaseDir();

// Sets the no-change-directory marker (at most 15 characters kept; once set it stays set
// unless cleared with null, which only tests do). While it is set e3dPath_ChangeDir does
// nothing.
void e3dPath_SetNoChangeDirMarker(const char *marker);
const char *e3dPath_NoChangeDirMarker();

// Changes the working directory. 1 on success or while the marker is set; 0 for null, and 0
// with the message "non trovo il path %s" when the directory is missing.
int32_t e3dPath_ChangeDir(const char *dir);

// The name with its extension (from the last '.') replaced by ext (dot included), or cut when
// ext is null; a name without a dot gets ext appended. Static buffer.
const char *e3dPath_ChangeExtension(const char *name, const char *ext);

// Turns every '/' of text into '\' in place. Null is ignored.
void e3dPath_ToBackslashes(char *text);

// The folder part of name joined to the base data directory ("base/name" cut after its last
// separator, a separator in the first position not counting), with "/" separators; null when
// there is no separator. Static buffer shared with e3dPath_ChangeExtension.
const char *e3dPath_Directory(const char *name);

// Points into name after its last '/', ':' or '\' (one in the first position does not count);
// the name itself when there is none.
const char *e3dPath_BaseName(const char *name);

// The extension from the last '.' (dot included) in a static buffer, or the name itself when
// it has no dot.
const char *e3dPath_Extension(const char *name);

// The path to open for a loose file: "\" turned into "/", and when the exact name is missing,
// each folder and the file matched without regard to case. The normalised name when nothing
// matches. Any thread.
std::string e3dPath_LocateFile(const char *name);

// Length of the named loose file (located as above), 0 when it cannot be opened.
uint32_t e3dFileLength(const char *fileName);
