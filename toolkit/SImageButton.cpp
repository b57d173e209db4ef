/*
 * Lets a class lookup for the base button match image buttons, ignoring case.
 */
#include "toolkit/SImageButton.h"

#include <strings.h>

bool SImageButton::IsClass(const char* className) const {
    return strcasecmp(className, SButton::GetClassNameStatic()) == 0 || SButton::IsClass(className);
}
