// The request handler and the RPC framework, driven in process.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/vdweb_request_handler.h"
#include "e2e/multipart.h"
#include "facade/vdw_session.h"
#include "facade/vdw_vdcore.h"
#include "foundation/vdw_config.h"
#include "foundation/vdw_meter.h"
#include "foundation/wcm_mempool.h"
#include "foundation/wcm_status.h"
#include "ops/login/vdw_login_throttle.h"
#include "request/vdw_abstract_rpc.h"
#include "request/vdw_multipart_data.h"
#include "request/vdw_request.h"
#include "support/temp_dir.h"

using Env = std::multimap<std::string, std::string>;

namespace {

// Requests without credentials run here as the test's own account, as on a site that
// allows them; the login tests below say otherwise where they need to.
const bool kAnonymousAllowed = setenv("VDWEB_ALLOW_ANONYMOUS", "1", 1) == 0;

const std::string kB = "------------------------aAJYnbd98Xui1cX9oiQh";

std::string error_response(int code, const std::string& text, bool non_ok = false) {
    return "Content-Type: multipart/mixed; boundary=" + kB + "\r\n\r\n--" + kB +
           "\r\nContent-ID: Status\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nStatus: " + std::to_string(code) +
           "\r\nHasNonOkMsg: " + (non_ok ? "1" : "0") + "\r\n\r\n" + text + "\r\n--" + kB +
           "--\r\n";
}

std::string serve(const std::string& body, Env env) {
    VDWebRequestHandler handler;
    std::istringstream in(body);
    if (!env.count("CONTENT_LENGTH")) env.emplace("CONTENT_LENGTH", std::to_string(body.size()));
    handler.read_request(in, env);
    std::ostringstream out;
    handler.generate_response(out);
    return out.str();
}

std::string post(const std::string& body) {
    return serve(body, {{"REQUEST_METHOD", "POST"}});
}

// A request body that tells how much of it was read.
class WatchedBody : public std::streambuf {
public:
    explicit WatchedBody(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    size_t consumed() const { return static_cast<size_t>(gptr() - eback()); }

private:
    std::string text_;
};

// Serves `body` with `env`; `consumed` gets how many bytes of the body were read.
std::string serve_watched(const std::string& body, Env env, size_t* consumed) {
    WatchedBody watched(body);
    std::istream in(&watched);
    env.emplace("CONTENT_LENGTH", std::to_string(body.size()));
    VDWebRequestHandler handler;
    handler.read_request(in, env);
    std::ostringstream out;
    handler.generate_response(out);
    *consumed = watched.consumed();
    return out.str();
}

}  // namespace

TEST(RequestHandler, FirstReadInitialisesTheProcess) {
    VDWebRequestHandler::g_process_initialized = false;
    VDWebRequestHandler handler;
    std::istringstream in;
    handler.read_request(in, {{"REQUEST_METHOD", "GET"}});
    EXPECT_TRUE(VDWebRequestHandler::g_process_initialized);
}

TEST(RequestHandler, ErrorResponsesAreExact) {
    struct Case {
        const char* what;
        std::string body;
        Env env;
        int code;
        std::string text;
    } cases[] = {
        {"unknown method",
         "",
         {{"REQUEST_METHOD", "PUT"}},
         1001,
         "VDSRV4106: The CGI request method could not be determined.\n"},
        {"malformed body",
         "a&b=1",
         {{"REQUEST_METHOD", "POST"}},
         1001,
         "VDSRV4107: The CGI request was not in the correct format.\n"},
        {"unknown rpc",
         "rpc=VDW_Vdcore::no_such_rpc",
         {{"REQUEST_METHOD", "POST"}},
         100008,
         "VDSRV4076: Unrecognized RPC request: rpc=\"VDW_Vdcore::no_such_rpc\"\n"},
        {"case differs",
         "rpc=vdw_vdcore::SLEEP_RPC",
         {{"REQUEST_METHOD", "POST"}},
         100008,
         "VDSRV4076: Unrecognized RPC request: rpc=\"vdw_vdcore::SLEEP_RPC\"\n"},
        {"empty name",
         "rpc=",
         {{"REQUEST_METHOD", "POST"}},
         100008,
         "VDSRV4076: Unrecognized RPC request: rpc=\"<null>\"\n"},
        {"no name",
         "x=1",
         {{"REQUEST_METHOD", "POST"}},
         100008,
         "VDSRV4076: Unrecognized RPC request: rpc=\"<null>\"\n"},
        {"missing args",
         "rpc=VDW_Vdcore::sleep_rpc",
         {{"REQUEST_METHOD", "POST"}},
         1001,
         "VDSRV3003: Internal Error: missing RPC dispatch info for \"VDW_Vdcore::sleep_rpc\".\n"
         "VDSRV3005: Missing RPC args parameter.\n"},
        // The older dispatch checks the arguments of its names before anything else.
        {"older dispatch, missing args",
         "rpc=VDW_Vdcore::ws_sync_fetch_rpc",
         {{"REQUEST_METHOD", "POST"}},
         1001,
         "VDSRV4078: Internal Error: missing RPC dispatch info for "
         "\"VDW_Vdcore::ws_sync_fetch_rpc\".\nVDSRV4077: Missing RPC args parameter.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serve(c.body, c.env), error_response(c.code, c.text)) << c.what;
}

TEST(RequestHandler, ArgumentErrorsReachTheStatusPartAsCapturedMessages) {
    EXPECT_EQ(post("rpc=VDW_Vdcore::sleep_rpc&rpcargs=Wrong%3D1%0A"),
              error_response(1001,
                             "\n\nVDSRV1198: Malformed Request Args.  Expected arg "
                             "\"SleepTimeSeconds\".  Got arg \"Wrong\".\n",
                             true));
}

TEST(RequestHandler, ServesHandlerRpcs) {
    e2e::Response r = e2e::read_response(post("rpc=VDW_Vdcore::get_version_separator_rpc"));
    ASSERT_TRUE(r.complete) << r.error;
    ASSERT_EQ(r.named("Separator").size(), 1u);
    EXPECT_EQ(*r.named("Separator")[0]->header("Separator"), "@@");
    e2e::Response primes = e2e::read_response(
        post("rpc=VDW_Vdcore::compute_primes_rpc&rpcargs=primeCount%3D3%0AperiodInSeconds%3D0%0A"
             "bodySize%3D4%0A"));
    ASSERT_TRUE(primes.complete) << primes.error;
    const std::vector<const e2e::Part*> found = primes.named("PrimeFound");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(*found[2]->header("Ordinal"), "2");
    EXPECT_EQ(*found[2]->header("Prime"), "2");
    EXPECT_EQ(found[2]->content, "pppp");
    ASSERT_NE(primes.status(), nullptr);
    EXPECT_EQ(*primes.status()->header("Status"), "0");
}

// With metering on, the first request names the process's meter file after the user the
// process acts as.
TEST(RequestHandler, MeterFileNamesTheActingUser) {
    TempHome home;
    VDW_Meter::meteringOn = true;
    post("rpc=VDW_Vdcore::get_version_separator_rpc");
    VDW_Meter::meteringOn = false;
    const char* options = getenv(VDW_Meter::OPTIONS_VARIABLE);
    ASSERT_NE(options, nullptr);
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string expected =
        std::string("_meter_") + pw->pw_name + "_s0_" + std::to_string(getpid()) + ".ascii";
    EXPECT_NE(std::string(options).find(expected), std::string::npos) << options;
}

TEST(RequestHandler, PathInfoNamesSessionAndElement) {
    struct Case {
        const char* path_info;
        const char* session;
        const char* elem;
    } cases[] = {
        {"/abc/vob/dir/file", "abc", "/vob/dir/file"},
        {"/abc", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        WCM_MemPool pool;
        WCM_Status status;
        std::istringstream in;
        VDW_Request* req = read_request(
            0, nullptr, in, {{"REQUEST_METHOD", "GET"}, {"PATH_INFO", c.path_info}}, pool, status);
        if (c.session) {
            EXPECT_STREQ(req->session(), c.session);
            EXPECT_STREQ(req->elem(0), c.elem);
            EXPECT_STREQ(req->cmd(), "view");
        } else {
            EXPECT_EQ(req->session(), nullptr);
            EXPECT_EQ(req->num_elems(), 0);
        }
        delete req;
    }
}

// The message catalog path a request names is exported for the process; one too long for
// its buffer leaves the earlier value in place rather than a cut one.
TEST(RequestHandler, NlspathIsExportedWholeOrNotAtAll) {
    const std::string too_long(1100, 'n');
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {{"/usr/share/catalogs/%N", "/usr/share/catalogs/%N"},
                 {too_long.c_str(), "/usr/share/catalogs/%N"},
                 {"/other/%N", "/other/%N"}};
    for (const auto& c : cases) {
        WCM_MemPool pool;
        WCM_Status status;
        std::istringstream in;
        delete read_request(0, nullptr, in, {{"REQUEST_METHOD", "GET"}, {"NLSPATH", c.value}}, pool,
                            status);
        ASSERT_NE(getenv("NLSPATH"), nullptr);
        EXPECT_STREQ(getenv("NLSPATH"), c.expected);
    }
}

TEST(RequestHandler, ClientProtocolSetsViewAwareness) {
    struct Case {
        const char* header;
        bool snapshot, automatic;
    } cases[] = {{nullptr, false, false}, {"7", true, false}, {"8", true, true}};
    for (const auto& c : cases) {
        Env env = {{"REQUEST_METHOD", "POST"}};
        if (c.header) env.emplace("x-tarvex-client-protocol", c.header);
        serve("rpc=VDW_Vdcore::get_version_separator_rpc", env);
        EXPECT_EQ(VDW_Config::getInstance().is_client_snapshot_view_aware() != 0, c.snapshot);
        EXPECT_EQ(VDW_Config::getInstance().is_client_automatic_view_aware() != 0, c.automatic);
    }
}

TEST(RequestHandler, SessionCookieExportsOncePerProcess) {
    VDWebRequestHandler::g_base_integration_initialized = false;
    unsetenv("QLMX_SESSION_ID");
    Env env = {{"REQUEST_METHOD", "POST"}, {"SESSION_COOKIE_VALUE", "s1"}};
    serve("rpc=VDW_Vdcore::get_version_separator_rpc", env);
    ASSERT_NE(getenv("QLMX_SESSION_ID"), nullptr);
    EXPECT_STREQ(getenv("QLMX_SESSION_ID"), "s1");
    env.find("SESSION_COOKIE_VALUE")->second = "s2";
    serve("rpc=VDW_Vdcore::get_version_separator_rpc", env);
    EXPECT_STREQ(getenv("QLMX_SESSION_ID"), "s1");
}

TEST(RequestHandler, InteractionRequestsArePaddedToTheBufferSize) {
    // The padding size is read once per process, on the main thread before interaction
    // requests are enabled; a later change of the environment does not reach buffer_flush,
    // which may run on the keep-alive timer's thread.
    setenv("QLMX_CGI_BUFFER_SIZE", "64", 1);
    ASSERT_TRUE(buffer_flush_prepare());
    setenv("QLMX_CGI_BUFFER_SIZE", "8", 1);
    WCM_MemPool pool;
    WCM_Status status;
    std::ostringstream out;
    {
        VDW_RpcResponse::enable_interaction_requests(nullptr, nullptr, buffer_flush);
        VDW_RpcResponse r(pool, status, out, nullptr);
        r.send_interaction_request("MsgProtocol=P\nMsgVersion=1\n");
    }
    VDW_RpcResponse::enable_interaction_requests(nullptr, nullptr, nullptr);
    std::string s = out.str();
    size_t first = s.find("Content-ID: InteractionRequest");
    ASSERT_NE(first, std::string::npos);
    size_t second = s.find("Content-ID: InteractionRequest", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(s.find("MsgProtocol=PROTOCOL_KEEPALIVE\nMsgVersion=1.0\nDUMMY=" +
                     std::string(63, 'x') + "\n"),
              std::string::npos);
    unsetenv("QLMX_CGI_BUFFER_SIZE");
}

// A request's user: a missing login is challenged (unless the site allows anonymous
// requests), and credentials that are not Basic "user:password" or whose password is wrong
// are refused before any RPC runs.
TEST(RequestHandler, LoginIsRequiredAndChecked) {
    ASSERT_TRUE(kAnonymousAllowed);
    TempHome home;  // failed logins are counted in the site's temporary directory
    const std::string body = "rpc=VDW_Vdcore::get_version_separator_rpc";
    const std::string refused =
        error_response(100001, "VDSRV1084: Unable to login: username or password is incorrect\n");
    struct Case {
        const char* what;
        const char* authorization;  // null: no header
        std::string response;       // its start
    } cases[] = {
        {"no credentials", nullptr,
         "Status: 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"vdweb\""},
        {"another scheme", "Bearer abc", refused},
        {"not Base64", "Basic !!!", refused},
        {"no colon", "Basic cm9vdA==", refused},        // "root"
        {"empty user", "Basic OnNlY3JldA==", refused},  // ":secret"
        {"not UTF-8", "Basic cm9vdDr/", refused},       // "root:\xff"
        {"too long", nullptr, refused},
        {"wrong password", "Basic cm9vdDpub3QtdGhlLXBhc3N3b3Jk", refused},  // root:not-the-password
    };
    const std::string too_long = "Basic " + std::string(2000, 'A');
    setenv("VDWEB_ALLOW_ANONYMOUS", "0", 1);
    for (const Case& c : cases) {
        Env env = {{"REQUEST_METHOD", "POST"}};
        if (c.authorization) env.emplace("HTTP_AUTHORIZATION", c.authorization);
        if (std::string(c.what) == "too long") env.emplace("HTTP_AUTHORIZATION", too_long);
        std::string got = serve(body, env);
        EXPECT_EQ(got.substr(0, c.response.size()), c.response) << c.what << "\n" << got;
    }
    setenv("VDWEB_ALLOW_ANONYMOUS", "1", 1);
    EXPECT_EQ(VDW_Config::getInstance().get_password(), "");  // forgotten after each request
}

// Requests are judged by their headers: one sent by a page of another origin, one without
// credentials and one whose credentials fail are answered without reading a byte of the body.
TEST(RequestHandler, RefusedRequestsReadNoBody) {
    TempHome home;
    const std::string body =
        "rpc=VDW_Vdcore::get_version_separator_rpc&pad=" + std::string(5000, 'p');
    const std::string bad_login =
        error_response(100001, "VDSRV1084: Unable to login: username or password is incorrect\n");
    struct Case {
        const char* what;
        const char* anonymous;
        Env headers;
        std::string response;  // its start
    } cases[] = {
        {"no credentials", "0", {}, "Status: 401 Unauthorized\r\nWWW-Authenticate: Basic"},
        {"not Basic credentials", "0", {{"HTTP_AUTHORIZATION", "Basic !!!"}}, bad_login},
        {"wrong password",
         "0",
         {{"HTTP_AUTHORIZATION", "Basic cm9vdDpub3QtdGhlLXBhc3N3b3Jk"}},  // root:not-the-password
         bad_login},
        {"another origin, anonymous site",
         "1",
         {{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "127.0.0.1:8080"}},
         "Status: 403 Forbidden\r\n" +
             error_response(1063,
                            "VDSRV4124: The request was refused: a page of another origin "
                            "(\"http://evil.example\") may not send requests to this server.\n")},
    };
    for (const Case& c : cases) {
        setenv("VDWEB_ALLOW_ANONYMOUS", c.anonymous, 1);
        Env env = c.headers;
        env.emplace("REQUEST_METHOD", "POST");
        size_t consumed = 0;
        std::string got = serve_watched(body, env, &consumed);
        EXPECT_EQ(got.substr(0, c.response.size()), c.response) << c.what << "\n" << got;
        EXPECT_EQ(consumed, 0u) << c.what;
    }
    setenv("VDWEB_ALLOW_ANONYMOUS", "1", 1);
    // The same page's own requests are served, body and all.
    size_t consumed = 0;
    std::string got = serve_watched(body,
                                    {{"REQUEST_METHOD", "POST"},
                                     {"HTTP_ORIGIN", "http://127.0.0.1:8080"},
                                     {"HTTP_HOST", "127.0.0.1:8080"},
                                     {"HTTP_SEC_FETCH_SITE", "same-origin"}},
                                    &consumed);
    EXPECT_NE(got.find("Separator: @@\r\n"), std::string::npos) << got;
    EXPECT_EQ(consumed, body.size());
}

// A user and address that failed too often are refused before any password check, with
// the time to wait as an HTTP status and header and as the status part.
TEST(RequestHandler, ThrottledLoginIsRefusedAtOnce) {
    TempHome home;
    const char* const kAddress = "192.0.2.7";
    // Ten failures, each as soon as it was allowed, the last one now: root is blocked for
    // 16 s.
    static int64_t clock;
    clock = static_cast<int64_t>(time(nullptr)) - (1 + 2 + 4 + 8);
    const std::string dir = std::string(fileutl_get_tmpdir()) + "/login-throttle";
    for (int i = 0; i < 10; ++i) {
        VDW_LoginThrottle t(dir, "root", kAddress, [] { return clock; });
        clock += t.admit_known();
        ASSERT_EQ(t.admit("guess " + std::to_string(i)), 0);
        t.failed();
    }
    const int wait = VDW_LoginThrottle("root", kAddress).admit_known();
    ASSERT_GT(wait, 1);
    setenv("VDWEB_ALLOW_ANONYMOUS", "0", 1);
    size_t consumed = 0;
    std::string got = serve_watched("rpc=VDW_Vdcore::get_version_separator_rpc",
                                    {{"REQUEST_METHOD", "POST"},
                                     {"REMOTE_ADDR", kAddress},
                                     {"HTTP_AUTHORIZATION", "Basic cm9vdDpub3QtdGhlLXBhc3N3b3Jk"}},
                                    &consumed);
    setenv("VDWEB_ALLOW_ANONYMOUS", "1", 1);
    // The answer is immediate, so it names the wait just read or one second less.
    bool matched = false;
    for (int n : {wait, wait - 1}) {
        const std::string expected =
            "Status: 429 Too Many Requests\r\nRetry-After: " + std::to_string(n) + "\r\n" +
            error_response(100001,
                           "VDSRV4126: Unable to login: too many failed logins; try "
                           "again in " +
                               std::to_string(n) + " s.\n");
        matched |= got == expected;
    }
    EXPECT_TRUE(matched) << got;
    EXPECT_EQ(consumed, 0u);
}
