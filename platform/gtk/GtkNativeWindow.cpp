/*
 * Runs one undecorated GTK window with a single drawing area and ties it to a toolkit-side sink.
 * GTK signals reach static handlers, which recover the object from their user data and pass on
 * input, size, focus and drops. Painting runs the other way: the sink supplies a finished frame
 * that is copied to the window, over the owner's last frame when no compositor can blend it.
 * Commands and window-manager reports both update m_state. Destroy cuts off the sink, pending
 * sources and signal handlers before the widgets go, because all of them refer to this object.
 */
#include "platform/gtk/GtkNativeWindow.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "base/CursorKind.h"
#include "base/RenderApi.h"
#include "platform/gtk/GtkMappings.h"
#include "platform/gtk/GtkPlatform.h"

namespace {
constexpr guint kToolTipDelayMs = 500;
// The one kind of data accepted in a drop. The cast is there because GtkTargetEntry declares its
// target as a non-const string.
const GtkTargetEntry kUriListTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};

const char* CursorName(CursorKind kind) {
    switch (kind) {
        case CursorKind::Hand:
            return "pointer";
        case CursorKind::IBeam:
            return "text";
        case CursorKind::SizeWE:
            return "ew-resize";
        case CursorKind::SizeNS:
            return "ns-resize";
        case CursorKind::SizeNWSE:
            return "nwse-resize";
        case CursorKind::SizeNESW:
            return "nesw-resize";
        default:
            return "default";
    }
}

// Edge bits are 1 left, 2 right, 4 top and 8 bottom, as ResizeEdgeAt builds them; 1 | 4 is the top
// left corner. Anything unlisted, 0 included, becomes the bottom edge, so callers rule out 0
// first.
GdkWindowEdge EdgeFromBits(int edge) {
    switch (edge) {
        case 1 | 4:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case 2 | 4:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case 1 | 8:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case 2 | 8:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
        case 1:
            return GDK_WINDOW_EDGE_WEST;
        case 2:
            return GDK_WINDOW_EDGE_EAST;
        case 4:
            return GDK_WINDOW_EDGE_NORTH;
        default:
            return GDK_WINDOW_EDGE_SOUTH;
    }
}

// Opposite corners share a diagonal cursor: top left (5) and bottom right (10) both give
// "nwse-resize".
const char* EdgeCursorName(int edge) {
    switch (edge) {
        case 1 | 4:
        case 2 | 8:
            return "nwse-resize";
        case 2 | 4:
        case 1 | 8:
            return "nesw-resize";
        case 1:
        case 2:
            return "ew-resize";
        default:
            return "ns-resize";
    }
}

// Asks the X server for its current time, for requests that no input event triggered. Without a
// realized X11 window the neutral GDK_CURRENT_TIME is all there is.
guint32 ServerTime(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
    return GDK_CURRENT_TIME;
}
}  // namespace

// Builds the widgets in a fixed order: visual, drawing area, size, input method, signals, then
// realization. The requested size counts as already reported, so ReportSize stays silent about a
// first layout of that size unless the type differs.
GtkNativeWindow::GtkNativeWindow(GtkPlatform* platform, IPlatformWindowSink* sink,
                                 const SNativeWindowDesc& desc)
    : m_platform(platform),
      m_sink(sink),
      m_desc(desc),
      m_reportedWidth(desc.width),
      m_reportedHeight(desc.height) {
    m_window = gtk_window_new(desc.popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    // This reference keeps m_window a valid object until Destroy gives it back, even if GTK lets
    // go of its own first.
    g_object_ref_sink(m_window);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, desc.title.c_str());
    gtk_window_set_decorated(window, FALSE);
    // Stops GTK from painting the theme's background; OnDraw covers the window itself.
    gtk_widget_set_app_paintable(m_window, TRUE);
    if (desc.popup) {
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
    }
    if (desc.owner) {
        m_owner = static_cast<GtkNativeWindow*>(desc.owner);
        if (GtkWindow* owner = m_owner->Window()) gtk_window_set_transient_for(window, owner);
    }
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    // Real transparency needs both a running compositor and a visual with an alpha channel. The
    // visual can only be chosen before the window is realized, which happens at the end of the
    // constructor.
    if (desc.translucent && gdk_screen_is_composited(screen)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(m_window, visual);
            m_hasAlpha = true;
        }
    }
    // A window that draws its owner beneath itself registers with that owner, so that
    // RedrawDependents reaches it. Destroy undoes the link from whichever side goes first.
    if (m_owner && BlendsOverBeneath()) m_owner->m_dependents.push_back(this);

    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    // A drawing area does not receive pointer events unless they are asked for; without this mask
    // the mouse handlers would stay silent.
    gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    gtk_container_add(GTK_CONTAINER(m_window), m_area);

    int width = std::max(desc.width, 1), height = std::max(desc.height, 1);
    if (desc.resizable) {
        gtk_window_set_resizable(window, TRUE);
        gtk_window_set_default_size(window, width, height);
        GdkGeometry hints{};
        hints.min_width = std::max(desc.minWidth, 1);
        hints.min_height = std::max(desc.minHeight, 1);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    } else {
        gtk_window_set_resizable(window, FALSE);
        // A window that is not resizable takes its size from what its content requests, so the
        // size is set on the area and not on the window. Resize follows the same rule.
        gtk_widget_set_size_request(m_area, width, height);
    }
    ApplyIcon(desc.icon);

    m_im = gtk_im_multicontext_new();
    // No default drag handling is requested, so the drag handlers must answer each motion and
    // finish each drop themselves.
    gtk_drag_dest_set(m_area, GtkDestDefaults(0), &kUriListTarget, 1, GDK_ACTION_COPY);
    ConnectSignals();
    // Realizing comes last because it fixes the visual and may already emit signals; it also gives
    // the window a GdkWindow before it is first shown.
    gtk_widget_realize(m_window);
}

