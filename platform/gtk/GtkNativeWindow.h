#pragma once
// One native window of the GTK host: an undecorated GtkWindow holding a GtkDrawingArea that
// shows the sink's render target. Pointer, keyboard (through an input method), focus, size
// and state changes, close requests and file drops are passed to the sink in client
// coordinates; the edges of a resizable window start a resize drag.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/IPlatform.h"

class GtkPlatform;

class GtkNativeWindow : public IPlatformWindow {
public:
    GtkNativeWindow(GtkPlatform* platform, IPlatformWindowSink* sink,
                    const SNativeWindowDesc& desc);
    ~GtkNativeWindow() override;

    void Show(int swCommand) override;
    int GetShowState() const override;
    bool IsShown() const override;
    void SysCommand(WPARAM command) override;
    CRect GetScreenRect() const override;
    void Move(int x, int y) override;
    void Resize(int width, int height) override;
    void Invalidate() override;
    void InvalidateRect(const CRect& rect) override;
    void SetCursor(CursorKind cursor) override;
    void SetToolTip(const std::string& text) override;
    void BeginMoveDrag(CPoint pt) override;
    void BeginResizeDrag(int edge, CPoint pt) override;
    void SetInputEnabled(bool enabled) override;
    void Present() override;
    void SetTitle(const std::string& title) override;
    void Destroy() override;
    void CaptureMouse(bool capture) override {}  // GTK's implicit grab covers pressed drags

    GtkWindow* Window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }

    // What this window shows on the screen, painted into `cr` in this window's client
    // coordinates: its last frame over what it has beneath it (nothing before its first paint).
    void PaintShown(cairo_t* cr) const;

private:
    void ConnectSignals();
    void ApplyIcon(struct IBitmap* icon);
    // Reports the client size and state to the sink when either changed.
    void ReportSize();
    void SendMouse(SMouseEvent::Kind kind, double x, double y, int button = 1, int wheel = 0);
    // Edge bits (1 left, 2 right, 4 top, 8 bottom) of the resize border under a point.
    int ResizeEdgeAt(double x, double y) const;
    void ApplyCursor(const char* name);
    void HideToolTip();
    void GrabPopupInput();
    void ReleasePopupInput();
    // The toolkit never sees the release of a press that started a window-manager drag.
    void FinishDragPress(CPoint pt);
    bool Live() const { return m_sink != nullptr; }
    // A translucent window without a compositor: its clear and translucent parts are drawn
    // over what lies beneath it, as far as this program knows it (its owner's last frame),
    // and the rest of it is cut away by a shape.
    bool BlendsOverBeneath() const { return m_desc.translucent && !m_hasAlpha; }
    // Paints what lies beneath this window as far as it is known: white, then the owner's
    // picture where the owner lies under it.
    void PaintBeneath(cairo_t* cr) const;
    // The owner's client area in this window's client coordinates (empty without an owner
    // on the screen).
    CRect OwnerRectHere() const;
    CPoint ClientOrigin() const;
    // Cuts away the pixels that are neither fairly opaque in `frame` nor over the owner.
    void UpdateShape(struct IRenderTarget* frame);
    void ApplyShape();
    void RedrawDependents();

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
    // The part of `frame` that `cr` paints, copied into an image surface made for this
    // window (one reference for the caller). On X11 cairo backs such a surface with shared
    // memory: the X server reads each frame in place, where a frame in our own memory is
    // copied into a request and out of it again, in memory the server takes and gives back
    // for every frame. Null when no such surface can be made.
    cairo_surface_t* StagedFrame(cairo_t* cr, cairo_surface_t* frame);
    static void OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self);
    static void OnCommit(GtkIMContext*, gchar* text, gpointer self);
    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
    static void OnRealize(GtkWidget*, gpointer self);
    static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnDragMotion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time,
                                 gpointer self);
    static void OnDragLeave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean OnDragDrop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time,
                               gpointer self);
    static void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint x, gint y,
                                   GtkSelectionData* data, guint info, guint time, gpointer self);

    GtkPlatform* m_platform;
    IPlatformWindowSink* m_sink;
    SNativeWindowDesc m_desc;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    bool m_hasAlpha = false;
    GtkNativeWindow* m_owner = nullptr;           // the transient parent, while it exists
    std::vector<GtkNativeWindow*> m_dependents;   // owned windows that blend over this one
    struct IRenderTarget* m_lastFrame = nullptr;  // the sink's, valid while Live()
    cairo_region_t* m_shape = nullptr;            // null: not shaped
    int m_screenX = 0, m_screenY = 0;             // last configured position
    // The frame as handed to the display server (see StagedFrame), made again on a resize.
    cairo_surface_t* m_staged = nullptr;

    int m_state = SW_SHOWNORMAL;  // SW_SHOWNORMAL/MINIMIZED/MAXIMIZED while shown
    int m_reportedWidth, m_reportedHeight;
    UINT m_reportedType = SIZE_RESTORED;

    bool m_inputEnabled = true;
    int m_buttonsDown = 0;
    bool m_inResizeBorder = false;
    bool m_dragPressPending = false;  // a press handed to the window manager
    guint m_pressButton = 0;
    double m_pressRootX = 0, m_pressRootY = 0;
    guint32 m_pressTime = 0;
    double m_wheelRemainder = 0;
    CursorKind m_cursor{};
    bool m_popupGrabbed = false;

    std::string m_toolTip;
    GtkWidget* m_toolTipWindow = nullptr;
    guint m_toolTipTimer = 0;

    guint m_dragLeaveIdle = 0;  // a drag leave that a drop may still cancel
    CPoint m_dropPoint;
    guint m_finishPressIdle = 0;
};
