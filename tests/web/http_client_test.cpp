/*
 * Runs HttpClient against a local FakeWebService, which is scripted per method and path with
 * FakeReply and records every request that reaches it. Each test starts from the fake's own
 * TWebConfig and changes a field such as ServiceKey, Host, AppPath or a time-out. It then calls
 * get or post and checks either the returned HttpReply or the message of the EHttpClientException
 * caught by failureOf. The recorded requests show what went over the wire, including that a
 * refused call sent nothing. LogRecorder captures the log, where the library's own words go while
 * the exception keeps only the Portuguese sentence.
 */
#include "support/fake_web_service.h"
#include "support/log_recorder.h"
#include "web/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;
using ::testing::HasSubstr;

// The message of the EHttpClientException that `call` raises; fails the test when it raises none.
template <class Call>
std::string failureOf(Call &&call)
{
    // The return inside the catch is the only way out with a message, so a call that returns
    // normally falls through to the failure below.
    try {
        call();
    } catch (const EHttpClientException &e) {
        return e.what();
    }
    // ADD_FAILURE is non-fatal, so the test goes on, and the empty string returned then also fails
    // any HasSubstr check on it.
    ADD_FAILURE() << "no EHttpClientException";
    return {};
}

TEST(HttpClient, SendsTheJsonHeadersTheServiceKeyAndTheBody)
{
    FakeWebService web;
    TWebConfig config = web.config();
    config.ServiceKey = QStringLiteral("K3y");
    web.on(QStringLiteral("POST"), QStringLiteral("/add"), FakeReply::json(200));
    HttpClient client(config);
    // /status has no scripted reply, so the fake answers it with 404; get returns that as a reply
    // instead of raising, and the request is still recorded.
    client.get(QStringLiteral("/status"));
    client.post(QStringLiteral("/add"), R"([{"nome":"Ação"}])");

    const auto requests = web.requests();
    // One request per call: the GET checks the accept header, the POST the content-type header,
    // and both must carry the service key.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].header("accept"), "application/json;charset=utf-8");
    EXPECT_EQ(requests[0].header("servicekey"), "K3y");
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[1].header("content-type"), "application/json;charset=utf-8");
    EXPECT_EQ(requests[1].header("servicekey"), "K3y");
    // The body, non-ASCII text included, must arrive exactly as passed to post.
    EXPECT_EQ(requests[1].body, R"([{"nome":"Ação"}])");
}

