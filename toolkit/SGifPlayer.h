#pragma once
// "gifplayer": plays a `gif` skin with a platform timer, from the first time it is painted
// until it is destroyed (a hidden player stops ticking until it is painted again). Its
// children are drawn over the animation.
#include "toolkit/SWindow.h"

class SSkinGif;

class SGifPlayer : public SWindow {
public:
    SGifPlayer() = default;
    ~SGifPlayer() override;
    static const char* GetClassNameStatic() { return "gifplayer"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // `skin` naming a gif skin is played; any other skin is an ordinary background.
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    // Plays `gif` (shares a reference) from its first frame.
    void SetGifSkin(SSkinGif* gif);
    SSkinGif* GetGifSkin() const;
    int GetCurrentFrame() const { return m_frame; }
    // Shows the next frame; the timer calls it, tests may too.
    void AdvanceFrame();
    bool IsPlaying() const { return m_timerId != 0; }

    CSize GetDesiredSize(int widthLimit, int heightLimit) override;
    void OnPaint(IRenderTarget* rt) override;

private:
    void StartTimer();
    void StopTimer();
    bool OnTimerTick();

    SAutoRefPtr<ISkinObj> m_gif;
    int m_frame = 0;
    int m_timerId = 0;
    int m_timerInterval = 0;
};
