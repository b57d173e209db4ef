// The native dialogs of the GTK host: message box, open-file chooser and folder chooser.
// Each runs GTK's own nested loop on the default context, so wake-ups keep being served.
#include <gtk/gtk.h>

#include "platform/gtk/GtkMappings.h"
#include "platform/gtk/GtkPlatform.h"

namespace {
// The icon sits in the second hex digit of the type and the buttons in the first, so the mask
// drops the button choice. A type without an icon ends in the default, which GTK shows without a
// picture.
GtkMessageType MessageTypeFor(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return GTK_MESSAGE_ERROR;
        case MB_ICONQUESTION:
            return GTK_MESSAGE_QUESTION;
        case MB_ICONWARNING:
            return GTK_MESSAGE_WARNING;
        case MB_ICONINFORMATION:
            return GTK_MESSAGE_INFO;
        default:
            return GTK_MESSAGE_OTHER;
    }
}

}  // namespace

// Blocks in a nested main loop until the dialog is answered or closed. m_runningDialogs holds the
// dialog just for that time. gtk_dialog_run does not destroy it, so the caller reads its results
// afterwards and then destroys it.
int GtkPlatform::RunNativeDialog(GtkWidget* dialog) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    WakeUp();  // the dialog's loop is a new level: serve what is already queued
    m_runningDialogs.push_back(dialog);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::erase(m_runningDialogs, dialog);
    return response;
}

int GtkPlatform::MessageBox(IPlatformWindow* owner, const std::string& text,
                            const std::string& caption, UINT type) {
    // The text is passed as an argument to "%s", so a percent sign in it is shown as it is instead
    // of being taken as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        ParentOf(owner), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        MessageTypeFor(type), GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    auto buttons = GtkMappings::MessageBoxButtons(type);
    // The toolkit's answer codes serve directly as GTK response ids, so the response needs no
    // translation back when a button was pressed.
    for (const auto& button : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.answer);
    }
    // front() needs at least one button; MessageBoxButtons returns one or two for every type.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().answer);
    int response = RunNativeDialog(dialog);
    gtk_widget_destroy(dialog);
    // Closing the box gives one of GTK's own response codes, such as GTK_RESPONSE_DELETE_EVENT,
    // which matches no button and is turned into the dismiss answer below.
    for (const auto& button : buttons) {
        if (button.answer == response) return response;
    }
    return GtkMappings::MessageBoxDismissAnswer(type);
}

bool GtkPlatform::OpenFileDialog(IPlatformWindow* owner, const std::string& title,
                                 const std::vector<SFileFilter>& filters, int selectedFilter,
                                 bool multiSelect, std::vector<std::string>& paths) {
    // Cleared before the dialog runs, so a cancelled choice leaves no paths from an earlier call.
    paths.clear();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.empty() ? "打开" : title.c_str(), ParentOf(owner), GTK_FILE_CHOOSER_ACTION_OPEN,
        "取消", GTK_RESPONSE_CANCEL, "打开", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiSelect);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    for (size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filters[i].label.c_str());
        for (const std::string& glob : GtkMappings::FilterGlobs(filters[i].pattern)) {
            gtk_file_filter_add_pattern(filter, glob.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser owns it
        // selectedFilter counts from 0; an index outside the list selects nothing here and leaves
        // the choice to GTK.
        if (int(i) == selectedFilter) gtk_file_chooser_set_filter(chooser, filter);
    }
    bool accepted = RunNativeDialog(dialog) == GTK_RESPONSE_ACCEPT;
    if (accepted) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        // Both the list and its strings belong to the caller: each name is copied and freed here,
        // the list nodes after the loop.
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    gtk_widget_destroy(dialog);
    return accepted && !paths.empty();
}

bool GtkPlatform::BrowseForFolder(IPlatformWindow* owner, const std::string& title,
                                  std::string& folder) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), ParentOf(owner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消",
        GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    bool accepted = false;
    if (RunNativeDialog(dialog) == GTK_RESPONSE_ACCEPT) {
        // The name is null when the choice has no local path; `folder` then keeps the caller's
        // value and the result is false.
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (chosen) {
            folder = chosen;
            accepted = true;
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    return accepted;
}
