#include "ui/CImageHandler.h"

#include <sys/stat.h>

#include <vector>

#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"
#include "platform/IPlatform.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SWindow.h"

namespace {

// The drop areas of the home page, outermost first, then the add picture.
constexpr const char* kDropAreaNames[5] = {"imgcanvas_target1", "imgcanvas_target2",
                                           "imgcanvas_target3", "imgcanvas_target4",
                                           "btn_addFile1"};

}  // namespace

int CDropTarget::DragEnter(IDataObject*, CPoint, unsigned* effect) {
    if (effect) *effect = DROPEFFECT_LINK;
    return HRESULT_S_OK;
}

int CDropTarget::DragOver(CPoint, unsigned* effect) {
    if (effect) *effect = DROPEFFECT_LINK;
    return HRESULT_S_OK;
}

int CDropTarget::DragLeave() {
    return HRESULT_S_OK;
}

int CDropTarget::Drop(IDataObject* data, CPoint, unsigned* effect) {
    SDropFiles files;
    if (!data || !data->GetFileList(CF_HDROP, files.paths)) return HRESULT_S_FALSE;
    if (m_handler) m_handler->OnFileDrop(&files);
    if (effect) *effect = DROPEFFECT_LINK;
    return HRESULT_S_OK;
}

void CImageHandler::AttachDropTargets(SWindow* root) {
    m_root = root;
    if (!root) return;
    for (int i = 0; i < 5; ++i) m_targets[i] = root->FindChildByName(kDropAreaNames[i]);

    SHostWnd* host = root->GetHost();
    auto* target = new CDropTarget(this);
    if (host)
        for (SWindow* control : m_targets)
            if (control) host->RegisterDragDrop(control, target);
    // The registrations hold their own references from here on.
    target->Release();
}

void CImageHandler::OnFileDrop(HDROP drop) {
    const unsigned count = DragQueryFileCount(drop);
    for (unsigned i = 0; i < count; ++i) {
        const std::string path = DragQueryFile(drop, i);
        if (path.empty()) continue;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            m_owner->AddFolder(path);
            m_owner->ShowListPage();
        } else if (S_ISREG(info.st_mode)) {
            // Only a name with an accepted extension reaches the list; everything else is
            // refused here, one message per file.
            const std::string key = FormatKeyOf(FileNameOf(path));
            if (key.empty() || LookupFormat(key) != 1) {
                GetPlatform()->MessageBox(nullptr, "请添加图片格式文件", "", MB_ICONINFORMATION);
                continue;
            }
            m_owner->AddImage(path);
        }
    }
}
