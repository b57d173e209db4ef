#pragma once
// SHostWnd: a native window whose content is a control tree built from a layout resource.
// It dispatches window messages through ProcessWindowMessage (the program's message map,
// then the toolkit's own handling) and control events through _HandleEvent.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Win32Types.h"
#include "platform/IPlatform.h"
#include "toolkit/SDropTarget.h"
#include "toolkit/SWindow.h"

class SHostWnd : public IPlatformWindowSink {
public:
    // `layoutName` is a resource address such as "LAYOUT:XML_MAINWND".
    explicit SHostWnd(const std::string& layoutName);
    virtual ~SHostWnd();
    SHostWnd(const SHostWnd&) = delete;
    SHostWnd& operator=(const SHostWnd&) = delete;

    // Builds the control tree from the layout and creates the native window (hidden).
    // Width/height 0 take the layout's size. Sends WM_CREATE. Returns this window's handle,
    // or null when the layout cannot be loaded.
    HWND Create(HWND parent, int x = 0, int y = 0, int width = 0, int height = 0);
    HWND m_hWnd = nullptr;  // set by Create, cleared when destroyed
    bool IsWindow() const { return m_hWnd != nullptr; }

    // Messages. SendMessage from the window thread dispatches at once; from another thread
    // it queues the message, wakes the window thread and waits until it was handled (0 when
    // the window is gone). PostMessage queues without waiting.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Runs one message through the message map and then the toolkit's own handling.
    LRESULT DispatchWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The program's message map: set `result` and return TRUE for a handled message.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result, DWORD msgMapId = 0);
    // The toolkit's own processing of a message the map left unhandled.
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // Control events that no slot handled arrive here; return TRUE when handled.
    virtual BOOL _HandleEvent(EventArgs* args);

    // Window state.
    void ShowWindow(int swCommand);
    void CenterWindow(HWND reference = nullptr);  // over `reference`, else the work area
    void DestroyWindow();
    int GetShowState() const;  // SW_SHOWNORMAL/SW_SHOWMINIMIZED/SW_SHOWMAXIMIZED/SW_HIDE
    bool IsVisible() const;
    CRect GetScreenRect() const;
    // The toolkit's size handling: lays the tree out for the new client size.
    void OnSize(UINT type, CSize size);

    // Control tree.
    SWindow* GetRoot() const { return m_root.get(); }
    SWindow* FindChildByName(const std::string& name, int depth = -1) const;
    template <class T>
    T* FindChildByName2(const std::string& name, int depth = -1) const {
        return m_root ? m_root->FindChildByName2<T>(name, depth) : nullptr;
    }
    SWindow* FindChildByID(int id, int depth = -1) const;
    const std::string& GetLayoutName() const { return m_layoutName; }
    const std::string& GetTitle() const { return m_title; }
    CSize GetLayoutSize() const { return {m_layoutWidth, m_layoutHeight}; }

    // Drop targets, one per control of this window (holds a reference each; registering a
    // control again replaces its target).
    void RegisterDragDrop(SWindow* control, IDropTarget* target);
    void RevokeDragDrop(SWindow* control);
    // Routes a drop of local files at client point `pt` (also used by tests).
    bool DeliverDrop(const std::vector<std::string>& paths, CPoint pt);

    // Input and painting, used by the toolkit's controls. The host keeps its last picture and
    // repaints only what was invalidated since: the rectangles of the windows that changed or
    // that a layout moved, or everything after InvalidateAll, a resize or the first paint.
    void InvalidateAll();
    void InvalidateRect(const CRect& rect);  // client coordinates
    void RequestLayout();
    void UpdateLayoutNow();
    // Lays out if needed, repaints what was invalidated and returns the picture.
    IRenderTarget* Render();
    // The window has drawn its picture at least once (it is on the screen).
    bool HasPainted() const { return m_painted; }
    bool IsLayoutPending() const { return m_layoutDirty; }
    // What the next Render repaints (for tests): everything, or these rectangles.
    bool IsFullRepaintPending() const { return m_fullRepaint; }
    const std::vector<CRect>& GetDirtyRects() const { return m_dirtyRects; }
    void SetCapture(SWindow* w);
    SWindow* GetCapture() const { return m_capture; }
    void SetFocus(SWindow* w);
    SWindow* GetFocus() const { return m_focus; }
    SWindow* GetHover() const { return m_hover; }
    // Forgets a window that is about to be destroyed (hover, capture, focus, drop targets).
    void OnWindowDestroying(SWindow* w);
    IPlatformWindow* GetNative() const { return m_native.get(); }
    // Called whenever layout or text changed (inspection hooks use it).
    void NotifyContentChanged();

    // IPlatformWindowSink
    void OnNativeSize(int width, int height, UINT sizeType) override;
    void OnNativeMoved() override;
    void OnNativeCloseRequest() override;
    void OnNativeMouse(const SMouseEvent& ev) override;
    void OnNativeKey(const SKeyEvent& ev) override;
    void OnNativeFocus(bool focused) override;
    IRenderTarget* OnNativePaint() override;
    bool OnNativeDragOver(CPoint pt) override;
    void OnNativeDragLeave() override;
    void OnNativeDrop(const std::vector<std::string>& paths, CPoint pt) override;

protected:
    // Called after the native window is gone (the message loop of the main window ends).
    virtual void OnFinalMessage() {}
    // Lets a subclass adjust the native window before it is created (popups, owners).
    virtual void ConfigureNativeWindow(SNativeWindowDesc& desc);
    bool m_resizable = false;
    bool m_translucent = false;  // the window's clear pixels show what lies beneath
    CRect m_margin;
    SAutoRefPtr<IBitmap> m_icon;  // from the layout's bigIcon/smallIcon, may be null

private:
    bool LoadLayout();
    // Creates or resizes the picture to the client size (all of it to be painted then).
    void PrepareRenderTarget();
    void UpdateHover(CPoint pt, bool inside);
    SWindow* FindDropControl(CPoint pt) const;
    // The target registered for a control that FindDropControl returned (never null then).
    IDropTarget* DropTargetFor(SWindow* control) const;

    std::string m_layoutName;
    std::string m_title;
    int m_layoutWidth = 0, m_layoutHeight = 0;
    std::unique_ptr<SWindow> m_root;
    std::unique_ptr<IPlatformWindow> m_native;
    SAutoRefPtr<IRenderTarget> m_renderTarget;
    SWindow* m_hover = nullptr;
    SWindow* m_capture = nullptr;
    SWindow* m_focus = nullptr;
    bool m_layoutDirty = true;
    bool m_painted = false;
    // Invalidated since the last Render: all of it, or these rectangles (a short list;
    // overlapping ones are merged, and past the limit the closest two become their union).
    bool m_fullRepaint = true;
    std::vector<CRect> m_dirtyRects;
    UINT m_sizeType = SIZE_RESTORED;
    std::vector<std::pair<SWindow*, SAutoRefPtr<IDropTarget>>> m_dropTargets;
    SWindow* m_dragOverControl = nullptr;
};