TEST(HttpClient, RefusesAServiceKeyThatWouldAddHeaderLines)
{
    FakeWebService web;
    TWebConfig config = web.config();
    // The CR LF would end the servicekey header line and start an X-Other header, so the key has
    // to be refused before any connection is made.
    config.ServiceKey = QStringLiteral("K3y\r\nX-Other: 1");
    HttpClient client(config);
    EXPECT_THAT(failureOf([&] { client.get(QStringLiteral("/status")); }), HasSubstr("(Web.ServiceKey) é inválida"));
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST(HttpClient, KeepsTheStatusAndBodyOfAnErrorReply)
{
    FakeWebService web;
    web.on(QStringLiteral("GET"), QStringLiteral("/x"), FakeReply::json(500, "falhou"));
    // A 500 comes back as a reply rather than an exception; the status and body are left for the
    // caller to judge.
    const HttpReply reply = HttpClient(web.config()).get(QStringLiteral("/x"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.text(), QStringLiteral("falhou"));
}

TEST(HttpClient, DecodesTheBodyWithTheCharsetTheReplyNames)
{
    // Each case gives the Content-Type header value, the raw body bytes and the text expected from
    // text(). A charset with a space before it and a quoted charset value are both recognised, and
    // with no charset or no Content-Type at all the bytes are taken as UTF-8.
    const struct {
        QByteArray contentType;
        QByteArray body;
        QString text;
    } cases[] = {
        {"application/json;charset=utf-8", "S\xc3\xa3o", QStringLiteral("São")},
        {"application/json; charset=ISO-8859-1", "S\xe3o", QStringLiteral("São")},
        {"text/plain; charset=\"windows-1252\"", "\x80 1", QStringLiteral("€ 1")},
        {"application/json", "S\xc3\xa3o", QStringLiteral("São")},
        {"", "S\xc3\xa3o", QStringLiteral("São")},
    };
    FakeWebService web;
    HttpClient client(web.config());
    for (const auto &c : cases) {
        // Scripting the same method and path again replaces the earlier reply, so one route serves
        // every case in turn.
        web.on(QStringLiteral("GET"), QStringLiteral("/text"), FakeReply::json(200, c.body).withContentType(c.contentType));
        // Streaming the Content-Type into the assertion names the case that failed.
        EXPECT_EQ(client.get(QStringLiteral("/text")).text(), c.text) << c.contentType.constData();
    }
}

TEST(HttpClient, FollowsRedirects)
{
    FakeWebService web;
    web.on(QStringLiteral("GET"), QStringLiteral("/old"), FakeReply::redirect("/new"));
    web.on(QStringLiteral("GET"), QStringLiteral("/new"), FakeReply::json(200, "[]"));
    const HttpReply reply = HttpClient(web.config()).get(QStringLiteral("/old"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[]");
    // Two requests: /old, which answered with the redirect, and /new, which the client asked for
    // next.
    EXPECT_EQ(web.requests().size(), 2);
}

TEST(HttpClient, FollowsARedirectOfAGetWithinTheServiceOnly)
{
    FakeWebService web;
    // A second fake on another loopback address, reached over plain HTTP.
    FakeWebService otherHost(FakeWebService::Transport::Plain, "127.0.0.2");
    FakeWebService otherPort;
    TWebConfig config = web.config();
    config.ServiceKey = QStringLiteral("K3y");
    const QByteArray port = QByteArray::number(web.port());
    web.on(QStringLiteral("GET"), QStringLiteral("/new"), FakeReply::json(200, "[]"));
    web.on(QStringLiteral("GET"), QStringLiteral("/loop"), FakeReply::redirect("/loop", 307));
    for (FakeWebService *other : {&otherHost, &otherPort})
        other->on(QStringLiteral("GET"), QStringLiteral("/new"), FakeReply::json(200, "[]"));
    HttpClient client(config);

    // The client follows a relative Location, an absolute URL with the same host and port, and the
    // same URL with the scheme in capitals, so the scheme compares without regard to case.
    const QByteArray sameOrigin[] = {"/new", "http://127.0.0.1:" + port + "/new", "HTTP://127.0.0.1:" + port + "/new"};
    for (const QByteArray &location : sameOrigin) {
        web.on(QStringLiteral("GET"), QStringLiteral("/old"), FakeReply::redirect(location, 301));
        EXPECT_EQ(client.get(QStringLiteral("/old")).body, "[]") << location.constData();
        // The follow-up request to the same service still carries the key.
        EXPECT_EQ(web.requests().last().header("serviceKey"), "K3y");
    }

    // Each target differs from the service in exactly one of host, port, host name (localhost
    // names the same machine but is still refused) or scheme.
    const QByteArray elsewhere[] = {
        "http://127.0.0.2:" + QByteArray::number(otherHost.port()) + "/new",
        "http://127.0.0.1:" + QByteArray::number(otherPort.port()) + "/new",
        "http://localhost:" + port + "/new",
        "https://127.0.0.1:" + port + "/new",
    };
    for (const QByteArray &location : elsewhere) {
        for (const int status : {301, 302, 303, 307, 308}) {
            web.on(QStringLiteral("GET"), QStringLiteral("/old"), FakeReply::redirect(location, status));
            // Every redirect status is refused for every foreign target.
            EXPECT_THAT(failureOf([&] { client.get(QStringLiteral("/old")); }), HasSubstr("para outro endereço"))
                << location.constData() << " " << status;
            // The last recorded request is still /old, so nothing was sent to the new address, and
            // the checks below show the other fakes saw nothing.
            EXPECT_EQ(web.requests().last().path, QStringLiteral("/old"));
        }
    }
    EXPECT_TRUE(otherHost.requests().isEmpty());
    EXPECT_TRUE(otherPort.requests().isEmpty());

    // /loop redirects to itself with 307 and would repeat forever; the client stops after a
    // bounded number of hops.
    EXPECT_THAT(failureOf([&] { client.get(QStringLiteral("/loop")); }), HasSubstr("vezes demais"));
}

// libcurl turns a POST answered 301, 302 or 303 into a GET that looks like success, and
// carries the body and the key along with 307 and 308: a send that is lost is no send.
TEST(HttpClient, NeverFollowsARedirectOfASend)
{
    FakeWebService web;
    FakeWebService otherHost(FakeWebService::Transport::Plain, "127.0.0.2");
    // One target on the same service and one on another host, so neither staying put nor leaving
    // may be followed.
    const QByteArray locations[] = {"/new", "http://127.0.0.2:" + QByteArray::number(otherHost.port()) + "/new"};
    for (FakeWebService *service : {&web, &otherHost})
        for (const char *method : {"GET", "POST"})
            service->on(QString::fromLatin1(method), QStringLiteral("/new"), FakeReply::json(200));
    HttpClient client(web.config());

    for (const QByteArray &location : locations) {
        for (const int status : {301, 302, 303, 307, 308}) {
            web.on(QStringLiteral("POST"), QStringLiteral("/add"), FakeReply::redirect(location, status));
            const qsizetype before = web.requests().size();
            EXPECT_THAT(failureOf([&] { client.post(QStringLiteral("/add"), "[{}]"); }),
                        HasSubstr("redirecionou o envio (HTTP " + std::to_string(status) + ") e os dados não foram aceitos"))
                << location.constData();
            // Exactly one new request per attempt: the POST itself, with no follow-up.
            EXPECT_EQ(web.requests().size(), before + 1) << location.constData() << " " << status;
        }
    }
    EXPECT_TRUE(otherHost.requests().isEmpty());
}

TEST(HttpClient, TakesTheSchemeFromTheHost)
{
    FakeWebService web;
    TWebConfig config = web.config();
    // The scheme comes from Host; the port still comes from the fake's config.
    config.Host = QStringLiteral("http://127.0.0.1");
    config.AppPath = QStringLiteral("/api");
    // The unscripted path answers 404, which proves the request arrived and was not refused.
    EXPECT_EQ(HttpClient(config).get(QStringLiteral("/rest/status")).status, 404);
    ASSERT_EQ(web.requests().size(), 1);
    // AppPath is put in front of the resource path.
    EXPECT_EQ(web.requests()[0].path, QStringLiteral("/api/rest/status"));
}

TEST(HttpClient, VerifiesTheCertificateOfAnHttpsHost)
{
    // The fake serves TLS with a certificate no trust store holds.
    FakeWebService web(FakeWebService::Transport::TlsSelfSigned);
    HttpClient client(web.config());
    EXPECT_THAT(failureOf([&] { client.get(QStringLiteral("/rest/status")); }), HasSubstr("não é confiável"));
    // Verification fails during the handshake, so no HTTP request is ever recorded.
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST(HttpClient, RefusesAReplyLargerThanTheCap)
{
    FakeWebService web;
    web.on(QStringLiteral("GET"), QStringLiteral("/declared"), FakeReply::large(100 * 1024 * 1024));
    web.on(QStringLiteral("GET"), QStringLiteral("/endless"), FakeReply::endless());
    HttpClient client(web.config());
    // The same cap and message apply to a 100 MB reply and to one that never ends.
    for (const char *path : {"/declared", "/endless"})
        EXPECT_THAT(failureOf([&] { client.get(QString::fromLatin1(path)); }), HasSubstr("excede o limite de 32 MB")) << path;
}

TEST(HttpClient, ReportsAConnectionCutShort)
{
    FakeWebService web;
    web.on(QStringLiteral("GET"), QStringLiteral("/truncated"), FakeReply::json(200, R"([{"id":1},{"id":2}])").truncated());
    web.on(QStringLiteral("GET"), QStringLiteral("/dropped"), FakeReply::json(200, "[]").dropped());
    HttpClient client(web.config());
    // A body that stops short and a dropped connection both raise instead of passing as a short
    // success.
    for (const char *path : {"/truncated", "/dropped"})
        EXPECT_THAT(failureOf([&] { client.get(QString::fromLatin1(path)); }), HasSubstr("foi interrompida")) << path;
}

TEST(HttpClient, GivesUpOnAServiceThatNeverAnswers)
{
    FakeWebService web;
    web.on(QStringLiteral("GET"), QStringLiteral("/slow"), FakeReply::json(200).delayed(std::chrono::hours(1)));
    TWebConfig config = web.config();
    // ReadTimeout of 200 ms against a reply delayed by an hour, so the test ends in about 200 ms.
    config.ReadTimeout = std::chrono::milliseconds(200);
    HttpClient client(config);
    EXPECT_THAT(failureOf([&] { client.get(QStringLiteral("/slow")); }), HasSubstr("não respondeu no tempo limite"));
}

TEST(HttpClient, EndsACallThatStallsOrOutlivesItsTimeOut)
{
    using std::chrono::milliseconds;
    // Each case sets ReadTimeout (read) and StallTimeout (stall); in every case the other limit is
    // an hour, so only the intended limit can end the call.
    const struct {
        const char *path;
        FakeReply reply;
        milliseconds read;
        milliseconds stall;
        const char *message;
    } cases[] = {
        {"/silent", FakeReply::json(200, "[]").delayed(std::chrono::hours(1)), std::chrono::hours(1), milliseconds(100),
         "parou de enviar dados por 100 ms"},
        {"/halfway", FakeReply::json(200, R"([{"id":1},{"id":2}])").stalled(), std::chrono::hours(1), milliseconds(100),
         "parou de enviar dados por 100 ms"},
        // A byte now and then is no stall, but the whole call still has its time-out.
        {"/trickle", FakeReply::trickle(milliseconds(10)), milliseconds(300), std::chrono::hours(1),
         "não respondeu no tempo limite"},
    };
    FakeWebService web;
    for (const auto &c : cases) {
        web.on(QStringLiteral("GET"), QString::fromLatin1(c.path), c.reply);
        // A fresh config and client per case, since each case sets its own time-outs.
        TWebConfig config = web.config();
        config.ReadTimeout = c.read;
        config.StallTimeout = c.stall;
        HttpClient client(config);
        EXPECT_THAT(failureOf([&] { client.get(QString::fromLatin1(c.path)); }), HasSubstr(c.message)) << c.path;
    }
}

// Sets an environment variable while it lives, as a site's proxy setting would be.
class ScopedEnv {
public:
    // m_had is taken separately because qgetenv cannot tell a variable that is set but empty from
    // one that is not set.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        // A null value, as passed by `{}`, unsets the variable; an empty non-null value would set
        // it to empty.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // Restores the earlier value if there was one, otherwise removes the variable again.
    ~ScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    // Copying is deleted so that each saved value is restored exactly once.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// The operator reads what went wrong in Portuguese; the library's own words go to the log.
TEST(HttpClient, NamesTheCommonFailuresOfALinkInPortuguese)
{
    FakeWebService web;
    // The reply claims gzip encoding for a body that is not gzip, so decoding fails partway
    // through.
    web.on(QStringLiteral("GET"), QStringLiteral("/garbled"), FakeReply::json(200, "[1, 2, 3]").withHeader("Content-Encoding", "gzip"));
    // The fake itself stands in as the proxy for the refused-tunnel case.
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(web.port());
    const struct {
        const char *name;
        QString host;
        const char *path;
        QByteArray httpsProxy;
        QString message;
    } cases[] = {
        {"https to a port that speaks plain http", QStringLiteral("https://127.0.0.1"), "/rest/status", {},
         QStringLiteral("Não foi possível estabelecer uma conexão segura (TLS) com o servidor web https://127.0.0.1:%1! "
                        "Verifique se o endereço usa o esquema certo (http:// ou https://) e a porta.")},
        {"a compressed reply that does not decode", QStringLiteral("127.0.0.1"), "/garbled", {},
         QStringLiteral("A resposta do servidor web http://127.0.0.1:%1 veio com uma compressão inválida!")},
        {"a proxy that refuses the tunnel", QStringLiteral("https://127.0.0.1"), "/rest/status", proxy,
         QStringLiteral("O proxy da rede recusou a conexão com o servidor web https://127.0.0.1:%1!")},
    };
    // Clearing no_proxy in both spellings keeps loopback addresses from bypassing the https_proxy
    // set below.
    const ScopedEnv noProxy("no_proxy", {});
    const ScopedEnv noProxyUpper("NO_PROXY", {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set per case; the first two cases pass a null value, which unsets it.
        const ScopedEnv httpsProxy("https_proxy", c.httpsProxy);
        TWebConfig config = web.config();
        config.Host = c.host;
        test::LogRecorder log;
        // The exception message is exactly the Portuguese sentence with the port filled in, and
        // carries no library words.
        EXPECT_EQ(failureOf([&] { HttpClient(config).get(QString::fromLatin1(c.path)); }), c.message.arg(web.port()).toStdString());
        ASSERT_EQ(log.lines().size(), 1);
        // The one log line holds the same sentence followed by " (", where the library's detail
        // goes.
        EXPECT_TRUE(log.lines()[0].contains(c.message.arg(web.port()) + QStringLiteral(" ("))) << log.lines()[0].toStdString();
    }
}

TEST(HttpClient, ReportsAnUnreachableOrMissingHost)
{
    TWebConfig closed;
    closed.Host = QStringLiteral("127.0.0.1");
    // A loopback port with nothing listening, so the connection is refused.
    closed.Port = test::closedLoopbackPort();
    test::LogRecorder log;
    // The operator reads Portuguese only; the library's English words go to the log.
    const std::string message = failureOf([&] { HttpClient(closed).get(QStringLiteral("/rest/status")); });
    EXPECT_EQ(message, QStringLiteral("Não foi possível conectar ao servidor web http://127.0.0.1:%1!").arg(closed.Port).toStdString());
    const QString logged = log.lines().join(QLatin1Char('\n'));
    EXPECT_THAT(logged.toStdString(), HasSubstr(message + " ("));
    // "onnect" matches "Connect" or "connect" in the library's English detail.
    EXPECT_TRUE(logged.contains(QLatin1String("onnect"))) << logged.toStdString();

    const TWebConfig unset; // no QuilWeb.properties: empty host, port 0
    // An empty host with port 0 is refused as invalid rather than tried.
    EXPECT_THAT(failureOf([&] { HttpClient(unset).get(QStringLiteral("/rest/status")); }), HasSubstr("é inválido"));
}

} // namespace
} // namespace quil
