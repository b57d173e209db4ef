// CheckForUpdate end to end against the HTTPS stand-in: a table of answers and what each
// changes, the request it sends, the bound on the reply, and the switch that turns it off.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/AppFolders.h"
#include "tests/update/StandInTest.h"
#include "update/ClientIdentity.h"
#include "update/HttpGet.h"
#include "update/UpdateState.h"

namespace fs = std::filesystem;

namespace {

// Set as VEXOPRESS_CONTACT, so a test that still finds it in g_contactNumber knows that the answer
// did not replace the number.
constexpr char kConfiguredContact[] = "555";

// Gives each test a data folder of its own and the settings that InitUpdateState carries into the
// globals.
class UpdateCheckTest : public StandInTest {
protected:
    void SetUp() override {
        // Comes first because StandIn() below dereferences the object that the base class creates
        // here.
        StandInTest::SetUp();
        m_data = TempFolder();
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        // Called once XDG_DATA_HOME points at the fresh folder, so that g_appDataFolder, and the
        // install-id in it, belong to this test.
        InitAppFolders();
        setenv("VEXOPRESS_CA_FILE", StandIn().CaFile().c_str(), 1);
        setenv("VEXOPRESS_CONTACT", kConfiguredContact, 1);
        setenv("VEXOPRESS_UPDATE_CHECK", "1", 1);
        setenv("VEXOPRESS_SIGN_KEY", "test-key", 1);
    }
    void TearDown() override {
        for (const char* name : {"VEXOPRESS_CA_FILE", "VEXOPRESS_CONTACT", "VEXOPRESS_UPDATE_CHECK",
                                 "VEXOPRESS_SIGN_KEY", "VEXOPRESS_SERVICE_URL"})
            unsetenv(name);
        std::error_code ec;
        fs::remove_all(m_data, ec);
    }
    // Serves `body` as the answer and runs the check against it.
    void CheckWithAnswer(const std::string& name, const std::string& body) {
        StandIn().SetReply(name, body);
        setenv("VEXOPRESS_SERVICE_URL", StandIn().Url("/reply/" + name + "/").c_str(), 1);
        // Reads the environment again and goes back to "no update", so the URL has to be set
        // before this call and nothing of the previous answer remains.
        InitUpdateState();
        CheckForUpdate();
    }