GtkNativeWindow::~GtkNativeWindow() {
    Destroy();
}

// Every handler gets `this` as its data, and Destroy disconnects by that pointer from m_window,
// m_area and m_im. A handler connected to another object would need its own disconnect there.
// Pointer and drag events come from the area, keys, focus and window state from the toplevel.
void GtkNativeWindow::ConnectSignals() {
    g_signal_connect(m_area, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(m_area, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
    g_signal_connect(m_area, "realize", G_CALLBACK(OnRealize), this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(m_area, "scroll-event", G_CALLBACK(OnScroll), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(m_area, "drag-motion", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(m_area, "drag-leave", G_CALLBACK(OnDragLeave), this);
    g_signal_connect(m_area, "drag-drop", G_CALLBACK(OnDragDrop), this);
    g_signal_connect(m_area, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(OnKeyRelease), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(OnMap), this);
    g_signal_connect(m_im, "commit", G_CALLBACK(OnCommit), this);
}

void GtkNativeWindow::ApplyIcon(IBitmap* icon) {
    if (!icon || icon->Width() <= 0 || icon->Height() <= 0) return;
    // The surface only borrows the icon's pixels, four bytes each with no padding between rows.
    // The pixbuf made from it is a copy, so the surface can go at once.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(icon->Pixels())),
        CAIRO_FORMAT_ARGB32, icon->Width(), icon->Height(), icon->Width() * 4);
    GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, icon->Width(), icon->Height());
    cairo_surface_destroy(surface);
    if (!picture) return;
    // The desktop gets the picture at the usual icon sizes, smallest first, so that a task
    // list or title bar picks a fitting one instead of shrinking the 256 x 256 logo itself
    // (tools that show icons, xprop among them, skip such a large one: the window seemed to
    // have none).
    static constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
    GList* icons = nullptr;
    const int largest = std::max(icon->Width(), icon->Height());
    for (int size : kIconSizes) {
        // The picture is never enlarged: a 48 x 48 icon yields 16, 24, 32 and 48 and stops at 64.
        if (size > largest) break;
        if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_HYPER))
            icons = g_list_append(icons, scaled);
    }
    // An icon below 16 pixels gets no scaled version and is used as it is. The extra reference
    // balances the unref of each list element at the end, apart from the one of `picture`.
    if (!icons) icons = g_list_append(icons, g_object_ref(picture));
    g_object_unref(picture);
    gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
    // Windows without an icon of their own (message boxes, file choosers, dialogs of the
    // toolkit) show the program's, not the window manager's empty placeholder.
    GList* defaults = gtk_window_get_default_icon_list();
    if (!defaults) gtk_window_set_default_icon_list(icons);
    // GTK returns a copy of the list without adding references to its pictures, so only the nodes
    // are freed here. The `icons` list owns its pictures and is freed together with them.
    g_list_free(defaults);
    g_list_free_full(icons, g_object_unref);
}

// Can be called more than once: after the first run m_window is null and nothing happens. The
// destructor relies on this when the window was destroyed earlier.
void GtkNativeWindow::Destroy() {
    if (!m_window) return;
    // Goes first, so that signals set off by the steps below no longer reach the toolkit.
    m_sink = nullptr;
    HideToolTip();
    if (m_toolTipWindow) gtk_widget_destroy(m_toolTipWindow);
    m_toolTipWindow = nullptr;
    // Both idle callbacks hold a pointer to this object and would run on a dead one if they stayed
    // queued.
    for (guint* source : {&m_dragLeaveIdle, &m_finishPressIdle}) {
        if (*source) g_source_remove(*source);
        *source = 0;
    }
    // Needs m_area and its GdkWindow, so it has to come before the widgets are destroyed.
    ReleasePopupInput();
    // The links are cut both ways: the owner forgets this window, and windows that drew this one
    // beneath themselves live on without an owner.
    if (m_owner) std::erase(m_owner->m_dependents, this);
    for (GtkNativeWindow* dependent : m_dependents) dependent->m_owner = nullptr;
    m_dependents.clear();
    m_owner = nullptr;
    m_lastFrame = nullptr;
    if (m_shape) cairo_region_destroy(m_shape);
    m_shape = nullptr;
    if (m_staged) cairo_surface_destroy(m_staged);
    m_staged = nullptr;
    // Destroying the widgets emits signals of its own, so the handlers are disconnected before
    // that.
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_area, this);
    g_signal_handlers_disconnect_by_data(m_im, this);
    gtk_im_context_set_client_window(m_im, nullptr);
    g_object_unref(m_im);
    m_im = nullptr;
    gtk_widget_destroy(m_window);
    // Gives back the reference taken in the constructor. m_area is only set to null because it
    // went with its container.
    g_object_unref(m_window);
    m_window = nullptr;
    m_area = nullptr;
}

// ---- State -------------------------------------------------------------------------------

