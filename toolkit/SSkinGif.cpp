/*
 * Holds the decoded frames of an animated picture and draws one of them as a skin. Setting src
 * fetches the bytes through the application and passes them to LoadFromMemory, which fills the
 * frames that the drawing, size and delay methods read. Nothing here advances the animation: the
 * caller of DrawFrame picks the frame.
 */
#include "toolkit/SSkinGif.h"

#include <algorithm>

#include "toolkit/SApplication.h"

bool SSkinGif::SetAttribute(const std::string& name, const std::string& value) {
    if (name != "src") return SSkinObjBase::SetAttribute(name, value);
    SApplication* app = SApplication::getSingletonPtr();
    std::vector<unsigned char> bytes;
    if (app && app->GetRawBuffer(value, bytes)) LoadFromMemory(bytes.data(), bytes.size());
    return true;
}

bool SSkinGif::LoadFromMemory(const void* data, size_t size) {
    SApplication* app = SApplication::getSingletonPtr();
    IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
    IImgDecoderFactory* decoder = factory ? factory->GetImgDecoderFactory() : nullptr;
    if (!decoder || !data || size == 0) return false;
    std::vector<SAnimationFrame> decoded = decoder->DecodeFramesMemory(data, size);
    if (decoded.empty()) return false;
    // Cleared only after a successful decode, so a failed load keeps the earlier picture.
    m_frames.clear();
    for (SAnimationFrame& frame : decoded)
        m_frames.push_back({SAutoRefPtr<IBitmap>::Adopt(frame.bitmap), frame.delayMs});
    return true;
}

int SSkinGif::GetFrameDelay(int frame) const {
    if (frame < 0 || frame >= GetFrameCount()) return 100;
    // Pictures that ask for 0 ms would spin the loop; browsers clamp the same way.
    return std::max(10, m_frames[frame].delayMs);
}

IBitmap* SSkinGif::GetFrameImage(int frame) const {
    if (m_frames.empty()) return nullptr;
    const int count = GetFrameCount();
    // Wraps both ways: with 4 frames, 5 gives 1, and -1 gives (-1 + 4) % 4 = 3, since % keeps the
    // sign.
    return m_frames[((frame % count) + count) % count].bitmap.get();
}

CSize SSkinGif::GetSkinSize() const {
    IBitmap* first = GetFrameImage(0);
    return first ? CSize{first->Width(), first->Height()} : CSize{};
}

void SSkinGif::DrawFrame(IRenderTarget* rt, const CRect& rect, int frame, int alpha) {
    IBitmap* bitmap = GetFrameImage(frame);
    if (!rt || !bitmap) return;
    rt->DrawBitmap(bitmap, CRect(0, 0, bitmap->Width(), bitmap->Height()), rect, alpha);
}

void SSkinGif::Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha) {
    // Drawn as an ordinary skin, the picture stands still: state is ignored and frame 0 is used.
    DrawFrame(rt, rect, 0, alpha);
}
