#pragma once
// Skin "gif": every frame of an animated picture and how long each stays. Draw() paints the
// first frame; players pick the frame with DrawFrame().
#include <vector>

#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "toolkit/SSkinObjBase.h"

class SSkinGif : public SSkinObjBase {
public:
    static const char* GetClassNameStatic() { return "gif"; }
    const char* GetKind() const override { return GetClassNameStatic(); }

    void Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha = 255) override;
    CSize GetSkinSize() const override;
    int GetStates() const override { return 1; }
    // src ("gif:NAME"): decodes every frame through the application's image decoder.
    bool SetAttribute(const std::string& name, const std::string& value) override;

    // Replaces the frames by the decoded content of `data`; false when nothing decoded.
    bool LoadFromMemory(const void* data, size_t size);
    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    int GetFrameDelay(int frame) const;  // milliseconds, at least 10
    IBitmap* GetFrameImage(int frame) const;
    // Draws frame `frame` (taken modulo the count) stretched into rect.
    void DrawFrame(IRenderTarget* rt, const CRect& rect, int frame, int alpha = 255);

private:
    struct Frame {
        SAutoRefPtr<IBitmap> bitmap;
        int delayMs = 100;
    };
    std::vector<Frame> m_frames;
};