void GtkNativeWindow::Show(int swCommand) {
    if (!m_window) return;
    GtkWindow* window = GTK_WINDOW(m_window);
    // m_state is set here as soon as the change is asked for; OnWindowState later overwrites it
    // with what the window manager really did.
    switch (swCommand) {
        case SW_HIDE:
            ReleasePopupInput();
            HideToolTip();
            gtk_widget_hide(m_window);
            return;
        case SW_SHOW:
            // Unlike the default case, this keeps m_state, so a maximized or minimized window is
            // shown in the state it had.
            gtk_widget_show_all(m_window);
            return;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            m_state = SW_SHOWMINIMIZED;
            gtk_widget_show_all(m_window);
            gtk_window_iconify(window);
            return;
        case SW_SHOWMAXIMIZED:
            m_state = SW_SHOWMAXIMIZED;
            // Asked for before showing, so that the window can appear maximized straight away
            // instead of changing size after it is visible.
            gtk_window_maximize(window);
            gtk_widget_show_all(m_window);
            return;
        default:  // SW_SHOWNORMAL, SW_RESTORE
            gtk_widget_show_all(m_window);
            if (m_state == SW_SHOWMINIMIZED) gtk_window_deiconify(window);
            if (m_state == SW_SHOWMAXIMIZED) gtk_window_unmaximize(window);
            m_state = SW_SHOWNORMAL;
            return;
    }
}

bool GtkNativeWindow::IsShown() const {
    return m_window && gtk_widget_get_visible(m_window);
}

// A hidden window reports SW_HIDE, while m_state keeps the state underneath for the next time it
// is shown.
int GtkNativeWindow::GetShowState() const {
    return IsShown() ? m_state : SW_HIDE;
}

void GtkNativeWindow::SysCommand(WPARAM command) {
    if (!m_window) return;
    GtkWindow* window = GTK_WINDOW(m_window);
    switch (command) {
        case SC_MINIMIZE:
            m_state = SW_SHOWMINIMIZED;
            gtk_window_iconify(window);
            break;
        case SC_MAXIMIZE:
            m_state = SW_SHOWMAXIMIZED;
            gtk_window_maximize(window);
            break;
        case SC_RESTORE:
            // m_state is left to OnWindowState in this branch: a window that was maximized before
            // it was minimized comes back maximized, not normal.
            if (m_state == SW_SHOWMINIMIZED) {
                gtk_window_deiconify(window);
                gtk_window_present_with_time(window, ServerTime(m_window));
            } else {
                m_state = SW_SHOWNORMAL;
                gtk_window_unmaximize(window);
            }
            break;
        case SC_CLOSE:
            // Only asks; whether the window closes is up to the sink, just as in OnDelete.
            if (Live()) m_sink->OnNativeCloseRequest();
            break;
        default:
            break;
    }
}

// On the screen this is the rectangle including any frame the window manager added. Before that,
// GTK's own record of position and size has to do.
CRect GtkNativeWindow::GetScreenRect() const {
    if (!m_window) return {};
    GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
    if (gdkWindow && gtk_widget_get_mapped(m_window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdkWindow, &frame);
        return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    }
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return {x, y, x + width, y + height};
}

void GtkNativeWindow::Move(int x, int y) {
    if (m_window) gtk_window_move(GTK_WINDOW(m_window), x, y);
}

void GtkNativeWindow::Resize(int width, int height) {
    if (!m_window) return;
    // A fixed-size window follows its content's request, so gtk_window_resize alone would not
    // change it.
    if (!m_desc.resizable) gtk_widget_set_size_request(m_area, width, height);
    gtk_window_resize(GTK_WINDOW(m_window), std::max(width, 1), std::max(height, 1));
}

void GtkNativeWindow::Invalidate() {
    if (m_area) gtk_widget_queue_draw(m_area);
}

void GtkNativeWindow::InvalidateRect(const CRect& rect) {
    if (!m_area || rect.IsEmpty()) return;
    // GTK clips the next draw to the parts queued; the frame blitted there is whole.
    gtk_widget_queue_draw_area(m_area, rect.left, rect.top, rect.Width(), rect.Height());
}

void GtkNativeWindow::SetInputEnabled(bool enabled) {
    m_inputEnabled = enabled;
    if (!enabled) {
        HideToolTip();
        // Releases are ignored while input is off. A count left above zero would make OnMotion
        // skip the resize border and OnLeave hold back its event later on.
        m_buttonsDown = 0;
    }
}

void GtkNativeWindow::Present() {
    if (!m_window) return;
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_widget_show_all(m_window);
    gtk_window_deiconify(window);
    // Corrected at once, without waiting for the window manager's report, so GetShowState no
    // longer says minimized after this call. A maximized state is kept.
    if (m_state == SW_SHOWMINIMIZED) m_state = SW_SHOWNORMAL;
    // A request from another process carries no event time: use the server's.
    gtk_window_present_with_time(window, ServerTime(m_window));
}

void GtkNativeWindow::SetTitle(const std::string& title) {
    if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

// Called after each layout and each window-state change. Only a change of width, height or type is
// passed on, so minimizing an 800 x 600 window is reported with the same size and a new type,
// while a repeated layout is not.
void GtkNativeWindow::ReportSize() {
    if (!Live()) return;
    int width = gtk_widget_get_allocated_width(m_area);
    int height = gtk_widget_get_allocated_height(m_area);
    // Until GTK has laid the window out (it may be on the screen already) the allocation is a
    // placeholder of 1 x 1: the window keeps the size it was created with.
    if (width <= 1 && height <= 1) return;
    UINT type = m_state == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
                : m_state == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                              : SIZE_RESTORED;
    if (width == m_reportedWidth && height == m_reportedHeight && type == m_reportedType) return;
    m_reportedWidth = width;
    m_reportedHeight = height;
    m_reportedType = type;
    m_sink->OnNativeSize(width, height, type);
}

// ---- Painting ----------------------------------------------------------------------------

namespace {
// A surface over a frame's pixels (premultiplied ARGB, as cairo keeps them).
cairo_surface_t* FrameSurface(IRenderTarget* frame) {
    // Nothing is copied: the frame's pixels must stay in place for as long as the surface is in
    // use. Rows are taken to be exactly width * 4 bytes apart.
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(frame->Pixels())),
        CAIRO_FORMAT_ARGB32, frame->Width(), frame->Height(), frame->Width() * 4);
}

