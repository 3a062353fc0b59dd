#pragma once
// Shared by the dispatcher's files.

#include "engine/dispatch/dispatch.h"

// The words of one call, decoded by position.
struct e3dArgs {
    const e3dWord *a;
    std::int32_t Int(int n) const { return e3dWord_Int(a[n]); }
    std::uint32_t UInt(int n) const { return e3dWord_UInt(a[n]); }
    float Float(int n) const { return e3dWord_Float(a[n]); }
    template <class T> T *Ptr(int n) const { return e3dWord_Ptr<T>(a[n]); }
    const char *Text(int n) const { return e3dWord_Ptr<const char>(a[n]); }
    e3dWord Word(int n) const { return a[n]; }
};

// Object-table and object-data operations (dispatch_objects.cpp).
e3dWord e3dDO_ObjectTable(const e3dArgs &w);
e3dWord e3dDO_GetObjectData(const e3dArgs &w);
e3dWord e3dDO_SetObjectData(const e3dArgs &w);
e3dWord e3dDO_RemoveObject(const e3dArgs &w);
e3dWord e3dDO_DeleteObject(const e3dArgs &w);

// The dispatcher's operations on render interfaces, scene updates, render passes and the
// scene language (codes 14 to 16, 20 to 27, 29, 48, 53, 81 and 82), with the words
// a[1]..a[10]. Unknown scene or interface addresses are logged and give the failure result.
e3dWord e3dUpdate_Operation(std::int32_t op, const e3dWord *a);
