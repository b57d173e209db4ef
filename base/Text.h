#pragma once
// Small rules on text shared by the layers.
#include <algorithm>
#include <string_view>

// True for a non-empty text of ASCII digits only.
inline bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