// Pixels at least this opaque stay when a window without a compositor is cut to its shape:
// soft shadows go, anti-aliased panel edges stay.
constexpr uint32_t kShapeAlpha = 128;
}  // namespace

// Gets the finished frame from the sink and puts it on the window. What goes beneath it depends on
// the window: nothing with an alpha visual, the owner's picture when it blends by itself, plain
// white otherwise.
gboolean GtkNativeWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->Live()) return FALSE;
    IRenderTarget* target = w->m_sink->OnNativePaint();
    if (!target || target->Width() <= 0 || target->Height() <= 0) return FALSE;
    // Remembered without ownership, so that dependent windows can draw this picture beneath theirs
    // between paints.
    w->m_lastFrame = target;
    cairo_surface_t* surface = FrameSurface(target);
    // StagedFrame returns a reference of its own, so the single destroy after painting is right
    // for either surface. If it returns null, the frame is drawn directly.
    if (cairo_surface_t* staged = w->StagedFrame(cr, surface)) {
        cairo_surface_destroy(surface);
        surface = staged;
    }
    if (w->m_hasAlpha) {
        // The compositor blends the window over whatever lies beneath.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else if (w->BlendsOverBeneath()) {
        w->PaintBeneath(cr);
        // A resizable window keeps its whole rectangle: its border takes the resize drags.
        if (!w->m_desc.resizable) w->UpdateShape(target);
    } else {
        // Without an alpha channel, translucent pixels need an opaque ground to blend with.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    // Comes after m_lastFrame is set, since the dependents draw from it.
    w->RedrawDependents();
    return TRUE;
}

// Copies the visible part of the frame into an image surface that GDK creates to suit the window,
// and returns it with an added reference. m_staged is reused between paints until the frame's size
// changes. Null means that no such surface could be had.
cairo_surface_t* GtkNativeWindow::StagedFrame(cairo_t* cr, cairo_surface_t* frame) {
    const int width = cairo_image_surface_get_width(frame);
    const int height = cairo_image_surface_get_height(frame);
    if (m_staged && (cairo_image_surface_get_width(m_staged) != width ||
                     cairo_image_surface_get_height(m_staged) != height)) {
        cairo_surface_destroy(m_staged);
        m_staged = nullptr;
    }
    if (!m_staged) {
        GdkWindow* window = gtk_widget_get_window(m_area);
        if (!window) return nullptr;
        // The scale of 1 keeps surface and frame pixels one to one; 0 would apply the window's own
        // scale.
        m_staged =
            gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, width, height, 1);
        if (cairo_surface_status(m_staged) != CAIRO_STATUS_SUCCESS ||
            cairo_image_surface_get_width(m_staged) != width) {
            cairo_surface_destroy(m_staged);
            m_staged = nullptr;
            return nullptr;
        }
    }
    // Only what this paint shows is copied; the rest of the staged frame is never shown
    // before it is copied again.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_t* copy = cairo_create(m_staged);
    // The clip is widened to whole pixels, so partly covered ones are copied too: 10.4 to 20.2
    // becomes 10 to 21, a width of 11.
    cairo_rectangle(copy, std::floor(x1), std::floor(y1), std::ceil(x2) - std::floor(x1),
                    std::ceil(y2) - std::floor(y1));
    cairo_clip(copy);
    // Replaces the old pixels together with their alpha. The default operator would blend a
    // translucent frame over what the previous paint left there.
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(copy, frame, 0, 0);
    cairo_paint(copy);
    cairo_destroy(copy);
    return cairo_surface_reference(m_staged);
}

// Only queues the redraws. Each dependent's OnDraw calls this for its own dependents in turn, so a
// change travels up a whole stack of windows.
void GtkNativeWindow::RedrawDependents() {
    // Windows that show this one through their translucent parts show its new picture.
    for (GtkNativeWindow* dependent : m_dependents)
        if (dependent->m_area && gtk_widget_get_visible(dependent->m_window))
            gtk_widget_queue_draw(dependent->m_area);
}

// Position of the drawing area on the screen, or (0, 0) while it has no GdkWindow.
CPoint GtkNativeWindow::ClientOrigin() const {
    GdkWindow* window = m_area ? gtk_widget_get_window(m_area) : nullptr;
    int x = 0, y = 0;
    if (window) gdk_window_get_origin(window, &x, &y);
    return {x, y};
}

// The owner's frame in this window's coordinates. With the owner at (100, 100), this window at
// (150, 120) and a frame of 800 x 600, the result is left -50, top -20, right 750, bottom 580. It
// is empty when the owner has no picture yet, is hidden or is minimized.
CRect GtkNativeWindow::OwnerRectHere() const {
    if (!m_owner || !m_owner->m_lastFrame || !m_owner->IsShown() ||
        m_owner->m_state == SW_SHOWMINIMIZED)
        return {};
    CPoint owner = m_owner->ClientOrigin(), self = ClientOrigin();
    const int left = owner.x - self.x, top = owner.y - self.y;
    return {left, top, left + m_owner->m_lastFrame->Width(), top + m_owner->m_lastFrame->Height()};
}

// Calls PaintShown on the owner, which calls back here if the owner itself blends over a window of
// its own, so a chain of windows is drawn from the bottom up.
void GtkNativeWindow::PaintBeneath(cairo_t* cr) const {
    // Nothing is known of other programs' windows: white, as the window would be drawn on a
    // blank desktop. The shape cuts away the clear parts that are not over the owner.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    CRect owner = OwnerRectHere();
    if (!owner.IsEmpty()) {
        // Moves the origin to the owner's corner, so that the owner paints in its own coordinates;
        // the restore below undoes it.
        cairo_translate(cr, owner.left, owner.top);
        m_owner->PaintShown(cr);
    }
    cairo_restore(cr);
}

