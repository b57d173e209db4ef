#pragma once
// A skin draws one picture (or one state of a strip) into a rectangle.
#include <string>

#include "base/Geometry.h"
#include "base/ObjRef.h"

struct IRenderTarget;

// Window states a skin picks its picture from.
enum SkinState : int {
    SKIN_NORMAL = 0,
    SKIN_HOVER = 1,
    SKIN_PUSHED = 2,
    SKIN_DISABLED = 3,
};

struct ISkinObj : IObjRef {
    virtual const std::string& GetName() const = 0;
    virtual const char* GetKind() const = 0;  // "imglist", "imgframe", "scrollbar", "gif"
    // Draws state `state` (clamped to the skin's states) stretched or nine-sliced into rect.
    virtual void Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha = 255) = 0;
    virtual CSize GetSkinSize() const = 0;  // size of one state
    virtual int GetStates() const = 0;
    // The frame a nine-slice skin draws along each edge: content laid over the skin (a
    // picture set by code) goes inside it. Zero for skins without a frame.
    virtual CRect GetContentMargin() const { return {}; }
    // Skins may keep extra sub-pictures (scroll bar parts, animation frames).
    virtual bool SetAttribute(const std::string& name, const std::string& value) = 0;
};
