/*
 * Looks up embedded resources in a table by type and name, and splits the address strings that
 * name them. The provider holds just a pointer to the table and its count, so the table must
 * outlive it.
 */
#include "toolkit/SResProvider.h"

#include <strings.h>

namespace {

class SEmbeddedResProvider : public TObjRefImpl<IResProvider> {
public:
    SEmbeddedResProvider(const SEmbeddedResourceEntry* entries, size_t count)
        : m_entries(entries), m_count(count) {}

    bool GetRawBuffer(const std::string& type, const std::string& name,
                      std::vector<unsigned char>& out) override {
        const SEmbeddedResourceEntry* e = Find(type, name);
        if (!e) return false;
        out.assign(e->data, e->data + e->size);
        return true;
    }
    bool HasResource(const std::string& type, const std::string& name) override {
        return Find(type, name) != nullptr;
    }

private:
    const SEmbeddedResourceEntry* Find(const std::string& type, const std::string& name) const {
        // A linear scan where the first match wins, so a later entry whose type and name differ
        // only in case is not found.
        for (size_t i = 0; i < m_count; ++i)
            if (strcasecmp(m_entries[i].type, type.c_str()) == 0 &&
                strcasecmp(m_entries[i].name, name.c_str()) == 0)
                return &m_entries[i];
        return nullptr;
    }
    const SEmbeddedResourceEntry* m_entries;
    size_t m_count;
};

}  // namespace

IResProvider* CreateEmbeddedResProvider(const SEmbeddedResourceEntry* entries, size_t count) {
    return new SEmbeddedResProvider(entries, count);
}

bool SplitResourceAddress(const std::string& address, std::string& type, std::string& name) {
    // The first colon splits: "A:B:C" gives type "A" and name "B:C", while "A:" sets the type but
    // returns false.
    size_t colon = address.find(':');
    if (colon == std::string::npos) {
        type.clear();
        name = address;
    } else {
        type = address.substr(0, colon);
        name = address.substr(colon + 1);
    }
    return !name.empty();
}
