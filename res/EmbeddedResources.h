// The program's resources, compiled into the executable at build time (library vx_res).
// Addressed as TYPE:NAME: type is the resource folder in capitals (LAYOUT, UIDEF, VALUES,
// SMENU, PNG, GIF, ICON), name the file name without extension, in its own case. Lookups
// are meant to ignore case; that is the resource provider's job, not this table's.
#pragma once

#include <cstddef>

struct EmbeddedResource {
    const char* type;
    const char* name;
    const unsigned char* data;  // followed by one 0 byte not counted in size
    size_t size;
};

// All embedded resources; *count receives their number.
const EmbeddedResource* VxEmbeddedResources(size_t* count);
