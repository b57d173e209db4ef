/*
 * Takes files and folders dropped on the home page and passes them to the owner. AttachDropTargets
 * must run first; it registers one shared CDropTarget on the named controls. A drop then goes from
 * CDropTarget::Drop to OnFileDrop, which copies the paths out, and on to AddDroppedPaths, which
 * classifies them and acts on each verdict.
 */
#include "ui/CImageHandler.h"

#include <utility>
#include <vector>

#include "intake/IntakeSort.h"
#include "platform/FolderScan.h"
#include "platform/IPlatform.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SWindow.h"

namespace {

// The drop areas of the home page, outermost first, then the add picture.
constexpr const char* kDropAreaNames[5] = {"imgcanvas_target1", "imgcanvas_target2",
                                           "imgcanvas_target3", "imgcanvas_target4",
                                           "btn_addFile1"};

}  // namespace

// Shows the link effect for whatever is dragged in; whether it holds files is checked only in
// Drop.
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
    // Lives on the stack for this call only, so a handler has to copy the paths before it returns,
    // as OnFileDrop does.
    SDropFiles files;
    if (!data || !data->GetFileList(CF_HDROP, files.paths)) return HRESULT_S_FALSE;
    if (m_handler) m_handler->OnFileDrop(&files);
    if (effect) *effect = DROPEFFECT_LINK;
    return HRESULT_S_OK;
}

void CImageHandler::AttachDropTargets(SWindow* root) {
    m_root = root;
    if (!root) return;
    // A control that is not found leaves a null entry, which the registration below passes over.
    for (int i = 0; i < 5; ++i) m_targets[i] = root->FindChildByName(kDropAreaNames[i]);

    SHostWnd* host = root->GetHost();
    // The target keeps a plain pointer to this handler, so the handler has to outlive the
    // registrations.
    auto* target = new CDropTarget(this);
    if (host)
        for (SWindow* control : m_targets)
            if (control) host->RegisterDragDrop(control, target);
    // The registrations hold their own references from here on.
    target->Release();
}

void CImageHandler::OnFileDrop(HDROP drop) {
    std::vector<std::string> paths;
    const unsigned count = DragQueryFileCount(drop);
    for (unsigned i = 0; i < count; ++i) paths.push_back(DragQueryFile(drop, i));
    AddDroppedPaths(paths);
}

void CImageHandler::AddDroppedPaths(const std::vector<std::string>& dropped) {
    std::vector<IntakePath> paths;
    // An empty path counts as missing without asking KindOfPath.
    for (const std::string& path : dropped)
        paths.push_back({path, path.empty() ? PathKind::Missing : KindOfPath(path)});
    // Each path in drop order: folders are scanned, accepted files added, other files refused
    // one message each; paths that are gone and special files are passed over.
    for (const IntakeDecision& decision : SortIntakePaths(paths)) {
        switch (decision.verdict) {
            case IntakeVerdict::Folder:
                m_owner->AddFolder(decision.path);
                // Only a folder switches to the list page from here; the image case leaves the
                // page alone.
                m_owner->ShowListPage();
                break;
            case IntakeVerdict::Image:
                m_owner->AddImage(decision.path);
                break;
            case IntakeVerdict::Refused:
                GetPlatform()->MessageBox(nullptr, "请添加图片格式文件", "", MB_ICONINFORMATION);
                break;
            case IntakeVerdict::Skipped:
                break;
        }
    }
}