void GtkNativeWindow::PaintShown(cairo_t* cr) const {
    if (!m_lastFrame || m_lastFrame->Width() <= 0 || m_lastFrame->Height() <= 0) return;
    cairo_save(cr);
    // The clip confines the white that PaintBeneath fills in; without it, everything already drawn
    // around this frame would be covered.
    cairo_rectangle(cr, 0, 0, m_lastFrame->Width(), m_lastFrame->Height());
    cairo_clip(cr);
    if (BlendsOverBeneath()) PaintBeneath(cr);
    cairo_surface_t* surface = FrameSurface(m_lastFrame);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    cairo_restore(cr);
}

// Works out which pixels of a window without alpha stay visible. A null shape means the full
// rectangle, used when the owner lies beneath all of it, because every pixel then has a known
// background.
void GtkNativeWindow::UpdateShape(IRenderTarget* frame) {
    const int width = frame->Width(), height = frame->Height();
    const CRect full(0, 0, width, height);
    const CRect owner = OwnerRectHere().Intersect(full);
    cairo_region_t* shape = nullptr;
    if (!(owner == full)) {
        // Rows of runs of kept pixels: fairly opaque ones, and all that lie over the owner.
        shape = cairo_region_create();
        const uint32_t* pixels = frame->Pixels();
        for (int y = 0; y < height; ++y) {
            // The product is computed as size_t, so a large frame cannot overflow an int.
            const uint32_t* row = pixels + size_t(y) * width;
            const bool rowOverOwner = y >= owner.top && y < owner.bottom;
            int x = 0;
            while (x < width) {
                auto kept = [&](int px) {
                    // The top byte of a pixel is its alpha: 0x80 (128) is kept and 0x7F (127) is
                    // cut away, unless the pixel lies over the owner.
                    return (rowOverOwner && px >= owner.left && px < owner.right) ||
                           (row[px] >> 24) >= kShapeAlpha;
                };
                if (!kept(x)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < width && kept(x)) ++x;
                // One rectangle, a single row high, for each run. Away from the owner, a row with
                // the alphas 0, 200, 255 and 10 gives x = 1 and width 2.
                cairo_rectangle_int_t run{start, y, x - start, 1};
                cairo_region_union_rectangle(shape, &run);
            }
        }
    }
    const bool same =
        (!shape && !m_shape) || (shape && m_shape && cairo_region_equal(shape, m_shape));
    // Most repaints leave the outline as it was; stopping here spares the server a new shape each
    // time. The new region is freed and the old one kept.
    if (same) {
        if (shape) cairo_region_destroy(shape);
        return;
    }
    if (m_shape) cairo_region_destroy(m_shape);
    // m_shape now owns the region; it is freed on the next change or in Destroy.
    m_shape = shape;
    ApplyShape();
}

// Applies m_shape to the toplevel's window, not to the drawing area's. Does nothing before the
// window is realized.
void GtkNativeWindow::ApplyShape() {
    GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (!window) return;
    if (!GDK_IS_X11_WINDOW(window)) {
        gdk_window_shape_combine_region(window, m_shape, 0, 0);
        return;
    }
    // Straight to the X server: GtkWindow resets the shapes GDK knows of whenever it lays
    // itself out, and leaves alone the ones it does not.
    Display* display = GDK_WINDOW_XDISPLAY(window);
    ::Window xid = GDK_WINDOW_XID(window);
    if (!m_shape) {
        // A mask of None removes the shape, which makes the whole rectangle visible again.
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> rects(size_t(cairo_region_num_rectangles(m_shape)));
    for (size_t i = 0; i < rects.size(); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_shape, int(i), &r);
        rects[i] = {short(r.x), short(r.y), (unsigned short)(r.width), (unsigned short)(r.height)};
    }
    // YXBanded promises the server rectangles sorted by row and then by column, the order in which
    // a cairo region lists them.
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                            ShapeSet, YXBanded);
}

gboolean GtkNativeWindow::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->Live()) return FALSE;
    if (event->x != w->m_screenX || event->y != w->m_screenY) {
        w->m_screenX = event->x;
        w->m_screenY = event->y;
        // What lies beneath the translucent parts moved along.
        if (w->BlendsOverBeneath() && w->m_owner) gtk_widget_queue_draw(w->m_area);
        w->RedrawDependents();
    }
    // Every configuration counts: the window manager may place the frame after the window
    // itself reported a position.
    w->m_sink->OnNativeMoved();
    // FALSE lets GTK handle the event too, which it needs in order to follow the window's size.
    return FALSE;
}

void GtkNativeWindow::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
    // GTK's own size-allocate handler runs before this one, so the allocation that ReportSize
    // reads is already the new one.
    static_cast<GtkNativeWindow*>(self)->ReportSize();
}

gboolean GtkNativeWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    GdkWindowState state = event->new_window_state;
    // Tested first because a window can be minimized and maximized at once. It then counts as
    // minimized, and as maximized again once the first flag clears.
    if (state & GDK_WINDOW_STATE_ICONIFIED)
        w->m_state = SW_SHOWMINIMIZED;
    else if (state & GDK_WINDOW_STATE_MAXIMIZED)
        w->m_state = SW_SHOWMAXIMIZED;
    else
        w->m_state = SW_SHOWNORMAL;
    w->ReportSize();
    return FALSE;
}

gboolean GtkNativeWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (w->Live()) w->m_sink->OnNativeCloseRequest();
    // With FALSE, GTK would destroy the window by default.
    return TRUE;  // the toolkit decides whether the window goes
}

