#pragma once
// The one notice of a data folder the program cannot use: the program runs on without
// thumbnails, and the user learns why once, at start-up.
#include <string>

struct IPlatformWindow;

// The message box text for `problem` (g_appFoldersProblem) naming `folder` (may be empty).
std::string DataFolderNoticeText(const std::string& folder);

// Writes `problem` as one line on standard error and shows the notice in a message box
// owned by `owner`.
void ShowDataFolderNotice(IPlatformWindow* owner, const std::string& problem,
                          const std::string& folder);
