#pragma once
// Adapters feed list and tile views: the number of items and the binding of one position to
// a recycled item window. Views register themselves as data-set observers and re-bind their
// visible item windows when the adapter reports a change.
#include <algorithm>
#include <vector>

#include "base/ObjRef.h"

class SWindow;
namespace pugi {
class xml_node;
}

// What a view hears from its adapter.
struct ILvDataSetObserver : IObjRef {
    // The data changed: read the count again and re-bind the visible items.
    virtual void onChanged() = 0;
    // The data is gone for good (the view drops its item windows).
    virtual void onInvalidated() = 0;
    // Only item `position` changed (the count did not): re-bind it if it is visible.
    virtual void onItemChanged(int /*position*/) { onChanged(); }
};

struct ILvAdapter : IObjRef {
    // Observers are kept (with a reference each) until unregistered; one entry per observer.
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    // Calls onChanged of every registered observer, in registration order.
    virtual void notifyDataSetChanged() = 0;
    virtual void notifyDataSetInvalidated() = 0;
    // Calls onItemChanged(position) of every registered observer, in registration order.
    virtual void notifyItemChanged(int position) = 0;
    // Number of items.
    virtual int getCount() = 0;
    // Binds `position` to `itemWindow`. A new item window has no children: the adapter
    // builds them from `itemTemplate` (InitItemFromTemplate); a recycled one keeps them.
    virtual void getView(int position, SWindow* itemWindow, const pugi::xml_node& itemTemplate) = 0;
};

// The observer list of an adapter; program adapters derive from
// TObjRefImpl<LvAdatperImpl<ILvAdapter>> and override getCount, getView and the destructor.
template <class BaseInterface>
class LvAdatperImpl : public BaseInterface {
public:
    void registerDataSetObserver(ILvDataSetObserver* observer) override {
        if (!observer || Find(observer) != m_observers.end()) return;
        m_observers.push_back(SAutoRefPtr<ILvDataSetObserver>::Share(observer));
    }
    void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
        auto it = Find(observer);
        if (it != m_observers.end()) m_observers.erase(it);
    }
    void notifyDataSetChanged() override {
        // A copy: an observer may unregister (a view being destroyed) while we notify.
        std::vector<SAutoRefPtr<ILvDataSetObserver>> observers = m_observers;
        for (auto& o : observers) o->onChanged();
    }
    void notifyDataSetInvalidated() override {
        std::vector<SAutoRefPtr<ILvDataSetObserver>> observers = m_observers;
        for (auto& o : observers) o->onInvalidated();
    }
    void notifyItemChanged(int position) override {
        std::vector<SAutoRefPtr<ILvDataSetObserver>> observers = m_observers;
        for (auto& o : observers) o->onItemChanged(position);
    }
    int getCount() override { return 0; }
    void getView(int, SWindow*, const pugi::xml_node&) override {}

    size_t GetObserverCount() const { return m_observers.size(); }

protected:
    ~LvAdatperImpl() override = default;

private:
    auto Find(ILvDataSetObserver* observer) {
        return std::find_if(m_observers.begin(), m_observers.end(),
                            [&](const auto& o) { return o.get() == observer; });
    }

    std::vector<SAutoRefPtr<ILvDataSetObserver>> m_observers;
};