// The input method needs the area's GdkWindow, which exists only from this moment on.
void GtkNativeWindow::OnRealize(GtkWidget* area, gpointer self) {
    gtk_im_context_set_client_window(static_cast<GtkNativeWindow*>(self)->m_im,
                                     gtk_widget_get_window(area));
}

gboolean GtkNativeWindow::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (w->Live()) w->m_sink->OnNativeMoved();  // now on the screen, in its frame
    // Done here and not in Show, because a grab fails on a window that is not yet on the screen.
    if (w->m_desc.popup) w->GrabPopupInput();
    gtk_widget_grab_focus(w->m_area);
    return FALSE;
}

// ---- Pointer -----------------------------------------------------------------------------

void GtkNativeWindow::SendMouse(SMouseEvent::Kind kind, double x, double y, int button, int wheel) {
    if (!Live()) return;
    SMouseEvent ev;
    ev.kind = kind;
    // Rounds down instead of towards zero: -0.5 becomes -1, outside the window, where a plain cast
    // would give 0, inside it.
    ev.pt = {int(std::floor(x)), int(std::floor(y))};
    ev.button = button;
    ev.wheelDelta = wheel;
    m_sink->OnNativeMouse(ev);
}

// Returns the edge bits under a point, or 0 inside the border and for windows that are fixed,
// popups or not in their normal state. With a width of 800 and margins of 6, the point (3, 2)
// gives 1 | 4 and an x of 794 gives 2.
int GtkNativeWindow::ResizeEdgeAt(double x, double y) const {
    if (!m_desc.resizable || m_desc.popup || m_state != SW_SHOWNORMAL) return 0;
    int width = gtk_widget_get_allocated_width(m_area);
    int height = gtk_widget_get_allocated_height(m_area);
    const CRect& m = m_desc.margin;
    int edge = 0;
    if (x < m.left)
        edge |= 1;
    else if (x >= width - m.right)
        edge |= 2;
    if (y < m.top)
        edge |= 4;
    else if (y >= height - m.bottom)
        edge |= 8;
    return edge;
}

void GtkNativeWindow::ApplyCursor(const char* name) {
    if (GdkWindow* window = m_area ? gtk_widget_get_window(m_area) : nullptr)
        gdk_window_set_cursor(window, m_platform->NamedCursor(name));
}

void GtkNativeWindow::SetCursor(CursorKind cursor) {
    // Remembered even while the pointer is in the resize border; OnMotion applies it once the
    // pointer comes back inside.
    m_cursor = cursor;
    if (!m_inResizeBorder) ApplyCursor(CursorName(cursor));
}

gboolean GtkNativeWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live()) return TRUE;
    // The border only matters while no button is held, so a drag that began inside goes on
    // receiving moves when it crosses the border.
    if (w->m_buttonsDown == 0) {
        int edge = w->ResizeEdgeAt(event->x, event->y);
        if (edge) {
            w->ApplyCursor(EdgeCursorName(edge));
            if (!w->m_inResizeBorder) {
                w->m_inResizeBorder = true;
                // Sent once on entering the border: to the toolkit the pointer has left, and
                // nothing stays highlighted as if it were still under the pointer.
                w->SendMouse(SMouseEvent::Leave, event->x, event->y);
            }
            return TRUE;
        }
        if (w->m_inResizeBorder) {
            w->m_inResizeBorder = false;
            w->ApplyCursor(CursorName(w->m_cursor));
        }
    }
    w->SendMouse(SMouseEvent::Move, event->x, event->y);
    gdk_event_request_motions(event);
    return TRUE;
}

// Turns GDK's presses into toolkit events. For a double click GDK sends press, release, press,
// double press, release, and the toolkit sees Down, Up, DoubleClick, Up.
gboolean GtkNativeWindow::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live()) return TRUE;
    w->HideToolTip();
    int button = int(event->button);
    if (event->type == GDK_2BUTTON_PRESS) {
        w->SendMouse(SMouseEvent::DoubleClick, event->x, event->y, button);
        return TRUE;
    }
    if (event->type != GDK_BUTTON_PRESS) return TRUE;  // triple clicks: the press was sent
    if (button == 1) {
        if (int edge = w->ResizeEdgeAt(event->x, event->y)) {
            gtk_window_begin_resize_drag(GTK_WINDOW(w->m_window), EdgeFromBits(edge), 1,
                                         int(event->x_root), int(event->y_root), event->time);
            return TRUE;
        }
    }
    // Kept for BeginMoveDrag and BeginResizeDrag, which hand button, screen position and time of
    // the press to the window manager.
    w->m_pressButton = event->button;
    w->m_pressRootX = event->x_root;
    w->m_pressRootY = event->y_root;
    w->m_pressTime = event->time;
    w->m_dragPressPending = false;
    // GDK queues the double-click right behind its second press. Like Windows, the second
    // press of a double click is reported only as the double click.
    if (GdkEvent* next = gdk_event_peek()) {
        bool doubleClick = next->type == GDK_2BUTTON_PRESS && next->button.button == event->button;
        gdk_event_free(next);
        if (doubleClick) return TRUE;
    }
    ++w->m_buttonsDown;
    w->SendMouse(SMouseEvent::Down, event->x, event->y, button);
    return TRUE;
}

gboolean GtkNativeWindow::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live()) return TRUE;
    // This press was handed to a window-manager drag, and the idle callback in FinishDragPress
    // sends its Up. Passing this release on would report it twice.
    if (w->m_dragPressPending && event->button == w->m_pressButton) return TRUE;
    // The second press of a double click was not counted, so its release arrives at a count of 0
    // and must not push it below.
    w->m_buttonsDown = std::max(0, w->m_buttonsDown - 1);
    w->SendMouse(SMouseEvent::Up, event->x, event->y, int(event->button));
    return TRUE;
}

