#pragma once
// "icon": paints an icon resource given by `src` ("ICON_LOGO:22": the icon's name and the
// size it is meant for) scaled into the window, proportions kept. Clicks pass through it.
#include "toolkit/SWindow.h"

class SIconWnd : public SWindow {
public:
    SIconWnd();
    static const char* GetClassNameStatic() { return "icon"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // `src` loads the icon (a missing one paints nothing); other attributes as for window.
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    IBitmap* GetIcon() const { return m_icon.get(); }

    // Wraps to the size hint of `src` ("ICON_LOGO:22" is 22 x 22), else to the picture.
    CSize GetDesiredSize(int widthLimit, int heightLimit) override;
    void OnPaint(IRenderTarget* rt) override;

private:
    SAutoRefPtr<IBitmap> m_icon;
    int m_sizeHint = 0;
};
