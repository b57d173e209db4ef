#pragma once
// Control events and their subscription. A control raises an event on itself; the slots
// subscribed to it run first, and an event no slot handled goes on to the host window's
// _HandleEvent.
#include <memory>
#include <string>
#include <vector>

class SWindow;

inline constexpr int EVT_CMD = 10000;           // a named control was clicked
inline constexpr int EVT_SLIDER_POS = 17000;    // slider position changed
inline constexpr int EVT_CB_SELCHANGE = 19000;  // combobox selection changed

class EventArgs {
public:
    EventArgs(SWindow* sender, int id);
    virtual ~EventArgs() = default;
    int GetID() const { return m_id; }
    SWindow* Sender() const { return m_sender; }
    int idFrom = 0;        // sender's id
    std::string nameFrom;  // sender's name
    bool bubbleUp = true;  // continues to the host when no slot handled it
    int handled = 0;       // number of slots that reported handling it

private:
    SWindow* m_sender;
    int m_id;
};

class EventCmd : public EventArgs {
public:
    explicit EventCmd(SWindow* sender) : EventArgs(sender, EVT_CMD) {}
};

class EventCBSelChange : public EventArgs {
public:
    EventCBSelChange(SWindow* sender, int curSel)
        : EventArgs(sender, EVT_CB_SELCHANGE), nCurSel(curSel) {}
    int nCurSel;
};

class EventSliderPos : public EventArgs {
public:
    EventSliderPos(SWindow* sender, int pos) : EventArgs(sender, EVT_SLIDER_POS), nPos(pos) {}
    int nPos;
};

// A callable event handler that can tell whether it equals another one.
class ISlot {
public:
    virtual ~ISlot() = default;
    virtual bool Run(EventArgs* args) = 0;
    virtual bool Equals(const ISlot& other) const = 0;
    virtual std::unique_ptr<ISlot> Clone() const = 0;
};

// A member function bool T::fn(EventArgs*) of one object.
template <class T>
class MemberFunctionSlot : public ISlot {
public:
    using Fn = bool (T::*)(EventArgs*);
    MemberFunctionSlot(Fn fn, T* obj) : m_fn(fn), m_obj(obj) {}
    bool Run(EventArgs* args) override { return (m_obj->*m_fn)(args); }
    bool Equals(const ISlot& other) const override {
        auto* o = dynamic_cast<const MemberFunctionSlot*>(&other);
        return o && o->m_fn == m_fn && o->m_obj == m_obj;
    }
    std::unique_ptr<ISlot> Clone() const override {
        return std::make_unique<MemberFunctionSlot>(*this);
    }

private:
    Fn m_fn;
    T* m_obj;
};

template <class T>
MemberFunctionSlot<T> Subscriber(bool (T::*fn)(EventArgs*), T* obj) {
    return MemberFunctionSlot<T>(fn, obj);
}

// The slots of one window, per event id.
class SEventSet {
public:
    // Adds the slot unless an equal one is already subscribed to that event.
    bool subscribeEvent(int eventId, const ISlot& slot);
    bool unsubscribeEvent(int eventId, const ISlot& slot);
    // Runs the event's slots in subscription order; returns true when one handled it.
    bool FireEvent(EventArgs& args);
    size_t SlotCount(int eventId) const;

private:
    struct Entry {
        int eventId;
        std::unique_ptr<ISlot> slot;
    };
    std::vector<Entry> m_entries;
};
