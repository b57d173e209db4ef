/*
 * Edits one line of UTF-8 text around a caret kept as a byte offset. Typing and keys change m_text
 * and m_caret together, and real edits end in TextEdited, which repaints and tells the host. A
 * click finds the caret by measuring ever longer prefixes of the text. OnPaint turns the caret
 * into a pixel position and adjusts m_scroll, so a change of text or caret needs no scrolling code
 * of its own.
 */
#include "toolkit/SEdit.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/SApplication.h"
#include "toolkit/SHostWnd.h"

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits alone decide.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps over a whole character: in "aé", bytes 61 C3 A9, position 3 goes back past A9 to 1.
// NextBoundary makes the same step forward, from 1 to 3.
size_t PreviousBoundary(const std::string& text, size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && IsContinuationByte(text[pos])) --pos;
    return pos;
}

size_t NextBoundary(const std::string& text, size_t pos) {
    if (pos >= text.size()) return text.size();
    ++pos;
    while (pos < text.size() && IsContinuationByte(text[pos])) ++pos;
    return pos;
}

// Keeps printable characters only: a pasted line break or tab has no place in one line.
std::string Printable(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Testing single bytes cannot split a character, since the bytes of multi-byte UTF-8
        // characters are all 0x80 or above.
        if (byte < 0x20 || byte == 0x7F) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

SEdit::SEdit() {
    m_textAlign = DT_LEFT_ | DT_VCENTER_ | DT_SINGLELINE_;
    m_cursor = CursorKind::IBeam;
}

bool SEdit::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "inset") {
        SLayoutParam::ParseRect(value, m_inset);
        if (!loading) Invalidate();
        return true;
    }
    if (name == "readOnly") {
        m_readOnly = value == "1" || value == "true";
        return true;
    }
    const bool handled = SWindow::SetAttribute(name, value, loading);
    // The caret goes to the end here too, whichever way the base stores the text.
    if (name == "text") m_caret = m_text.size();
    return handled;
}

void SEdit::SetWindowText(const std::string& text) {
    SWindow::SetWindowText(text);
    m_caret = m_text.size();
    m_scroll = 0;
}

void SEdit::TextEdited() {
    Invalidate();
    if (SHostWnd* host = GetHost()) host->NotifyContentChanged();
}

void SEdit::OnKeyChar(const std::string& utf8) {
    if (m_readOnly || IsDisabled(true)) return;
    const std::string typed = Printable(utf8);
    if (typed.empty()) return;
    // std::string::insert throws when the position lies past the end, so the caret is clamped
    // before use.
    m_caret = std::min(m_caret, m_text.size());
    m_text.insert(m_caret, typed);
    m_caret += typed.size();
    TextEdited();
}

// Caret moves leave the switch by break and only repaint, and they work in a read-only edit.
// Backspace and Delete return on their own after TextEdited, or without any effect when there is
// nothing to remove.
void SEdit::OnKeyDown(int keyCode) {
    if (IsDisabled(true)) return;
    m_caret = std::min(m_caret, m_text.size());
    switch (keyCode) {
        case kKeyLeft:
            m_caret = PreviousBoundary(m_text, m_caret);
            break;
        case kKeyRight:
            m_caret = NextBoundary(m_text, m_caret);
            break;
        case kKeyHome:
            m_caret = 0;
            break;
        case kKeyEnd:
            m_caret = m_text.size();
            break;
        case kKeyBackspace: {
            if (m_readOnly || m_caret == 0) return;
            const size_t from = PreviousBoundary(m_text, m_caret);
            m_text.erase(from, m_caret - from);
            m_caret = from;
            TextEdited();
            return;
        }
        case kKeyDelete: {
            if (m_readOnly || m_caret >= m_text.size()) return;
            m_text.erase(m_caret, NextBoundary(m_text, m_caret) - m_caret);
            TextEdited();
            return;
        }
        default:
            return;
    }
    Invalidate();
}

CRect SEdit::TextRect() const {
    return GetClientRect().Deflate(m_inset.left, m_inset.top, m_inset.right, m_inset.bottom);
}

