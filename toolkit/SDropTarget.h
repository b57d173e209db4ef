#pragma once
// Drop targets: a host window receives a platform drop (local file paths and a point) and
// routes it to the drop target registered for the deepest control under that point.
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/ObjRef.h"

inline constexpr int HRESULT_S_OK = 0;
inline constexpr int HRESULT_S_FALSE = 1;
inline constexpr unsigned DROPEFFECT_NONE = 0;
inline constexpr unsigned DROPEFFECT_LINK = 4;
inline constexpr unsigned CF_HDROP = 15;

// The dropped data. A file drop offers CF_HDROP: the list of paths in drop order.
struct IDataObject : IObjRef {
    // False when the data holds no file list (e.g. dragged text).
    virtual bool GetFileList(unsigned format, std::vector<std::string>& paths) = 0;
};

// A dropped file list handed to a drop handler; DragQueryFile reads it.
struct SDropFiles {
    std::vector<std::string> paths;
};
using HDROP = const SDropFiles*;
// The number of dropped paths, and the path of entry `index` ("" past the end).
unsigned DragQueryFileCount(HDROP drop);
std::string DragQueryFile(HDROP drop, unsigned index);

struct IDropTarget : IObjRef {
    virtual int DragEnter(IDataObject* data, CPoint pt, unsigned* effect) = 0;
    virtual int DragOver(CPoint pt, unsigned* effect) = 0;
    virtual int DragLeave() = 0;
    virtual int Drop(IDataObject* data, CPoint pt, unsigned* effect) = 0;
};

// Reference-counting base for drop targets and other small interfaces.
template <class T>
using SUnknownImpl = TObjRefImpl<T>;
