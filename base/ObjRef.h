#pragma once
// Intrusive reference counting for the toolkit's shared objects (skins, bitmaps, adapters,
// drop targets, resource providers, render objects). A new object holds one reference.
#include <atomic>
#include <utility>

struct IObjRef {
    virtual long AddRef() = 0;
    virtual long Release() = 0;

protected:
    virtual ~IObjRef() = default;
};

// Implements IObjRef for any interface T; the object deletes itself at zero.
template <class T>
class TObjRefImpl : public T {
public:
    template <class... Args>
    explicit TObjRefImpl(Args&&... args) : T(std::forward<Args>(args)...) {}
    long AddRef() override { return ++m_refCount; }
    long Release() override {
        long left = --m_refCount;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~TObjRefImpl() override = default;

private:
    std::atomic<long> m_refCount{1};
};

// Owning smart pointer for IObjRef objects: Adopt() takes over an existing reference,
// Share() adds one.
template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() = default;
    static SAutoRefPtr Adopt(T* p) {
        SAutoRefPtr r;
        r.m_p = p;
        return r;
    }
    static SAutoRefPtr Share(T* p) {
        if (p) p->AddRef();
        return Adopt(p);
    }
    SAutoRefPtr(const SAutoRefPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    SAutoRefPtr& operator=(SAutoRefPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~SAutoRefPtr() {
        if (m_p) m_p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};