    std::string m_data;
};

struct AnswerCase {
    const char* name;
    const char* body;
    int32_t updateAvailable;
    const char* releaseNotes;
    const char* contactNumber;
};

// An answer counts only with errno 1000, as text or as a number; errno-1001 loses its notes and
// contact number too. OlVersion is compared as text with 320: 33 is newer because its second
// character 3 is above 2, while 1000 is older because 1 is below 3. Commas in UpdateMemo become
// two spaces and a newline. The contact number is what follows the last colon before the first
// semicolon of LoadUrl, so a:b:77;c:9 gives 77; without a colon in that part the configured 555
// stays. Bytes that are not UTF-8 become U+FFFD.
const AnswerCase kAnswers[] = {
    {"newer", R"({"errno":"1000","res":{"OlVersion":"321"}})", 1, "", "555"},
    {"newer-by-text", R"({"errno":"1000","res":{"OlVersion":"33"}})", 1, "", "555"},
    {"same", R"({"errno":"1000","res":{"OlVersion":"320"}})", 0, "", "555"},
    {"older-by-text", R"({"errno":"1000","res":{"OlVersion":"1000"}})", 0, "", "555"},
    {"empty-version", R"({"errno":"1000","res":{"OlVersion":""}})", 0, "", "555"},
    {"version-as-number", R"({"errno":"1000","res":{"OlVersion":321}})", 1, "", "555"},
    {"version-as-object", R"({"errno":"1000","res":{"OlVersion":{"v":"321"}}})", 0, "", "555"},
    {"errno-1001", R"({"errno":"1001","errmsg":"no","res":{"OlVersion":"321","UpdateMemo":"a",
       "LoadUrl":"qq:1"}})",
     0, "", "555"},
    {"errno-number", R"({"errno":1000,"res":{"OlVersion":"321"}})", 1, "", "555"},
    {"errno-true", R"({"errno":true,"res":{"OlVersion":"321"}})", 0, "", "555"},
    {"errno-missing", R"({"res":{"OlVersion":"321"}})", 0, "", "555"},
    {"not-json", "<html><body>502 Bad Gateway</body></html>", 0, "", "555"},
    {"empty-body", "", 0, "", "555"},
    {"root-array", R"([{"errno":"1000"}])", 0, "", "555"},
    {"res-a-string", R"({"errno":"1000","res":"321"})", 0, "", "555"},
    {"res-missing", R"({"errno":"1000"})", 0, "", "555"},
    {"memo", R"({"errno":"1000","res":{"OlVersion":"320","UpdateMemo":"a,b,c"}})", 0, "a  \nb  \nc",
     "555"},
    {"memo-bad-utf8", "{\"errno\":\"1000\",\"res\":{\"UpdateMemo\":\"x\xff,y\"}}", 0,
     "x\xEF\xBF\xBD  \ny", "555"},
    {"memo-not-text", R"({"errno":"1000","res":{"UpdateMemo":["a","b"]}})", 0, "", "555"},
    {"load-url", R"({"errno":"1000","res":{"LoadUrl":"qq:12345;other:1"}})", 0, "", "12345"},
    {"load-url-last-colon", R"({"errno":"1000","res":{"LoadUrl":"a:b:77;c:9"}})", 0, "", "77"},
    {"load-url-no-colon", R"({"errno":"1000","res":{"LoadUrl":"qq12345;other:1"}})", 0, "", "555"},
    {"load-url-bad-utf8", "{\"errno\":\"1000\",\"res\":{\"LoadUrl\":\"qq:12\xfe\"}}", 0, "",
     "12\xEF\xBF\xBD"},
    {"everything",
     R"({"errno":"1000","errmsg":"ok","res":{"OlVersion":"321","UpdateMemo":"修复,优化",
       "LoadUrl":"qq:800123;wx:1"},"extra":1})",
     1, "修复  \n优化", "800123"},
};

TEST_F(UpdateCheckTest, AnswersAndWhatTheyChange) {
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.name);
        CheckWithAnswer(c.name, c.body);
        EXPECT_EQ(g_updateAvailable, c.updateAvailable);
        EXPECT_EQ(g_releaseNotes, c.releaseNotes);
        EXPECT_EQ(g_contactNumber, c.contactNumber);
    }
}

TEST_F(UpdateCheckTest, RequestPathAndQuery) {
    CheckWithAnswer("request", R"({"errno":"1000"})");
    CheckWithAnswer("request", R"({"errno":"1000"})");
    std::vector<std::string> requests = StandIn().Requests();
    ASSERT_GE(requests.size(), 2u);
    // Captures install, m_id, nonce_str and sign as groups 1 to 4. The version information
    // 320320001 is 320, 320 and 001 joined, the result when the settings name neither pid nor sid.
    std::regex shape(
        "/reply/request/Index/UserLogin/DoLoadInfo\\?install=([0-9a-f]{32})&m_id=([0-9a-f]{64})"
        "&version_information=320320001&nonce_str=([0-9a-f]{32})&sign=([0-9a-f]{64})");
    std::smatch first, second;
    const std::string& a = requests[requests.size() - 2];
    const std::string& b = requests.back();
    ASSERT_TRUE(std::regex_match(a, first, shape)) << a;
    ASSERT_TRUE(std::regex_match(b, second, shape)) << b;

    std::ifstream stored(g_appDataFolder + "install-id");
    std::string install;
    stored >> install;
    EXPECT_EQ(first[1], install);
    EXPECT_EQ(second[1], install);   // stable per installation
    EXPECT_EQ(first[2], second[2]);  // stable per machine
    EXPECT_NE(first[3], second[3]);  // fresh per request
    EXPECT_EQ(first[2], MachineValue(ReadMachineId(), install));
    // The signature covers the text between the question mark and &sign=, exactly as it was sent,
    // keyed with the test-key from SetUp.
    std::string query = a.substr(a.find('?') + 1);
    query = query.substr(0, query.find("&sign="));
    EXPECT_EQ(first[4], HmacSha256Hex("test-key", query));
}