gboolean GtkNativeWindow::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live()) return TRUE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = 120;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -120;
    else if (event->direction == GDK_SCROLL_SMOOTH) {
        // One wheel step is 120 units, and fractions carry over. A delta_y of 0.33 makes the
        // remainder -39.6: -39 is sent and -0.6 stays, so the next one reaches -40.2 and sends
        // -40.
        w->m_wheelRemainder -= event->delta_y * 120;
        delta = int(w->m_wheelRemainder);
        w->m_wheelRemainder -= delta;
    }
    if (delta != 0) w->SendMouse(SMouseEvent::Wheel, event->x, event->y, 0, delta);
    return TRUE;
}

gboolean GtkNativeWindow::OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // Crossings caused by a grab starting or ending, or by moving into a child window, do not mean
    // that the pointer has left.
    if (event->mode != GDK_CROSSING_NORMAL || event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    w->HideToolTip();
    // No leave is sent while a button is held, because the drag continues outside the window.
    if (w->m_buttonsDown == 0 && w->m_inputEnabled)
        w->SendMouse(SMouseEvent::Leave, event->x, event->y);
    return FALSE;
}

void GtkNativeWindow::BeginMoveDrag(CPoint pt) {
    if (!m_window || m_desc.popup) return;
    HideToolTip();
    double rootX = m_pressRootX, rootY = m_pressRootY;
    // No press has been recorded, so the starting point is worked out from pt, taken relative to
    // the window's top left corner, and button 1 is assumed below.
    if (m_pressButton == 0) {
        CRect screen = GetScreenRect();
        rootX = screen.left + pt.x;
        rootY = screen.top + pt.y;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), int(m_pressButton ? m_pressButton : 1),
                               int(rootX), int(rootY), m_pressTime);
    FinishDragPress(pt);
}

void GtkNativeWindow::BeginResizeDrag(int edge, CPoint pt) {
    // Edge 0 has to stop here, since EdgeFromBits would turn it into the bottom edge.
    if (!m_window || edge == 0) return;
    CRect screen = GetScreenRect();
    gtk_window_begin_resize_drag(GTK_WINDOW(m_window), EdgeFromBits(edge),
                                 int(m_pressButton ? m_pressButton : 1), screen.left + pt.x,
                                 screen.top + pt.y, m_pressTime);
    FinishDragPress(pt);
}

// Common end of BeginMoveDrag and BeginResizeDrag. The Up is sent from an idle callback, so the
// toolkit gets it after the handler that started the drag has returned.
void GtkNativeWindow::FinishDragPress(CPoint pt) {
    // The window manager now owns the pointer; the release never reaches us. Tell the
    // toolkit the press is over once the current event is handled.
    m_dragPressPending = true;
    m_buttonsDown = 0;
    // Replaces an Up that is still waiting, so at most one is pending. Removing the source also
    // frees its Data through the destroy function given below.
    if (m_finishPressIdle) g_source_remove(m_finishPressIdle);
    struct Data {
        GtkNativeWindow* w;
        CPoint pt;
    };
    m_finishPressIdle = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer raw) -> gboolean {
            auto* d = static_cast<Data*>(raw);
            // Cleared before the sink runs: the source ends by itself on return, and a Destroy
            // called from the sink must not remove it again.
            d->w->m_finishPressIdle = 0;
            d->w->SendMouse(SMouseEvent::Up, d->pt.x, d->pt.y, 1);
            return G_SOURCE_REMOVE;
        },
        new Data{this, pt}, [](gpointer raw) { delete static_cast<Data*>(raw); });
}

// ---- Popups ------------------------------------------------------------------------------

void GtkNativeWindow::GrabPopupInput() {
    GdkWindow* window = gtk_widget_get_window(m_area);
    // The flag keeps a repeated map event from grabbing twice. After a failed grab it stays false,
    // so the next map tries again.
    if (!window || m_popupGrabbed) return;
    // Not owner-events: a click anywhere, outside included, comes to the popup, whose
    // toolkit window then closes it.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    m_popupGrabbed = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr,
                                   nullptr, nullptr) == GDK_GRAB_SUCCESS;
}

void GtkNativeWindow::ReleasePopupInput() {
    // Harmless to call without a grab, as Show and Destroy do for every window.
    if (!m_popupGrabbed || !m_area) return;
    m_popupGrabbed = false;
    if (GdkWindow* window = gtk_widget_get_window(m_area))
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(window)));
}

// ---- Keyboard and focus ------------------------------------------------------------------

gboolean GtkNativeWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live()) return TRUE;
    if (int vk = GtkMappings::VirtualKeyFromKeyval(event->keyval)) {
        SKeyEvent key;
        key.kind = SKeyEvent::KeyDown;
        key.keyCode = vk;
        w->m_sink->OnNativeKey(key);
    }
    // Checked again because the sink may have destroyed the window while handling the key, which
    // sets m_im to null.
    if (w->Live() && w->m_im) gtk_im_context_filter_keypress(w->m_im, event);
    return TRUE;
}

gboolean GtkNativeWindow::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // Input methods follow releases as well as presses. The toolkit is told of neither the release
    // nor its key code.
    if (w->m_inputEnabled && w->Live() && w->m_im) gtk_im_context_filter_keypress(w->m_im, event);
    return TRUE;
}

// Receives finished text from the input method. One commit can hold several characters, for
// example a composed word, and goes on as a single Char event.
void GtkNativeWindow::OnCommit(GtkIMContext*, gchar* text, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (!w->m_inputEnabled || !w->Live() || !text || !*text) return;
    SKeyEvent key;
    key.kind = SKeyEvent::Char;
    key.text = text;
    w->m_sink->OnNativeKey(key);
}

