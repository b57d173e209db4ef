#include "intake/XmlNesting.h"

namespace {

// Index just past `end` searched from `from`; text.size() when it is missing.
size_t PastMarker(const std::string& text, size_t from, const char* end) {
    const size_t found = text.find(end, from);
    return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
}

// Index of the '>' that ends the tag starting at `from`, skipping quoted attribute values
// (which may hold '>'); text.size() when the tag never ends.
size_t TagEnd(const std::string& text, size_t from) {
    char quote = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return text.size();
}

}  // namespace

size_t XmlNestingDepth(const std::string& text, size_t limit) {
    size_t depth = 0;
    size_t deepest = 0;
    size_t i = text.find('<');
    while (i != std::string::npos && i < text.size()) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = PastMarker(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = PastMarker(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = PastMarker(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            // A declaration; an internal DTD subset's own declarations end before its ']'.
            const size_t subset = text.find('[', i);
            const size_t close = TagEnd(text, i);
            i = subset < close ? PastMarker(text, subset, "]>") : close + 1;
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0) --depth;
            i = TagEnd(text, i) + 1;
        } else {
            const size_t end = TagEnd(text, i);
            if (end < text.size() && text[end - 1] != '/') {
                ++depth;
                if (depth > deepest) deepest = depth;
                if (deepest > limit) return deepest;
            }
            i = end + 1;
        }
        if (i >= text.size()) break;
        i = text.find('<', i);
    }
    return deepest;
}
