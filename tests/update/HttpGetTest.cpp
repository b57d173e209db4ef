// HttpGet against a local HTTPS stand-in: answers, an unreachable port, a stalled reply, a
// redirect, an untrusted certificate and an endless body.
#include <chrono>

#include "tests/update/StandInTest.h"
#include "update/HttpGet.h"

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock keeps the time limits right even if the system time is changed during a test.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class HttpGetTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        g_httpCaFile = StandIn().CaFile();
        g_httpDebug = false;
    }
    // Left set, the path would carry over into later tests of the same program.
    void TearDown() override { g_httpCaFile.clear(); }
};

// CURLE_OK means that the transfer finished, not that the server had the page, so callers must
// judge the body themselves. Text already in the string stays in front of it.
TEST_F(HttpGetTest, AnswerIsAppendedWhateverTheStatus) {
    StandIn().SetReply("hello", "{\"errno\":\"1000\"}");
    std::string response = "kept:";
    EXPECT_EQ(HttpGet(StandIn().Url("/reply/hello/x?a=b"), response), CURLE_OK);
    EXPECT_EQ(response, "kept:{\"errno\":\"1000\"}");

    std::string notFound;
    EXPECT_EQ(HttpGet(StandIn().Url("/reply/none/"), notFound), CURLE_OK);
    EXPECT_EQ(notFound, "no such reply");
}

TEST_F(HttpGetTest, UnreachablePortFailsAtOnceWithAnEmptyBody) {
    // This object must live through the request: it keeps the port taken, so that no other program
    // can start listening there.
    RefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    std::string response;
    auto start = Clock::now();
    CURLcode code = HttpGet("https://127.0.0.1:" + std::to_string(refusing.Port()) + "/", response);
    EXPECT_EQ(code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(response, "");
    EXPECT_LT(SecondsSince(start), 5.0);  // refused, not waited out
}

TEST_F(HttpGetTest, StalledReplyEndsAfterTheTotalLimitWithWhatArrived) {
    std::string response;
    auto start = Clock::now();
    EXPECT_EQ(HttpGet(StandIn().Url("/slow/"), response), CURLE_OPERATION_TIMEDOUT);
    double seconds = SecondsSince(start);
    // Bytes received before the limit stay in the string, so a failed call can still leave a
    // partial body.
    EXPECT_EQ(response, "partial");
    // Just under the 10 s limit, which shows that the call waited it out and did not fail early.
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 25.0);  // 10 s, with room for a busy machine
}

TEST_F(HttpGetTest, RedirectIsNotFollowed) {
    size_t before = StandIn().Requests().size();
    std::string response;
    EXPECT_EQ(HttpGet(StandIn().Url("/redirect/a?b=1"), response), CURLE_OK);
    EXPECT_EQ(response, "redirect body");
    std::vector<std::string> requests = StandIn().Requests();
    // Exactly one new log line shows that the redirect's target was not requested. The count is
    // relative because the log may already hold earlier requests.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), "/redirect/a?b=1");
}

TEST_F(HttpGetTest, UntrustedCertificateFailsWithAnEmptyBody) {
    StandIn().SetReply("secret", "must not arrive");
    size_t before = StandIn().Requests().size();
    std::string response;
    std::string url =
        "https://127.0.0.1:" + std::to_string(StandIn().UntrustedPort()) + "/reply/secret/";
    EXPECT_EQ(HttpGet(url, response), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(response, "");
    // The certificate is checked during the TLS handshake, before the HTTP request goes out, so
    // the log does not grow.
    EXPECT_EQ(StandIn().Requests().size(), before);  // nothing was sent
}

TEST_F(HttpGetTest, WithoutTheCaSettingTheSystemStoreDecidesAndRefusesTheTestCa) {
    // Undoes SetUp's setting, which shows that the other tests succeed through that file and not
    // through the system's certificates.
    g_httpCaFile.clear();
    StandIn().SetReply("hello", "x");
    std::string response;
    EXPECT_EQ(HttpGet(StandIn().Url("/reply/hello/"), response), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(response, "");
}

TEST_F(HttpGetTest, HostNameIsVerified) {
    // A certificate from the trusted CA, but for another host name.
    StandIn().SetReply("hello", "x");
    std::string response;
    std::string url =
        "https://127.0.0.1:" + std::to_string(StandIn().WrongNamePort()) + "/reply/hello/";
    // curl reports a wrong host name with the same code as an unknown CA.
    EXPECT_EQ(HttpGet(url, response), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(response, "");
}

TEST_F(HttpGetTest, EndlessBodyStopsAtTheBound) {
    std::string response;
    // curl gives this code when the receiving callback refuses data, so it is HttpGet that ends
    // the transfer.
    EXPECT_EQ(HttpGet(StandIn().Url("/huge/"), response), CURLE_WRITE_ERROR);
    EXPECT_LE(response.size(), kMaxResponseBytes);
    // The body may stop short of the bound, but by less than 64 KiB.
    EXPECT_GT(response.size(), kMaxResponseBytes - 64 * 1024);
    EXPECT_EQ(response.find_first_not_of('x'), std::string::npos);
}

TEST_F(HttpGetTest, DebugTraceOnlyWhenSwitchedOn) {
    StandIn().SetReply("hello", "traced");
    std::string quiet, traced;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HttpGet(StandIn().Url("/reply/hello/"), quiet), CURLE_OK);
    // Pushes buffered output into the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    g_httpDebug = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HttpGet(StandIn().Url("/reply/hello/"), traced), CURLE_OK);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // TearDown does not reset this flag, so it is switched off before the checks.
    g_httpDebug = false;
    EXPECT_NE(out.find("[HEADER_OUT]GET /reply/hello/ HTTP/1.1"), std::string::npos) << out;
    EXPECT_NE(out.find("[HEADER_IN]HTTP/1.0 200"), std::string::npos) << out;
    // The trace adds the line end itself; the body is only "traced", as the last check shows.
    EXPECT_NE(out.find("[DATA_IN]traced\n"), std::string::npos) << out;
    EXPECT_EQ(traced, "traced");
}

}  // namespace
