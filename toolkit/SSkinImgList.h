#pragma once
// Skin "imglist": a strip of `states` equal pictures, side by side or stacked (`vertical`),
// drawn stretched, tiled (`tile`) or nine-slice (`margin`).
#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "toolkit/SSkinObjBase.h"

class SSkinImgList : public SSkinObjBase {
public:
    static const char* GetClassNameStatic() { return "imglist"; }
    const char* GetKind() const override { return GetClassNameStatic(); }

    void Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha = 255) override;
    CSize GetSkinSize() const override;
    int GetStates() const override { return m_states; }
    // src ("png:NAME"), states, vertical, margin ("l,t,r,b" or one value), tile.
    bool SetAttribute(const std::string& name, const std::string& value) override;

    // Takes one more reference on `bitmap` (code-built skins and tests).
    void SetImage(IBitmap* bitmap);
    IBitmap* GetImage() const { return m_image.get(); }
    const CRect& GetMargin() const { return m_margin; }
    // A nine-slice skin's corners and edges frame its content; a stretched or tiled one has
    // none.
    CRect GetContentMargin() const override { return m_tile ? CRect() : m_margin; }

protected:
    // The part of the picture that holds state `state` (clamped to the strip).
    CRect StateRect(int state) const;
    // Draws part `src` of the picture into `dst` with this skin's margin/tile settings.
    void DrawPart(IRenderTarget* rt, const CRect& src, const CRect& dst, int alpha) const;

    SAutoRefPtr<IBitmap> m_image;
    int m_states = 1;
    bool m_vertical = false;
    bool m_tile = false;
    CRect m_margin;
};
