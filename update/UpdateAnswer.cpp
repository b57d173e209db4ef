/*
 * Turns the service's reply into changes to an UpdateFindings. The body is parsed, gated on its
 * status member, and then three members are read independently, each changing its own field only
 * when it holds something usable. Lookups on absent members or wrong types yield null or empty
 * text, so the steps need no separate checks of the reply's shape.
 */
#include "update/UpdateAnswer.h"

#include <glib.h>
#include <json/json.h>

#include <memory>

namespace {

// The text of object[key]: a string as it is, a number as its decimal text, anything else
// (and a missing member, or a container that is no object) as "".
std::string MemberText(const Json::Value& object, const char* key) {
    // jsoncpp's find raises an error on values such as arrays or strings, so the type is tested
    // first.
    if (!object.isObject()) return {};
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (!member) return {};
    switch (member->type()) {
        case Json::stringValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return member->asString();
        default:
            return {};
    }
}

const Json::Value& Member(const Json::Value& object, const char* key) {
    // The function returns a reference, so an absent member needs a null value that outlives the
    // call. A member that is found lives inside the parsed tree and is valid only as long as that
    // tree.
    static const Json::Value kNull;
    if (!object.isObject()) return kNull;
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    return member ? *member : kNull;
}

}  // namespace

void ApplyUpdateAnswer(const std::string& body, const std::string& versionNumber,
                       UpdateFindings& findings) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return;
    } catch (const Json::Exception&) {
        return;  // jsoncpp throws on some malformed input (e.g. nesting past its limit)
    }
    // The number 1000 and the string "1000" both pass, because MemberText turns both into the same
    // text.
    if (MemberText(root, "errno") != "1000") return;
    const Json::Value& result = Member(root, "res");

    // A missing version reads as "", which sorts before any non-empty text and so never sets the
    // flag.
    if (VersionIsNewer(MemberText(result, "OlVersion"), versionNumber))
        findings.updateAvailable = 1;

    std::string memo = MemberText(result, "UpdateMemo");
    if (!memo.empty()) findings.releaseNotes = ReleaseNotesForDisplay(MakeValidUtf8(memo));

    if (auto contact = ContactNumberFromLoadUrl(MakeValidUtf8(MemberText(result, "LoadUrl"))))
        findings.contactNumber = *contact;
}

bool VersionIsNewer(const std::string& published, const std::string& current) {
    // std::string compares through char_traits<char>, which orders bytes as unsigned char.
    return published.compare(current) > 0;
}

std::string MakeValidUtf8(const std::string& text) {
    // GLib allocates the repaired copy; the pointer frees it after the return value has been
    // built.
    std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(text.data(), gssize(text.size())), g_free);
    return valid.get();
}

std::string ReleaseNotesForDisplay(const std::string& memo) {
    std::string notes;
    for (char c : memo) {
        // Commas are replaced wherever they stand: "a,b" becomes "a", two spaces, a line break and
        // "b".
        if (c == ',')
            notes += "  \n";
        else
            notes += c;
    }
    return notes;
}

std::optional<std::string> ContactNumberFromLoadUrl(const std::string& loadUrl) {
    // Without a ';' find gives npos and the whole text is the first pair. "tel:123;fax:9" gives
    // "tel:123" and then "123".
    std::string firstPair = loadUrl.substr(0, loadUrl.find(';'));
    size_t colon = firstPair.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    // A pair that ends in ':' gives an empty string, which differs from nullopt: the caller then
    // stores the empty number.
    return firstPair.substr(colon + 1);
}
