#pragma once
// Common part of the toolkit's skins: the reference count and the `name` attribute.
#include <atomic>
#include <string>

#include "toolkit/ISkinObj.h"

class SSkinObjBase : public ISkinObj {
public:
    SSkinObjBase() = default;
    SSkinObjBase(const SSkinObjBase&) = delete;
    SSkinObjBase& operator=(const SSkinObjBase&) = delete;

    long AddRef() override { return ++m_refCount; }
    long Release() override;
    const std::string& GetName() const override { return m_name; }
    // Handles `name`; derived skins handle their own attributes first.
    bool SetAttribute(const std::string& name, const std::string& value) override;

protected:
    ~SSkinObjBase() override = default;

private:
    std::atomic<long> m_refCount{1};
    std::string m_name;
};

// Parses "0"/"1" (and "true"/"false") attribute values.
bool ParseSkinBool(const std::string& value);
