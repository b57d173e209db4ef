#pragma once
// "edit": single-line text entry. The skin is its frame; the text sits `inset` inside it
// (6 px left and right unless set). Typing arrives through OnKeyChar/OnKeyDown while it has
// the focus; a caret shows where.
#include "base/Keys.h"
#include "toolkit/SWindow.h"

class SEdit : public SWindow {
public:
    // Key codes the edit handles (Win32 virtual-key numbers).
    static constexpr int kKeyBackspace = VK_BACK;
    static constexpr int kKeyEnd = VK_END;
    static constexpr int kKeyHome = VK_HOME;
    static constexpr int kKeyLeft = VK_LEFT;
    static constexpr int kKeyRight = VK_RIGHT;
    static constexpr int kKeyDelete = VK_DELETE;

    SEdit();
    static const char* GetClassNameStatic() { return "edit"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // inset="l,t,r,b", readOnly.
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    // Replaces the text and puts the caret at its end.
    void SetWindowText(const std::string& text) override;
    bool IsReadOnly() const { return m_readOnly; }
    // Caret position as a byte offset into the UTF-8 text (always on a character boundary).
    size_t GetCaret() const { return m_caret; }

    bool IsFocusable() const override { return !IsDisabled(true); }
    void OnKeyChar(const std::string& utf8) override;
    void OnKeyDown(int keyCode) override;
    void OnLButtonDown(CPoint pt) override;
    void OnLButtonUp(CPoint pt) override;
    void OnSetFocus() override { Invalidate(); }
    void OnKillFocus() override { Invalidate(); }
    void OnPaint(IRenderTarget* rt) override;
    CSize GetDesiredSize(int widthLimit, int heightLimit) override;

private:
    CRect TextRect() const;
    // Width of the text's first `bytes` bytes in the window's font.
    int TextWidth(IRenderTarget* rt, size_t bytes) const;
    IRenderTarget* MeasuringTarget();
    void TextEdited();

    CRect m_inset{6, 0, 6, 0};
    bool m_readOnly = false;
    size_t m_caret = 0;
    int m_scroll = 0;  // pixels of text scrolled out at the left, so the caret stays visible
    SAutoRefPtr<IRenderTarget> m_measure;
};
