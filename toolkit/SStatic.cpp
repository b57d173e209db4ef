#include "toolkit/SStatic.h"

SStatic::SStatic() {
    m_msgTransparent = true;
    // Labels read from the top left unless the layout aligns them.
    m_textAlign = DT_LEFT_ | DT_SINGLELINE_;
}

void SStatic::OnPaint(IRenderTarget* rt) {
    if (m_text.empty()) return;
    unsigned format = m_textAlign;
    if (m_text.find('\n') != std::string::npos) format = (format & ~DT_SINGLELINE_) | DT_WORDBREAK_;
    if (m_dotted) format |= DT_END_ELLIPSIS_;
    rt->DrawText(m_text, GetClientRect(), GetFont(), GetTextColor(), format);
}
