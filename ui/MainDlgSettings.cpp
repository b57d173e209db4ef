// Output settings: folder mode and folder, automatic renaming, format and quality.
#include "engine/OutputRules.h"
#include "platform/IPlatform.h"
#include "platform/PicturesFolder.h"
#include "toolkit/SCheckBox.h"
#include "toolkit/SRadioBox.h"
#include "toolkit/SSliderBar.h"
#include "ui/CMainDlg.h"

namespace {
constexpr const char* kChooseFolderTitle = "请选择输出目录";
}  // namespace

void CMainDlg::SetOutputFolder(const std::string& folder) {
    m_outputFolder = folder;
    // The edit only displays the folder: TakeBatchSnapshot hands the batch m_outputFolder, never
    // this text.
    if (SWindow* edit = FindChildByName("edit_outpath")) edit->SetWindowText(folder);
}

void CMainDlg::EnableFolderControls(bool enable) {
    for (const char* name : {"edit_outpath", "btn_selectFolder"})
        if (SWindow* control = FindChildByName(name))
            control->SetAttribute("enable", enable ? "1" : "0");
}

void CMainDlg::OnOriginalFolder() {
    auto* radio = FindChildByName2<SRadioBox>("original_folder");
    if (!radio || !radio->IsChecked()) return;
    // The folder text stays: choosing "custom" again starts from the default anyway.
    EnableFolderControls(false);
}

void CMainDlg::OnCustomFolder() {
    EnableFolderControls(true);
    SetOutputFolder(UserPicturesFolder());
}

void CMainDlg::OnSelectFolder() {
    if (auto* radio = FindChildByName2<SRadioBox>("custom_folder")) radio->SetCheck(true);
    // The default replaces the previous folder before the chooser opens, so cancelling leaves the
    // default in force, not the earlier choice. It is also the chooser's initial value of chosen.
    SetOutputFolder(UserPicturesFolder());
    std::string chosen = m_outputFolder;
    if (GetPlatform()->BrowseForFolder(GetNative(), kChooseFolderTitle, chosen) && !chosen.empty())
        SetOutputFolder(chosen);
}

void CMainDlg::OnAutoRename() {
    auto* box = FindChildByName2<SCheckBox>("auto_rename");
    const bool checked = box && box->IsChecked();
    // A missing box counts as unchecked. Each name is derived afresh from fileName, whereas
    // OnFormatChanged works on from the current outputName.
    for (ImageItem& item : m_items) item.outputName = OutputNameAutoRename(item.fileName, checked);
}

bool CMainDlg::OnFormatChanged(EventArgs* args) {
    const int index = static_cast<EventCBSelChange*>(args)->nCurSel;
    // An index outside kOutputFormats, such as -1, leaves the format and all output names as they
    // were. The sign is tested first because -1 cast to size_t would be a huge number.
    if (index < 0 || size_t(index) >= kOutputFormats.size()) return true;
    m_outputFormat = kOutputFormats[size_t(index)].name;
    for (ImageItem& item : m_items)
        item.outputName = OutputNameWithFormat(item.outputName, m_outputFormat);
    return true;
}

bool CMainDlg::OnQualityChanged(EventArgs* args) {
    const int value = static_cast<EventSliderPos*>(args)->nPos;
    // The label itself carries the setting: at 80 it reads "80", and StartCompression later passes
    // that text to ComputeQuality. Without the label, ComputeQuality gets an empty string.
    if (SWindow* label = FindChildByName("text_quarlity"))
        label->SetWindowText(std::to_string(value));
    return true;
}
