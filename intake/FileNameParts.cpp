/*
 * Takes paths and file names apart, and builds new names, purely as text without touching the file
 * system.
 */
#include "intake/FileNameParts.h"

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtensionOf(const std::string& fileName) {
    // Only the last dot counts: "a.tar.gz" gives "gz" and ".png" gives "png", while "name." gives
    // an empty string, just as a name without a dot does.
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::string FormatKeyOf(const std::string& fileName) {
    std::string key = ExtensionOf(fileName);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string WithOutputSuffix(const std::string& name) {
    std::string result;
    // Each dot grows the name by 10 bytes, so the 16 spare bytes cover a name with one dot.
    result.reserve(name.size() + 16);
    for (char c : name) {
        if (c == '.')
            result += "_vexopress.";
        else
            result += c;
    }
    return result;
}

std::string WithExtension(const std::string& name, const std::string& extension) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot + 1) + extension;
}
