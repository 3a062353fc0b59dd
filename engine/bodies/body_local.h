#pragma once
// What the files of engine/bodies share.

#include "base/text/token_stream.h"
#include "engine/abi/body_layout.h"

#include <cstdint>

struct e3dScene;
#include <vector>

// A token buffer sized for the stream.
struct e3dBodyToken {
    std::vector<char> text;
    explicit e3dBodyToken(e3dTokenStream *stream)
        : text(std::size_t(stream->TokenLimit()) + 1, 0) {}
    char *data() { return text.data(); }
    const char *c_str() const { return text.data(); }
};

// The next token (lineMode 1: on this line). false at the end of the stream (or the line);
// tokens too long are skipped.
bool e3dBody_NextToken(e3dTokenStream *stream, e3dBodyToken &token, std::uint8_t lineMode = 0);

// Frees a sequence record with its lists and blend table.
void e3dSequence_Free(e3dSequence *sequence);

// A node's object copied into the scene's list of its kind (mesh, camera or light) under
// newName for a body clone under prefix (which names a bone's flesh copy). 1, or 0 for other
// kinds or a failed copy.
std::int32_t e3dBodyClone_Object(e3dScene *scene, std::uint32_t nodeKind, void *object,
                                 const char *newName, const char *prefix);
