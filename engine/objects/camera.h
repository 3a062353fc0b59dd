#pragma once
// Engine-side helpers of cameras.

class e3dCamera;

// The camera's flags, aim, projection, depth and fog values from another camera (not its
// name, kind, list links or what it owns).
void e3dCamera_CopyFields(e3dCamera *to, const e3dCamera *from);
