#pragma once
// The update request: its URL and the four values the service requires of each client.
#include <string>

// RFC 3986 percent-encoding of a query value: unreserved characters (A-Z a-z 0-9 - . _ ~)
// stay as they are, every other byte becomes %XX (upper-case hex).
std::string PercentEncode(const std::string& value);

// The values of one request besides the version information.
struct UpdateClientValues {
    std::string install;    // stable per installation
    std::string machineId;  // application-specific hash of the machine id
    std::string nonce;      // fresh random text per request
};

// "install=..&m_id=..&version_information=..&nonce_str=.." with every value percent-encoded:
// the text the signature covers.
std::string UnsignedUpdateQuery(const UpdateClientValues& client, const std::string& versionInfo);

// HMAC-SHA-256 of `query` keyed with `key`, as lower-case hex; "" without a key (the service
// then refuses the request, which reads as "no update").
std::string SignUpdateQuery(const std::string& query, const std::string& key);

// baseUrl + "Index/UserLogin/DoLoadInfo?" + the unsigned query + "&sign=" + its signature.
std::string BuildUpdateRequestUrl(const std::string& baseUrl, const UpdateClientValues& client,
                                  const std::string& versionInfo, const std::string& signKey);
