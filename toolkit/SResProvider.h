#pragma once
// Resource providers: where the toolkit finds "TYPE:NAME" data. The program's provider reads
// the resources embedded into the executable at build time.
#include <cstddef>
#include <string>
#include <vector>

#include "base/ObjRef.h"

struct IResProvider : IObjRef {
    // Copies the resource's bytes; false when there is none. Type and name ignore case.
    virtual bool GetRawBuffer(const std::string& type, const std::string& name,
                              std::vector<unsigned char>& out) = 0;
    virtual bool HasResource(const std::string& type, const std::string& name) = 0;
};

struct SEmbeddedResourceEntry {
    const char* type;
    const char* name;
    const unsigned char* data;
    size_t size;
};

// A provider over a table of embedded resources.
IResProvider* CreateEmbeddedResProvider(const SEmbeddedResourceEntry* entries, size_t count);

// Splits "TYPE:NAME" (the type may be missing: "NAME"); returns false for an empty name.
bool SplitResourceAddress(const std::string& address, std::string& type, std::string& name);
