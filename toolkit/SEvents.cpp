/*
 * Stores a window's event handlers in subscription order and runs those that match an event's id.
 * A handler that reports success does not stop the rest; it only raises the handled count, which
 * gives FireEvent its result.
 */
#include "toolkit/SEvents.h"

#include <algorithm>

#include "toolkit/SWindow.h"

EventArgs::EventArgs(SWindow* sender, int id) : m_sender(sender), m_id(id) {
    if (sender) {
        idFrom = sender->GetID();
        nameFrom = sender->GetName();
    }
}

bool SEventSet::subscribeEvent(int eventId, const ISlot& slot) {
    for (const Entry& e : m_entries)
        if (e.eventId == eventId && e.slot->Equals(slot)) return false;
    // The set keeps its own clone, so the caller may pass a temporary. A member function slot
    // still points at its object, which must outlive the subscription.
    m_entries.push_back({eventId, slot.Clone()});
    return true;
}

bool SEventSet::unsubscribeEvent(int eventId, const ISlot& slot) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.eventId == eventId && e.slot->Equals(slot);
    });
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}

bool SEventSet::FireEvent(EventArgs& args) {
    // A slot may subscribe further slots (re-binding a list item), so walk by index over
    // the slots that existed when the event started.
    const size_t count = m_entries.size();
    // The second bound covers slots that unsubscribe during the walk and shrink the list.
    for (size_t i = 0; i < count && i < m_entries.size(); ++i) {
        if (m_entries[i].eventId != args.GetID()) continue;
        if (m_entries[i].slot->Run(&args)) ++args.handled;
    }
    return args.handled > 0;
}

size_t SEventSet::SlotCount(int eventId) const {
    return std::count_if(m_entries.begin(), m_entries.end(),
                         [&](const Entry& e) { return e.eventId == eventId; });
}
