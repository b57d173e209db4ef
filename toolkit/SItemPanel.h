#pragma once
// SItemPanel: one recycled item window of a list or tile view. The view places it and keeps
// it bound to one position; the adapter fills its children from the view's item template.
// A click on the item (anywhere but on a control of its own) selects it and raises the
// command event on the item window itself.
#include "toolkit/SWindow.h"

class SItemView;

class SItemPanel : public SWindow {
public:
    explicit SItemPanel(SItemView* owner);

    static const char* GetClassNameStatic() { return "itempanel"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool IsClass(const char* className) const override;
    // Template attributes that describe the view (itemHeight, colorHover, ...) are accepted
    // and ignored, so an adapter may build the item with InitFromXml of the template.
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;

    // The position this window shows, -1 while it is spare.
    int GetPosition() const { return m_position; }
    SItemView* GetOwnerView() const { return m_owner; }
    // True while the pointer is over this item or over anything inside it.
    bool IsHoverWithin() const;

    SWindow* HitTest(CPoint pt) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonUp(CPoint pt) override;

private:
    friend class SItemView;
    SItemView* m_owner;
    int m_position = -1;
};

// Builds an item window from the view's item template (its attributes, such as padding, and
// its children). Does nothing and returns false when the window already has children, so a
// recycled window keeps the ones it has.
bool InitItemFromTemplate(SWindow* itemWindow, const pugi::xml_node& itemTemplate);
