#pragma once
// Drops of files and folders on the empty home page. One CDropTarget serves the five drop
// areas; it hands every drop to the CImageHandler, which adds folders and accepted files.
#include <string>
#include <vector>

#include "toolkit/SDropTarget.h"

class SWindow;
enum class AddOutcome;

// The main window as the drop handler sees it.
class IFileDropHandlerTarget {
public:
    virtual ~IFileDropHandlerTarget() = default;
    virtual AddOutcome AddImage(const std::string& path) = 0;
    virtual void AddFolder(const std::string& folder) = 0;
    virtual void ShowListPage() = 0;  // page 1 of "tab_main"
};

struct IFileDropHandler {
    virtual ~IFileDropHandler() = default;
    virtual void OnFileDrop(HDROP drop) = 0;
};

class CDropTarget : public SUnknownImpl<IDropTarget> {
public:
    explicit CDropTarget(IFileDropHandler* handler) : m_handler(handler) {}
    int DragEnter(IDataObject* data, CPoint pt, unsigned* effect) override;
    int DragOver(CPoint pt, unsigned* effect) override;
    int DragLeave() override;
    int Drop(IDataObject* data, CPoint pt, unsigned* effect) override;

private:
    IFileDropHandler* m_handler;
};

class CImageHandler : public IFileDropHandler {
public:
    explicit CImageHandler(IFileDropHandlerTarget* owner) : m_owner(owner) {}
    // Registers one drop target for the five drop areas under `root`.
    void AttachDropTargets(SWindow* root);
    void OnFileDrop(HDROP drop) override;
    // Adds `paths` exactly as a drop of them: in order, folders scanned, accepted files added,
    // every other file refused with a message of its own. Also serves paths given on the
    // command line or handed over by a later start.
    void AddDroppedPaths(const std::vector<std::string>& paths);

private:
    SWindow* m_root = nullptr;
    SWindow* m_targets[5] = {};
    IFileDropHandlerTarget* m_owner;
};
