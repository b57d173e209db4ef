#pragma once
// One HTTP GET over libcurl's easy interface, the whole body collected in memory, with fixed
// time limits (8 s to connect, 10 s for the whole transfer) so that a call can never hang
// the program. No connection reuse, no cookies, no redirects followed, no retry.
#include <curl/curl.h>

#include <cstddef>
#include <string>

// Traces headers and data on standard output; off unless the http_debug setting turns it on.
extern bool g_httpDebug;
// CA bundle that HTTPS servers are verified against; empty: the system's certificate store.
extern std::string g_httpCaFile;

// A response string never grows past this many bytes: the service's replies are small JSON
// texts, and a broken or hostile server must not fill the memory.
constexpr size_t kMaxResponseBytes = 1024 * 1024;

// libcurl write callback: appends size * count bytes to the std::string `target` and returns
// count; a missing data pointer or target, or a chunk that would take the string past
// kMaxResponseBytes, returns (size_t)-1, which ends the transfer with CURLE_WRITE_ERROR.
size_t HttpWriteCallback(char* data, size_t size, size_t count, void* target);

// libcurl debug callback: one line "[HEADER_IN]", "[HEADER_OUT]", "[DATA_IN]" or "[DATA_OUT]"
// followed by exactly the given bytes on standard output; other kinds print nothing.
int HttpDebugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* user);

// Fetches `url` (complete, query included, used as it is) and appends the body to `response`
// whatever the HTTP status; certificate and host name of HTTPS servers are verified. Returns
// libcurl's result code (CURLE_OK on success; CURLE_FAILED_INIT when no handle could be
// made). On an error the bytes that had arrived stay in `response`.
CURLcode HttpGet(const std::string& url, std::string& response);
