// The update service's rules that need no network: settings, the request URL with its
// client values, text repair, and the HTTP client's callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "update/AppConfig.h"
#include "update/ClientIdentity.h"
#include "update/HttpGet.h"
#include "update/UpdateAnswer.h"
#include "update/UpdateRequest.h"
#include "update/UpdateState.h"

namespace fs = std::filesystem;

namespace {

bool IsLowerHex(const std::string& text, size_t length) {
    return text.size() == length && std::regex_match(text, std::regex("[0-9a-f]+"));
}

struct IniCase {
    const char* ini;
    const char* versionInfo;
};

TEST(AppConfigTest, VersionInfoFromTheAppSection) {
    // The result is pid, the version 320 and sid joined, with 320 and 001 standing in for a
    // missing pid and sid: pid 7 and sid abc give 7320abc, and a file with neither gives
    // 320320001. White space is dropped in keys and values, so "1 2" becomes 12, and the value
    // starts after the first '=', so sid=a=b keeps a=b.
    const IniCase cases[] = {
        {"[App]\npid = 7\nsid=abc\n", "7320abc"},
        {"", "320320001"},
        {"[App]\r\npid=7\r\nsid=abc\r\n", "7320abc"},  // CRLF lines
        {"[App]\npid=\nsid=x\n", "320320x"},           // empty value: the default
        {"[Other]\npid=7\n[App]\nsid=abc\n", "320320abc"},
        {"[App]\nsid=abc\n[Other]\npid=7\n", "320320abc"},  // the section ends at '['
        {"[App]\npidx=9\npid=8\n", "8320001"},              // the key must end at '='
        {"[App]\n  p i d =\t1 2 \nsid=a=b\n", "12320a=b"},  // white space dropped everywhere
        {"[ App ]\npid=5\n", "5320001"},
        {"[app]\npid=5\n", "320320001"},  // the section name is case-sensitive
    };
    for (const IniCase& c : cases)
        EXPECT_EQ(VersionInfoFromIni(c.ini, "320"), c.versionInfo) << c.ini;
}

TEST(AppConfigTest, EnvironmentOverridesTheFileAndEmptyMeansUnset) {
    const std::string ini = "[App]\nservice_url=https://file.example/\n";
    // The key service_url is looked up as VEXOPRESS_SERVICE_URL first, then in the file, and then
    // the default d is used. The variable is cleared at the start because it may be set where the
    // tests run.
    unsetenv("VEXOPRESS_SERVICE_URL");
    EXPECT_EQ(SettingValue(ini, "service_url", "d"), "https://file.example/");
    EXPECT_EQ(SettingValue("", "service_url", "d"), "d");
    setenv("VEXOPRESS_SERVICE_URL", "https://env.example/", 1);
    EXPECT_EQ(SettingValue(ini, "service_url", "d"), "https://env.example/");
    setenv("VEXOPRESS_SERVICE_URL", "", 1);
    EXPECT_EQ(SettingValue(ini, "service_url", "d"), "https://file.example/");
    unsetenv("VEXOPRESS_SERVICE_URL");
}

TEST(UpdateStateTest, SettingsFromTheEnvironment) {
    for (const char* name : {"VEXOPRESS_SERVICE_URL", "VEXOPRESS_CA_FILE", "VEXOPRESS_HTTP_DEBUG",
                             "VEXOPRESS_UPDATER", "VEXOPRESS_CONTACT"})
        unsetenv(name);
    InitUpdateState();
    EXPECT_FALSE(g_httpDebug);
    EXPECT_EQ(g_httpCaFile, "");  // the system's store
    EXPECT_EQ(g_versionNumber, "320");
    EXPECT_EQ(g_updateAvailable, 0);
    EXPECT_EQ(g_serviceBaseUrl.back(), '/');
    EXPECT_EQ(UpdaterPath().substr(UpdaterPath().rfind('/') + 1), "vexopress-updater");
    EXPECT_EQ(UpdaterArguments(), (std::vector<std::string>{"320", g_versionInfo}));

    setenv("VEXOPRESS_SERVICE_URL", "https://127.0.0.1:9/base", 1);
    setenv("VEXOPRESS_CA_FILE", "/tmp/ca.pem", 1);
    setenv("VEXOPRESS_HTTP_DEBUG", "1", 1);
    setenv("VEXOPRESS_UPDATER", "/opt/updater", 1);
    setenv("VEXOPRESS_CONTACT", "4242", 1);
    InitUpdateState();
    // The missing slash is added, because the request path Index/UserLogin/DoLoadInfo is appended
    // to the base as it stands.
    EXPECT_EQ(g_serviceBaseUrl, "https://127.0.0.1:9/base/");
    EXPECT_EQ(g_httpCaFile, "/tmp/ca.pem");
    EXPECT_TRUE(g_httpDebug);
    EXPECT_EQ(UpdaterPath(), "/opt/updater");
    EXPECT_EQ(g_contactNumber, "4242");
    setenv("VEXOPRESS_UPDATER", "other-updater", 1);
    InitUpdateState();
    EXPECT_NE(UpdaterPath().find("/other-updater"), std::string::npos);
    EXPECT_NE(UpdaterPath()[0], 'o');  // in the executable's folder

    for (const char* name : {"VEXOPRESS_SERVICE_URL", "VEXOPRESS_CA_FILE", "VEXOPRESS_HTTP_DEBUG",
                             "VEXOPRESS_UPDATER", "VEXOPRESS_CONTACT"})
        unsetenv(name);
    // The globals outlive this test, so they are set back from the cleaned environment for the
    // tests that follow.
    InitUpdateState();
}

TEST(UpdateRequestTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
    // Encoding works byte by byte: é is two bytes in UTF-8 and gives %C3%A9, and a lone 0xFF gives
    // %FF without being checked as text. A space becomes %20, not a plus sign.
    const std::pair<const char*, const char*> cases[] = {
        {"320320001", "320320001"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"x#y z", "x%23y%20z"},
        {"+/%?", "%2B%2F%25%3F"},
        {"é", "%C3%A9"},
        {"\xff", "%FF"},
        {"", ""},
    };
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(PercentEncode(plain), encoded) << plain;
}

TEST(UpdateRequestTest, PlainValuesGiveThePlainConcatenation) {
    // The values are install, m_id and nonce, in this order. None needs escaping, so the query
    // holds them as they are, and sign is the HMAC of everything between ? and &sign=.
    UpdateClientValues client{"0123abcd", "feed", "cafe"};
    std::string query = "install=0123abcd&m_id=feed&version_information=320320001&nonce_str=cafe";
    EXPECT_EQ(UnsignedUpdateQuery(client, "320320001"), query);
    EXPECT_EQ(BuildUpdateRequestUrl("https://s.example/", client, "320320001", "key"),
              "https://s.example/Index/UserLogin/DoLoadInfo?" + query +
                  "&sign=" + HmacSha256Hex("key", query));
    // Without a key nothing pretends to be a signature.
    EXPECT_EQ(BuildUpdateRequestUrl("https://s.example/", client, "320320001", ""),
              "https://s.example/Index/UserLogin/DoLoadInfo?" + query + "&sign=");
}

TEST(UpdateRequestTest, ValuesWithDelimitersStayOneValue) {
    UpdateClientValues client{"i", "m", "n"};
    // The version information holds the characters that could end or split a value. Escaped,
    // 7&sign=x#frag é 001 becomes 7%26sign%3Dx%23frag%20%C3%A9%20001, so no second sign parameter
    // appears and nothing is cut off as a fragment.
    std::string url =
        BuildUpdateRequestUrl("https://s.example/", client, "7&sign=x#frag é 001", "");
    EXPECT_EQ(url.find('#'), std::string::npos);
    EXPECT_EQ(url.find(' '), std::string::npos);
    std::string query = url.substr(url.find('?') + 1);
    // Still exactly five key=value pairs, in the service's order.
    std::regex pairs("install=[^&]*&m_id=[^&]*&version_information=([^&]*)&nonce_str=[^&]*&sign=");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(query, match, pairs)) << query;
    EXPECT_EQ(match[1], "7%26sign%3Dx%23frag%20%C3%A9%20001");
}

