/*
 * Builds the request URL from the client's values. The signature is computed over the query after
 * encoding, exactly as it is sent, so changing the order, names or encoding of the parameters
 * changes the signature as well.
 */
#include "update/UpdateRequest.h"

#include "update/ClientIdentity.h"

std::string PercentEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Taking bytes as unsigned keeps c >> 4 within 0 to 15, a valid index into kHex. The byte 0xC3
    // becomes "%C3".
    for (unsigned char c : value) {
        // Explicit ranges are used because isalnum depends on the locale.
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

std::string UnsignedUpdateQuery(const UpdateClientValues& client, const std::string& versionInfo) {
    return "install=" + PercentEncode(client.install) + "&m_id=" + PercentEncode(client.machineId) +
           "&version_information=" + PercentEncode(versionInfo) +
           "&nonce_str=" + PercentEncode(client.nonce);
}

std::string SignUpdateQuery(const std::string& query, const std::string& key) {
    if (key.empty()) return {};
    return HmacSha256Hex(key, query);
}

std::string BuildUpdateRequestUrl(const std::string& baseUrl, const UpdateClientValues& client,
                                  const std::string& versionInfo, const std::string& signKey) {
    // Built once, so the signed text and the sent text are the same.
    std::string query = UnsignedUpdateQuery(client, versionInfo);
    return baseUrl + "Index/UserLogin/DoLoadInfo?" + query +
           "&sign=" + PercentEncode(SignUpdateQuery(query, signKey));
}
