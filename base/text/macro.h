#pragma once
// The "%" macro preprocessor in front of e3dTokenStream::ReadToken. Its state (options, the
// macro list and 128 call and include frames) is process-wide, one copy per deliverable, and
// shared by all streams; each frame belongs to the stream that opened it, and only that
// stream reads from it and closes it. One loading thread at a time.
//
// Directives: "%macro name params... %<any> body... %end", "%call name args...",
// "%include file", "%show_debug" and "%hide_debug"; other "%" words vanish. "#param" is
// replaced by the argument of the reading stream's innermost call; "$" words pass unchanged.

#include <cstdint>

class e3dTokenStream;

// Options of e3dMacros_Option.
enum e3dMacroOption : int32_t {
    E3D_MACRO_OPT_MACRO_CHAR = 1,  // '%'
    E3D_MACRO_OPT_PARAM_CHAR = 2,  // '#'
    E3D_MACRO_OPT_STRING_CHAR = 3, // '$'
    E3D_MACRO_OPT_MAX_PARAMS = 4,  // 16, and never more
    E3D_MACRO_OPT_MAX_DEPTH = 5,   // 128 frames, and never more
    E3D_MACRO_OPT_ENABLED = 6,     // 1; 0 turns expansion off for every stream
};

constexpr int32_t E3D_MACRO_NAME_MAX = 31; // characters of a macro or parameter name
constexpr int32_t E3D_MACRO_ARG_MAX = 63;  // characters of an argument
constexpr int32_t E3D_MACRO_MAX_PARAMS = 16;
constexpr int32_t E3D_MACRO_MAX_FRAMES = 128;
// Tokens and calls that one outermost macro call may produce, its inner calls included. A
// call that goes past it is cut off with a message, and reading goes on after that call.
constexpr int32_t E3D_MACRO_MAX_OUTPUT = 1 << 15;
// The same counted over all the calls that one file makes (one source of a stream, the files it
// includes with it): the call that goes past it is cut off with a message, and every later
// call of that file produces nothing.
constexpr int32_t E3D_MACRO_MAX_FILE_OUTPUT = 1 << 16;

// Carries out one directive token (with its macro character) read from stream. False when
// it fails; failures are shown with osi_ShowMessage and reading goes on.
bool e3dMacros_Directive(e3dTokenStream *stream, char *token);
// Replaces a parameter token in place by the argument of the stream's innermost call
// (at most the stream's token limit in characters). Outside a call and in an include the
// token stays as it is (true); false with a message when the macro has no such parameter.
bool e3dMacros_InstanceOp(e3dTokenStream *stream, char *token);
// Does nothing: string tokens are returned as they are. True.
bool e3dMacros_StringOp(e3dTokenStream *stream, char *token);
// Closes frame index (0 .. E3D_MACRO_MAX_FRAMES - 1) and gives its stream back the source it
// read before; nothing for a free frame.
void e3dMacros_Pop(int32_t index);
// Closes every open frame, frees every macro and restores the six options.
void e3dMacros_Reset();
// Sets the option when value >= 0; returns the previous value, or -1 for an unknown option.
int32_t e3dMacros_Option(int32_t option, int32_t value);

// Lowers the two output limits above, for both preprocessors of this deliverable; a value below
// 1 or above its default puts the default back. For fuzzing, where instrumented readers make
// every token dear. Not thread-safe: call before any stream reads.
void e3dMacros_LimitOutput(int32_t perCall, int32_t perFile);

// Open frames of all streams, and the macros defined (for tests and reports).
int32_t e3dMacros_Depth();
int32_t e3dMacros_Count();