TEST(ClientIdentityTest, HmacSha256MatchesTheRfc4231Vector) {
    // The key is the first argument and the message the second; a swap would give another digest.
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(ClientIdentityTest, InstallValueIsKeptInTheDataFolderAndRepaired) {
    fs::path folder = fs::temp_directory_path() / ("vx-install-" + NewNonce());
    fs::create_directories(folder);
    std::string dataFolder = folder.string() + "/";
    std::string first = InstallValue(dataFolder);
    EXPECT_TRUE(IsLowerHex(first, 32)) << first;
    EXPECT_EQ(InstallValue(dataFolder), first);
    std::ifstream stored(dataFolder + "install-id");
    std::string line;
    std::getline(stored, line);
    EXPECT_EQ(line, first);

    // A file that does not hold a 32-digit value is replaced, and the new value is the one that
    // later calls return.
    std::ofstream(dataFolder + "install-id", std::ios::trunc) << "not a value\n";
    std::string repaired = InstallValue(dataFolder);
    EXPECT_TRUE(IsLowerHex(repaired, 32));
    EXPECT_EQ(InstallValue(dataFolder), repaired);
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left behind

    // A folder that cannot be written still gives a usable value for this run.
    std::string missing = dataFolder + "no/such/folder/";
    EXPECT_TRUE(IsLowerHex(InstallValue(missing), 32));
    EXPECT_FALSE(fs::exists(missing));
    // With an empty folder name the path would be just install-id, in the working directory, so
    // the value must be given without writing a file there.
    EXPECT_TRUE(IsLowerHex(InstallValue(""), 32));
    EXPECT_FALSE(fs::exists("install-id"));
    fs::remove_all(folder);
}

TEST(ClientIdentityTest, MachineValueHidesTheMachineId) {
    std::string id = "0123456789abcdef0123456789abcdef";
    std::string value = MachineValue(id, "install");
    EXPECT_TRUE(IsLowerHex(value, 64));
    EXPECT_EQ(value.find(id), std::string::npos);
    EXPECT_NE(value, HmacSha256Hex("", id));  // keyed by the id, not a plain hash of it
    // While there is a machine id, the install value has no influence. When the id is empty, the
    // install value takes its place as the key, so both sides of the last comparison are keyed
    // with "install".
    EXPECT_EQ(MachineValue(id, "other"), value);
    EXPECT_NE(MachineValue("fedcba9876543210fedcba9876543210", "install"), value);
    EXPECT_EQ(MachineValue("", "install"), MachineValue("install", "x"));
}

TEST(ClientIdentityTest, NoncesAreFreshHex) {
    std::string a = NewNonce(), b = NewNonce();
    EXPECT_TRUE(IsLowerHex(a, 32));
    EXPECT_NE(a, b);
}

TEST(UpdateAnswerTest, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(MakeValidUtf8("修复预览,ok"), "修复预览,ok");
    // The literals are split because a hex escape takes every hex digit after it, and \xffb would
    // be read as one.
    EXPECT_EQ(MakeValidUtf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(MakeValidUtf8("\xE4\xBF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // a cut-off sequence
    // The length 3 is given so that the string does not end at the NUL, which is valid UTF-8 but
    // is replaced as well.
    EXPECT_EQ(MakeValidUtf8(std::string("1\0"
                                        "2",
                                        3)),
              "1\xEF\xBF\xBD"
              "2");
    EXPECT_EQ(MakeValidUtf8(""), "");
}

TEST(HttpCallbackTest, WriteCallbackAppendsWithinTheBound) {
    std::string body = "ab";
    char data[] = "cdef";
    EXPECT_EQ(HttpWriteCallback(data, 1, 4, &body), 4u);
    EXPECT_EQ(body, "abcdef");
    // A return value other than the number of bytes offered makes libcurl abort the transfer, so
    // size_t(-1) is the refusal, also for a null pointer.
    EXPECT_EQ(HttpWriteCallback(nullptr, 1, 4, &body), size_t(-1));
    EXPECT_EQ(HttpWriteCallback(data, 1, 4, nullptr), size_t(-1));

    // The bound itself is allowed: 2 bytes fill the body to exactly kMaxResponseBytes, and 1 more
    // is refused without changing it.
    std::string full(kMaxResponseBytes - 2, 'x');
    EXPECT_EQ(HttpWriteCallback(data, 1, 2, &full), 2u);
    EXPECT_EQ(full.size(), kMaxResponseBytes);
    EXPECT_EQ(HttpWriteCallback(data, 1, 1, &full), size_t(-1));
    EXPECT_EQ(full.size(), kMaxResponseBytes);
}

TEST(HttpCallbackTest, DebugCallbackWritesOneTaggedLinePerKind) {
    // The bytes come with a length and no terminating NUL, so the callback must print by count:
    // HEADER_IN passes all 5, with a NUL inside the line.
    char data[] = {'G', 'E', 'T', '\0', 'x'};
    testing::internal::CaptureStdout();
    HttpDebugCallback(nullptr, CURLINFO_HEADER_OUT, data, 3, nullptr);
    HttpDebugCallback(nullptr, CURLINFO_HEADER_IN, data, 5, nullptr);
    HttpDebugCallback(nullptr, CURLINFO_DATA_IN, data, 1, nullptr);
    HttpDebugCallback(nullptr, CURLINFO_DATA_OUT, data, 2, nullptr);
    HttpDebugCallback(nullptr, CURLINFO_TEXT, data, 3, nullptr);
    // Neither CURLINFO_TEXT nor the TLS data may appear; the expected output has no line for them.
    HttpDebugCallback(nullptr, CURLINFO_SSL_DATA_IN, data, 3, nullptr);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    const char expected[] = "[HEADER_OUT]GET\n[HEADER_IN]GET\0x\n[DATA_IN]G\n[DATA_OUT]GE\n";
    EXPECT_EQ(out, std::string(expected, sizeof expected - 1));
}

}  // namespace
