// The one error line of a story command that cannot act.

#include "game/people/story_commands.h"

#include "base/core/osi_log.h"

#include <cstdarg>
#include <cstdio>

void ge_StoryCommandFault(ge_ScriptInstruction *instruction, const char *format, ...) {
    if (instruction->reported & GE_SCRIPT_REPORTED_CANNOT_ACT)
        return;
    instruction->reported |= GE_SCRIPT_REPORTED_CANNOT_ACT;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    osi_ErrorLog("%s", line);
}
