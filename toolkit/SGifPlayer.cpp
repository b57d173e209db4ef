/*
 * Painting drives the animation. OnPaint draws the current frame and starts a one-frame-delay
 * timer if none runs; each tick moves to the next frame and invalidates, which brings the next
 * paint. A nonzero m_timerId means a timer is running, so whatever ends the timer must also clear
 * the id.
 */
#include "toolkit/SGifPlayer.h"

#include "platform/IPlatform.h"
#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SSkinGif.h"

SGifPlayer::~SGifPlayer() {
    StopTimer();
}

bool SGifPlayer::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "skin") {
        SApplication* app = SApplication::getSingletonPtr();
        ISkinObj* skin = app ? app->GetSkin(value) : nullptr;
        // The kind is compared first because the static_cast below does no check of its own.
        if (skin && std::string(skin->GetKind()) == SSkinGif::GetClassNameStatic()) {
            SetGifSkin(static_cast<SSkinGif*>(skin));
            return true;
        }
    }
    return SWindow::SetAttribute(name, value, loading);
}

void SGifPlayer::SetGifSkin(SSkinGif* gif) {
    m_gif = SAutoRefPtr<ISkinObj>::Share(gif);
    m_frame = 0;
    // The running interval belongs to the old gif; the next paint starts a timer with the delay of
    // the new frame 0.
    StopTimer();
    RequestRelayout();
    Invalidate();
}

SSkinGif* SGifPlayer::GetGifSkin() const {
    return static_cast<SSkinGif*>(m_gif.get());
}

void SGifPlayer::AdvanceFrame() {
    SSkinGif* gif = GetGifSkin();
    if (!gif || gif->GetFrameCount() == 0) return;
    // Wraps to the start: with 3 frames, frame 2 is followed by 0.
    m_frame = (m_frame + 1) % gif->GetFrameCount();
    Invalidate();
}

void SGifPlayer::StartTimer() {
    SSkinGif* gif = GetGifSkin();
    IPlatform* platform = GetPlatform();
    // Safe to call on each paint: a running timer is kept, and a single frame needs none.
    if (m_timerId || !gif || gif->GetFrameCount() < 2 || !platform) return;
    m_timerInterval = gif->GetFrameDelay(m_frame);
    m_timerId = platform->AddTimer(m_timerInterval, [this] { return OnTimerTick(); });
}

void SGifPlayer::StopTimer() {
    if (!m_timerId) return;
    if (IPlatform* platform = GetPlatform()) platform->RemoveTimer(m_timerId);
    m_timerId = 0;
}

bool SGifPlayer::OnTimerTick() {
    // Hidden: stop; the next paint starts the animation again.
    if (!IsVisible(true) || !GetGifSkin()) {
        m_timerId = 0;
        return false;
    }
    AdvanceFrame();
    const int nextDelay = GetGifSkin()->GetFrameDelay(m_frame);
    if (nextDelay == m_timerInterval) return true;
    // Frames of another length: this timer ends and one with the new interval follows.
    m_timerId = 0;
    // StartTimer returns early while an id is set, hence the reset before it.
    StartTimer();
    return false;
}

CSize SGifPlayer::GetDesiredSize(int widthLimit, int heightLimit) {
    SSkinGif* gif = GetGifSkin();
    if (!gif) return SWindow::GetDesiredSize(widthLimit, heightLimit);
    const CSize size = gif->GetSkinSize();
    const CRect& pad = LayoutParam().padding;
    return {size.cx + pad.left + pad.right, size.cy + pad.top + pad.bottom};
}

void SGifPlayer::OnPaint(IRenderTarget* rt) {
    if (SSkinGif* gif = GetGifSkin()) {
        gif->DrawFrame(rt, PlacePictureInBox(gif->GetSkinSize(), GetClientRect()), m_frame);
        StartTimer();
    }
    SWindow::OnPaint(rt);
}