// Clicks arrive outside painting, so a 1 by 1 target is made on first use and kept just for
// measuring. Without an application or factory the result is null, and the next call tries again.
IRenderTarget* SEdit::MeasuringTarget() {
    if (!m_measure) {
        SApplication* app = SApplication::getSingletonPtr();
        IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
        if (factory)
            m_measure = SAutoRefPtr<IRenderTarget>::Adopt(factory->CreateRenderTarget(1, 1));
    }
    return m_measure.get();
}

int SEdit::TextWidth(IRenderTarget* rt, size_t bytes) const {
    if (!rt || bytes == 0) return 0;
    return rt->MeasureText(m_text.substr(0, bytes), GetFont()).cx;
}

void SEdit::OnLButtonDown(CPoint pt) {
    SWindow::OnLButtonDown(pt);
    // The caret goes to the character boundary nearest to the click.
    IRenderTarget* rt = MeasuringTarget();
    // Adding m_scroll turns the click into a distance from the start of the text, not of the box.
    const int x = pt.x - TextRect().left + m_scroll;
    size_t best = 0;
    int bestDistance = std::abs(x);
    for (size_t pos = NextBoundary(m_text, 0); rt && pos <= m_text.size();) {
        const int distance = std::abs(TextWidth(rt, pos) - x);
        // With boundaries at 0, 8 and 16 pixels and x = 11, the distances are 11, 3 and 5, so the
        // caret goes to the one at 8. A tie keeps the earlier boundary.
        if (distance < bestDistance) {
            best = pos;
            bestDistance = distance;
        }
        // NextBoundary stays at the end once there, so without this exit the loop would not
        // finish.
        if (pos == m_text.size()) break;
        pos = NextBoundary(m_text, pos);
    }
    m_caret = best;
    Invalidate();
}

void SEdit::OnLButtonUp(CPoint pt) {
    // An edit is not a button: releasing the mouse raises no command.
    m_pushed = false;
    Invalidate();
}

CSize SEdit::GetDesiredSize(int widthLimit, int heightLimit) {
    CSize size = SWindow::GetDesiredSize(widthLimit, heightLimit);
    const int lineHeight = GetFont().size + 8;
    size.cy = std::max(size.cy, lineHeight + m_inset.top + m_inset.bottom);
    size.cx = std::max(size.cx, 80);
    return size;
}

void SEdit::OnPaint(IRenderTarget* rt) {
    const CRect box = TextRect();
    if (box.IsEmpty()) return;
    const int caretX = TextWidth(rt, std::min(m_caret, m_text.size()));
    // Scroll just enough to keep the caret inside the box.
    if (caretX - m_scroll > box.Width() - 1) m_scroll = caretX - box.Width() + 1;
    // In a box 100 wide, a caret at 150 sets the scroll to 51 and is drawn in the last column, 99.
    // Moving it back to 30 sets the scroll to 30, at the left edge.
    if (caretX < m_scroll) m_scroll = caretX;
    rt->PushClip(box);
    if (!m_text.empty()) {
        CRect textRect = box;
        textRect.left -= m_scroll;
        // Widened to hold the whole text, so that the clip cuts it and not the layout rectangle.
        textRect.right = std::max(textRect.right, textRect.left + TextWidth(rt, m_text.size()) + 1);
        // Greyed when disabled even if the colours come from a parent that is not.
        const COLORREF32 colour =
            IsDisabled(true) ? m_colorTextDisable.value_or(0xFF999999) : GetTextColor();
        rt->DrawText(m_text, textRect, GetFont(), colour, m_textAlign & ~DT_END_ELLIPSIS_);
    }
    if (IsFocused() && !IsDisabled(true) && !m_readOnly) {
        const int x = box.left + caretX - m_scroll;
        const int lineHeight = std::min(box.Height(), GetFont().size + 4);
        const int top = box.top + (box.Height() - lineHeight) / 2;
        rt->DrawLine({x, top}, {x, top + lineHeight}, GetTextColor(), 1);
    }
    rt->PopClip();
}
