/*
 * Fetches one URL into a string through a libcurl handle that lives only for the call. libcurl
 * hands each piece of the body to the write callback, which enforces the size bound, and when
 * tracing is on it hands headers and data to the debug callback. The two globals are read without
 * a lock, so they must be set before a transfer starts on another thread.
 */
#include "update/HttpGet.h"

#include <algorithm>
#include <cstdio>
#include <memory>

bool g_httpDebug = false;
std::string g_httpCaFile;

size_t HttpWriteCallback(char* data, size_t size, size_t count, void* target) {
    auto* response = static_cast<std::string*>(target);
    if (!data || !response) return size_t(-1);
    size_t bytes = size * count;
    // Comparing with the room left avoids overflow in a sum, and std::min keeps the subtraction
    // from wrapping below zero. With 1048000 bytes held, 576 remain: a chunk of 576 is taken, one
    // of 577 is refused whole.
    if (bytes > kMaxResponseBytes - std::min(response->size(), kMaxResponseBytes))
        return size_t(-1);
    response->append(data, bytes);
    // libcurl passes a size of 1, so count equals the bytes taken; any other result would end the
    // transfer.
    return count;
}

int HttpDebugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* user) {
    const char* tag = nullptr;
    switch (type) {
        case CURLINFO_HEADER_IN:
            tag = "[HEADER_IN]";
            break;
        case CURLINFO_HEADER_OUT:
            tag = "[HEADER_OUT]";
            break;
        case CURLINFO_DATA_IN:
            tag = "[DATA_IN]";
            break;
        case CURLINFO_DATA_OUT:
            tag = "[DATA_OUT]";
            break;
        default:
            return 0;
    }
    std::fputs(tag, stdout);
    // The data is not null-terminated, so it is written by length.
    std::fwrite(data, 1, size, stdout);
    std::fputc('\n', stdout);
    return 0;
}

CURLcode HttpGet(const std::string& url, std::string& response) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return CURLE_FAILED_INIT;
    CURL* handle = curl.get();
    if (g_httpDebug) {
        // libcurl calls the debug function only while verbose mode is on.
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &HttpDebugCallback);
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpWriteCallback);
    // The callback casts this pointer back to std::string*, so it must point to exactly that type.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    // Time-outs without signals: the call is safe on any thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 8L);
    // The total includes connecting: a connection that takes 7 s leaves 3 s for the rest.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
    // These are libcurl's defaults; set here so that no build of the library can weaken them.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_httpCaFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, g_httpCaFile.c_str());
    return curl_easy_perform(handle);
}
