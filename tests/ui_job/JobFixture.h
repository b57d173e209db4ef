#pragma once
// Helpers shared by the job tests: adding files through the add button, driving the
// settings controls, reading the progress dialog, inspecting written JPEGs, and a hook that
// runs test code on the window thread whenever the views are told the list changed.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/AppFixture.h"

struct ILvDataSetObserver;

struct JpegInfo {
    bool readable = false;
    std::string format;  // "JPEG"
    size_t width = 0, height = 0;
    size_t quality = 0;  // ImageMagick's estimate from the quantisation tables
};

class JobFixture : public AppFixture {
protected:
    // Also points $XDG_CONFIG_HOME at an empty folder, so the default output folder depends
    // only on what a test puts there.
    void SetUp() override;
    void TearDown() override;

    // Adds files through "btn_addFile" (the file dialog answers with `paths`). No loop runs:
    // the first probe is started, the others wait in the queue.
    void AddFiles(const std::vector<std::string>& paths);
    // Queues an answer to the next prompt dialog: records its texts (name -> text), saves a
    // snapshot when `snapshot` is not empty, then clicks `button` in it (an empty name: the
    // desktop asks the dialog to close, as a keyboard shortcut would).
    void AnswerPrompt(const std::string& button, std::map<std::string, std::string>* texts,
                      const std::string& snapshot = "");
    // Moves "sb_quarlity" to `value` with a click on its rail (it shows once files are in the
    // list).
    void MoveSlider(int value);
    // Opens "com_format" and chooses row `index` in its list.
    void ChooseFormat(int index);
    // Runs `onChanged` on the window thread each time the views are told the list changed:
    // when an item is added and when an item's probe results arrive (from a probe worker or
    // from the batch, inside the handler of that message, while the sender waits).
    void WatchViews(std::function<void()> onChanged);

    // Progress dialog.
    std::string CounterText() const;
    std::string StatusText() const;
    bool CounterShown() const;
    bool CancelShown() const;
    bool ProgressShown() const;
    bool MaskCovers() const;  // "bkgnd_hm" covers the main window
    // The batch has ended: its dialog is gone and the queue has nothing running.
    bool WaitBatchEnd(int timeoutMs = 30000);
    // The batch is the queue's running event (the probes running when it was queued ended).
    bool BatchRuns() const;

    // Files.
    static JpegInfo ReadJpeg(const std::string& path);
    static std::string ReadBytes(const std::string& path);
    static bool Exists(const std::string& path);
    // File names in a folder, sorted.
    static std::vector<std::string> FilesIn(const std::string& folder);

    std::function<void()> m_onViewsChanged;

private:
    ILvDataSetObserver* m_observer = nullptr;
};