TEST_F(UpdateCheckTest, ReplyOverTheBoundCountsAsNoUpdate) {
    std::string answer = R"({"errno":"1000","res":{"OlVersion":"321","LoadUrl":"qq:1"}})";
    // Padding after the object still parses; only the bound tells the two apart.
    CheckWithAnswer("padded-small", answer + std::string(1000, ' '));
    EXPECT_EQ(g_updateAvailable, 1);
    // The body passes kMaxResponseBytes by more than 1000 bytes, so neither the version nor the
    // contact number is taken, although the JSON at its start is complete.
    CheckWithAnswer("padded-huge", answer + std::string(kMaxResponseBytes + 1000, ' '));
    EXPECT_EQ(g_updateAvailable, 0);
    EXPECT_EQ(g_contactNumber, kConfiguredContact);
}

TEST_F(UpdateCheckTest, FailedTransfersChangeNothing) {
    RefusingPort refusing;
    const std::string urls[] = {
        "https://127.0.0.1:" + std::to_string(refusing.Port()) + "/",
        "https://127.0.0.1:" + std::to_string(StandIn().UntrustedPort()) + "/reply/newer/",
        StandIn().Url("/redirect/"),
    };
    // The replies offer 321, so a client that accepted the unknown CA would show an available
    // update instead of passing unnoticed.
    StandIn().SetReply("newer", R"({"errno":"1000","res":{"OlVersion":"321"}})");
    StandIn().SetReply("redirected", R"({"errno":"1000","res":{"OlVersion":"321"}})");
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        setenv("VEXOPRESS_SERVICE_URL", url.c_str(), 1);
        InitUpdateState();
        CheckForUpdate();
        EXPECT_EQ(g_updateAvailable, 0);
        EXPECT_EQ(g_contactNumber, kConfiguredContact);
    }
}

TEST_F(UpdateCheckTest, TheCaSettingIsWhatMakesTheTestServiceTrusted) {
    // SetUp has set the variable; it is removed before CheckWithAnswer, whose InitUpdateState
    // reads it. Without it the system's store decides, and that does not hold the CA made for this
    // run.
    unsetenv("VEXOPRESS_CA_FILE");
    CheckWithAnswer("newer", R"({"errno":"1000","res":{"OlVersion":"321"}})");
    EXPECT_EQ(g_updateAvailable, 0);
    EXPECT_EQ(g_httpCaFile, "");
}

TEST_F(UpdateCheckTest, SwitchedOffItAsksNothing) {
    setenv("VEXOPRESS_UPDATE_CHECK", "0", 1);
    size_t before = StandIn().Requests().size();
    CheckWithAnswer("newer", R"({"errno":"1000","res":{"OlVersion":"321"}})");
    UpdateCheckThread thread;
    thread.Start();
    thread.Wait();
    EXPECT_EQ(g_updateAvailable, 0);
    EXPECT_EQ(StandIn().Requests().size(), before);
}

TEST_F(UpdateCheckTest, OnItsOwnThreadTheValuesAreThereAfterWait) {
    StandIn().SetReply("threaded", R"({"errno":"1000","res":{"OlVersion":"321",
        "UpdateMemo":"n1,n2","LoadUrl":"qq:99"}})");
    setenv("VEXOPRESS_SERVICE_URL", StandIn().Url("/late/1/threaded/").c_str(), 1);
    InitUpdateState();
    UpdateCheckThread thread;
    thread.Start();
    thread.Wait();
    EXPECT_EQ(g_updateAvailable, 1);
    EXPECT_EQ(g_releaseNotes, "n1  \nn2");
    EXPECT_EQ(g_contactNumber, "99");
}

}  // namespace
