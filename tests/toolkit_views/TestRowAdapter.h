/*
 * getView fills a row or tile panel from its template and stores the position as user data on the
 * panel and on its remove button. It also hooks both clicks to this object. The handlers read the
 * position back from the sender, so a test can compare bound, rowClicks and removeClicks with what
 * it did.
 */
#pragma once
// A list adapter like the program's: a table of row texts, a row-click and a delete-click
// handler subscribed during every binding, and a record of which positions were bound.
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "toolkit/ILvAdapter.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SWindow.h"

class TestRowAdapter : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {
public:
    explicit TestRowAdapter(int rows) { SetRowCount(rows); }

    // Rebuilds the texts only: a count of 3 gives "row 0" to "row 2", while bound and both click
    // records are kept.
    void SetRowCount(int rows) {
        texts.clear();
        for (int i = 0; i < rows; ++i) texts.push_back("row " + std::to_string(i));
    }
    int getCount() override { return int(texts.size()); }
    void getView(int position, SWindow* item, const pugi::xml_node& itemTemplate) override {
        InitItemFromTemplate(item, itemTemplate);
        bound.push_back(position);
        item->SetUserData(uintptr_t(position));
        if (SWindow* label = item->FindChildByName("label"))
            label->SetWindowText(texts[size_t(position)]);
        if (SWindow* remove = item->FindChildByName("btn_remove")) {
            // OnRemoveClicked reads the sender's own data, so the button needs the position as
            // well as the panel.
            remove->SetUserData(uintptr_t(position));
            remove->subscribeEvent(EVT_CMD, Subscriber(&TestRowAdapter::OnRemoveClicked, this));
        }
        item->subscribeEvent(EVT_CMD, Subscriber(&TestRowAdapter::OnRowClicked, this));
    }
    bool OnRowClicked(EventArgs* args) {
        rowClicks.push_back(int(args->Sender()->GetUserData()));
        return true;
    }
    bool OnRemoveClicked(EventArgs* args) {
        removeClicks.push_back(int(args->Sender()->GetUserData()));
        return true;
    }

    std::vector<std::string> texts;
    std::vector<int> bound;
    std::vector<int> rowClicks;
    std::vector<int> removeClicks;

protected:
    // Reference counted: owners call Release instead of delete, so instances belong on the heap.
    ~TestRowAdapter() override = default;
};