gboolean GtkNativeWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // The input method follows the focus even when the sink can no longer be told.
    if (w->m_im) gtk_im_context_focus_in(w->m_im);
    if (w->Live()) w->m_sink->OnNativeFocus(true);
    return FALSE;
}

gboolean GtkNativeWindow::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    if (w->m_im) gtk_im_context_focus_out(w->m_im);
    w->HideToolTip();
    if (w->Live()) w->m_sink->OnNativeFocus(false);
    return FALSE;
}

// ---- Tooltips ----------------------------------------------------------------------------

void GtkNativeWindow::SetToolTip(const std::string& text) {
    // A repeated call with the same text, as on each mouse move over one item, must not restart
    // the delay or hide a tip already showing.
    if (text == m_toolTip) return;
    HideToolTip();
    m_toolTip = text;
    if (text.empty() || !m_window) return;
    // The id is stored so that HideToolTip can cancel the timer; Destroy goes through it too, so
    // the callback does not outlive the window.
    m_toolTipTimer = g_timeout_add(
        kToolTipDelayMs,
        [](gpointer self) -> gboolean {
            auto* w = static_cast<GtkNativeWindow*>(self);
            // Returning G_SOURCE_REMOVE ends this source, and HideToolTip must not remove an id
            // that is already gone.
            w->m_toolTipTimer = 0;
            // Created for the first tip, then reused with new text until Destroy.
            if (!w->m_toolTipWindow) {
                w->m_toolTipWindow = gtk_window_new(GTK_WINDOW_POPUP);
                gtk_window_set_type_hint(GTK_WINDOW(w->m_toolTipWindow),
                                         GDK_WINDOW_TYPE_HINT_TOOLTIP);
                gtk_window_set_transient_for(GTK_WINDOW(w->m_toolTipWindow),
                                             GTK_WINDOW(w->m_window));
                GtkWidget* label = gtk_label_new("");
                g_object_set(label, "margin", 4, nullptr);
                gtk_container_add(GTK_CONTAINER(w->m_toolTipWindow), label);
            }
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(w->m_toolTipWindow));
            gtk_label_set_text(GTK_LABEL(label), w->m_toolTip.c_str());
            CPoint at = w->m_platform->GetCursorPos();
            // Offset from the pointer so that the tip does not lie under it: a pointer at (300,
            // 200) puts the tip at (312, 220).
            gtk_window_move(GTK_WINDOW(w->m_toolTipWindow), at.x + 12, at.y + 20);
            gtk_widget_show_all(w->m_toolTipWindow);
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkNativeWindow::HideToolTip() {
    if (m_toolTipTimer) g_source_remove(m_toolTipTimer);
    m_toolTipTimer = 0;
    if (m_toolTipWindow) gtk_widget_hide(m_toolTipWindow);
    // The next SetToolTip with the same text shows it again.
    m_toolTip.clear();
}

// ---- Drops -------------------------------------------------------------------------------

gboolean GtkNativeWindow::OnDragMotion(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                       guint time, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // The drag is still over the window, so a leave waiting to be delivered no longer holds.
    if (w->m_dragLeaveIdle) {
        g_source_remove(w->m_dragLeaveIdle);
        w->m_dragLeaveIdle = 0;
    }
    bool accepted = w->m_inputEnabled && w->Live() && w->m_sink->OnNativeDragOver({x, y});
    // Without default handling the source waits for this answer; an action of 0 tells it that a
    // drop here would be refused.
    gdk_drag_status(context, accepted ? GDK_ACTION_COPY : GdkDragAction(0), time);
    return TRUE;
}

void GtkNativeWindow::OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
    // GTK sends a leave right before a drop; the drop cancels this deferred leave.
    auto* w = static_cast<GtkNativeWindow*>(self);
    // One waiting leave is enough; a second would overwrite the id of the first, which could then
    // not be cancelled.
    if (w->m_dragLeaveIdle) return;
    w->m_dragLeaveIdle = g_idle_add(
        [](gpointer raw) -> gboolean {
            auto* win = static_cast<GtkNativeWindow*>(raw);
            win->m_dragLeaveIdle = 0;
            if (win->Live()) win->m_sink->OnNativeDragLeave();
            return G_SOURCE_REMOVE;
        },
        self);
}

gboolean GtkNativeWindow::OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                     guint time, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // Cancels the leave that came with the drop, so that the sink gets the drop without being told
    // first that the drag has gone.
    if (w->m_dragLeaveIdle) {
        g_source_remove(w->m_dragLeaveIdle);
        w->m_dragLeaveIdle = 0;
    }
    if (!w->m_inputEnabled || !w->Live()) {
        // The source must hear that the drop is over even when nothing is taken.
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // The data arrives later in OnDragDataReceived, which uses this point for the sink and not its
    // own coordinates.
    w->m_dropPoint = {x, y};
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void GtkNativeWindow::OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                         GtkSelectionData* data, guint, guint time, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    std::vector<std::string> uris;
    // Null when the data holds no URIs; the list stays empty and the drop is reported as failed
    // below.
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    std::vector<std::string> paths = GtkMappings::LocalPathsFromUris(uris);
    // Success means at least one local path. The FALSE after it tells the source not to delete its
    // data. Finishing before the sink is called keeps the source from waiting while the toolkit
    // handles the files.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty() || !w->Live()) {
        // OnDragDrop cancelled the waiting leave, so the sink has to be told here that the drag
        // ended without a drop.
        if (w->Live()) w->m_sink->OnNativeDragLeave();
        return;
    }
    w->m_sink->OnNativeDrop(paths, w->m_dropPoint);
}
