/* A tiny drag source for the end-to-end tests: a window titled "vx-drag-source" whose whole
 * area can be dragged with the left button, offering the files named on the command line as
 * text/uri-list, in the order given. It quits when the drag ends, dropped or not; the exit
 * status says whether a drop target took the data (0) or not (1). Each time the window under
 * the pointer starts or stops accepting the drop it prints "accepting" or "refusing" on its
 * own line, so a script can release the button once the target has agreed.
 *   drag_source FILE... */
#include <gtk/gtk.h>
#include <stdio.h>

static gchar** g_uris;
static gboolean g_delivered = FALSE;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
    (void)widget, (void)context, (void)info, (void)time, (void)user_data;
    gtk_selection_data_set_uris(data, g_uris);
    g_delivered = TRUE;
}

static void on_action_changed(GdkDragContext* context, GdkDragAction action, gpointer user_data) {
    (void)context, (void)user_data;
    printf("%s\n", action ? "accepting" : "refusing");
    fflush(stdout);
}

static void on_drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
    (void)widget, (void)user_data;
    g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), NULL);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
    (void)widget, (void)context, (void)user_data;
    gtk_main_quit();
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: drag_source FILE...\n");
        return 2;
    }
    g_uris = g_new0(gchar*, argc);
    for (int i = 1; i < argc; ++i) {
        GError* error = NULL;
        gchar* absolute = g_canonicalize_filename(argv[i], NULL);
        g_uris[i - 1] = g_filename_to_uri(absolute, NULL, &error);
        g_free(absolute);
        if (!g_uris[i - 1]) {
            g_printerr("drag_source: %s\n", error->message);
            return 2;
        }
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "vx-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    /* An event box so the plain area receives the button presses a drag starts from. */
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(area);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
    g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), NULL);

    gtk_widget_show_all(window);
    gtk_main();
    return g_delivered ? 0 : 1;
}
