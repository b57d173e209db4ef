/*
 * Splits a data folder failure in two: the technical cause goes to standard error, while the
 * message box shows only a general text, plus the folder when known.
 */
#include "ui/DataFolderNotice.h"

#include <cstdio>

#include "platform/IPlatform.h"

std::string DataFolderNoticeText(const std::string& folder) {
    if (folder.empty()) return "找不到用户数据文件夹，缩略图将无法显示！";
    return "无法写入数据文件夹，缩略图将无法显示！\n" + folder;
}

void ShowDataFolderNotice(IPlatformWindow* owner, const std::string& problem,
                          const std::string& folder) {
    std::fprintf(stderr, "vexopress: %s; thumbnails are not shown\n", problem.c_str());
    GetPlatform()->MessageBox(owner, DataFolderNoticeText(folder), "提示", MB_ICONWARNING);
}
