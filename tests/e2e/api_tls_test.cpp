// The game's web service client and the real pendrix-api over https://, with a certificate
// authority, certificates and keys the test makes with openssl: a certificate of that
// authority for the address is trusted through --ca-file; a self-signed one, one for another
// name, or one without --ca-file is refused with a clear message; plain http:// to a host that
// is not this machine is pointed out once in the log.

#include <gtest/gtest.h>

#include <cstdlib>

#include "api_program.h"
#include "platform/engine.h"
#include "test_certificates.h"
#include "webservice/services.h"

namespace pendrix::e2e {
namespace {

struct Listener : Component {
    std::vector<std::string> names;
    void OnUsername(const std::string& name) { names.push_back(name); }
};

struct Player {
    Player(const std::string& profile, std::vector<std::string> args)
        : runtime(Options(profile, std::move(args))), scope(runtime) {
        GameObject& object = runtime.CreateObject("GameEngine");
        services = &object.AddComponent<Services>();
        listener = &object.AddComponent<Listener>();
        services->GetUsernameResult += GetUsernameHandler(listener, &Listener::OnUsername);
    }
    static RuntimeOptions Options(const std::string& profile, std::vector<std::string> args) {
        RuntimeOptions o;
        o.profileDir = profile;
        o.logToStderr = false;
        o.args = std::move(args);
        return o;
    }
    int Lines(const std::string& text) {
        int n = 0;
        for (const std::string& line : runtime.log().lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    Runtime runtime;
    Runtime::Scope scope;
    Services* services = nullptr;
    Listener* listener = nullptr;
};

class ApiTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/pendrix-tls-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        made_ = MakeTestCertificates(dir_);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
    void SetUp() override { ASSERT_TRUE(made_) << "openssl could not make the certificates"; }

    static std::unique_ptr<ApiProgram> Serve(const std::string& cert, const std::string& key) {
        return std::make_unique<ApiProgram>(std::vector<std::string>{
            "--tls-cert", dir_ + "/" + cert, "--tls-key", dir_ + "/" + key});
    }
    static std::string Https(const ApiProgram& api) {
        return "https://127.0.0.1:" + std::to_string(api.port()) + "/Pendrix/api";
    }

    static inline std::string dir_;
    static inline bool made_ = false;
};

TEST_F(ApiTls, ACertificateOfTheTrustedAuthorityServesEveryCall) {
    auto api = Serve("server.pem", "server.key");
    ASSERT_EQ(api->error(), "");
    Player ann(api->dir() + "/ann", {"--api", Https(*api), "--ca-file", dir_ + "/ca.pem"});
    ann.runtime.prefs().SetString("Username", "Ann");
    ann.services->SetUsername();
    ann.services->GetUsername();
    EXPECT_EQ(ann.listener->names, std::vector<std::string>{"Ann"});
    EXPECT_EQ(ann.Lines("clear text"), 0);
    // The port speaks TLS only: plain HTTP to it gets no reply.
    Player plain(api->dir() + "/plain",
                 {"--api", "http://127.0.0.1:" + std::to_string(api->port()) + "/Pendrix/api"});
    plain.services->GetUsername();
    EXPECT_TRUE(plain.listener->names.empty());
}

TEST_F(ApiTls, CertificatesThatCannotBeTrustedAreRefusedWithAClearMessage) {
    struct Case {
        const char* what;
        const char* cert;
        const char* key;
        bool caFile;
    } cases[] = {
        {"self-signed", "self.pem", "self.key", true},
        {"for another name", "other.pem", "server.key", true},
        {"of an authority the system does not know", "server.pem", "server.key", false},
    };
    for (const auto& c : cases) {
        auto api = Serve(c.cert, c.key);
        ASSERT_EQ(api->error(), "") << c.what;
        std::vector<std::string> args = {"--api", Https(*api)};
        if (c.caFile) args.insert(args.end(), {"--ca-file", dir_ + "/ca.pem"});
        Player ann(api->dir() + "/ann", args);
        ann.services->GetUsername();
        EXPECT_TRUE(ann.listener->names.empty()) << c.what;
        EXPECT_EQ(ann.Lines("certificate not trusted"), 1) << c.what;
    }
}

TEST_F(ApiTls, ClearTextToAnotherHostIsPointedOutOnce) {
    Player ann(dir_ + "/clear", {"--api", "http://pendrix-nowhere.invalid/Pendrix/api"});
    ann.services->GetUsername();
    ann.services->GetLeaderboard();
    EXPECT_EQ(ann.Lines("reached in clear text"), 1);
}

}  // namespace
}  // namespace pendrix::e2e
