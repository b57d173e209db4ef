/*
 * Deletes a skin when its last reference goes and stores its name.
 */
#include "toolkit/SSkinObjBase.h"

long SSkinObjBase::Release() {
    long left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool SSkinObjBase::SetAttribute(const std::string& name, const std::string& value) {
    if (name != "name") return false;
    m_name = value;
    return true;
}

bool ParseSkinBool(const std::string& value) {
    // Any other text counts as true, even "no".
    return !value.empty() && value != "0" && value != "false";
}
