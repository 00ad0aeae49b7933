/*
 * Tests the web resource accessors (EventoResource, FichaResource, EquipamentoResource and the
 * rest) against a FakeWebService installed as the current web config through
 * test::CurrentWebConfig. raised() turns whatever a call throws into its class name and message,
 * so one table can check many operations at once. The cases cover the path and method of each
 * operation, how keys are encoded, decoding of records with their charset, checks on arguments
 * before any request, how each status becomes an exception or an empty result, reasons taken from
 * refusals, HTML pages that answer a send, strict list parsing, limits on size, trimmed error
 * bodies, and the time-out and log lines of the status check.
 */
#include "support/fake_web_service.h"
#include "support/log_recorder.h"
#include "web/http_client.h"
#include "web/resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The class and message of what `call` raises; empty when it raises nothing.
std::pair<std::string, QString> raised(const std::function<void()> &call)
{
    // An empty pair means the call returned normally, so tests compare first with "" to check
    // success.
    try {
        call();
    } catch (const Exception &e) {
        // Only Exception and its subclasses are caught; anything else leaves the test.
        return {e.className(), e.message()};
    }
    return {};
}

// Shared records; Venda's 250 cents is sent as the JSON number 2.5.
const TFichaVendaDTO Venda{1, 2, Currency::fromCents(250), QStringLiteral("05/03/2019 14:07:09"), QStringLiteral("7890001"), 3};
const TFichaReimpressaoDTO Reimpressao{2, 3, QStringLiteral("05/03/2019 14:08:00")};
const TIngressoReimpressaoDTO IngressoReimpressao{4, 5, QStringLiteral("05/03/2019 14:09:00")};
const TEquipamentoCaixaDTO Caixa{1, 3, QStringLiteral("05/03/2019 08:00:00"), QStringLiteral("05/03/2019 18:00:00")};
const TEquipamentoCaixaItemDTO CaixaItem{3, QStringLiteral("05/03/2019 08:00:00"), 1, QStringLiteral("05/03/2019 08:00:00"),
                                         Currency::fromCents(10000), QStringLiteral("Abertura")};

// Every resource of the process talks to a fresh fake service.
class WebResources : public ::testing::Test {
protected:
    // Lets test tables name the method as a C string.
    void on(const char *method, const QString &path, FakeReply reply) { web.on(QString::fromLatin1(method), path, std::move(reply)); }

    FakeWebService web;
    // Declared after web, so the current config is installed once the service exists and is
    // removed before the service is destroyed.
    test::CurrentWebConfig current{web.config()};
};

TEST(WebResourceAddress, IsSchemeHostPortAppPathAndTheResourcePath)
{
    FakeWebService web;
    TWebConfig config = web.config();
    config.AppPath = QStringLiteral("/api");
    test::CurrentWebConfig current(config);
    web.on(QStringLiteral("GET"), QStringLiteral("/api/rest/eventos/equipamento/K"), FakeReply::json(200, "[]"));

    // AppPath "/api" sits between the port and "/rest", and the config's key is sent as UTF-8.
    EXPECT_TRUE(EventoResource()->FindAllByEquipamento(QStringLiteral("K")).empty());
    ASSERT_EQ(web.requests().size(), 1);
    EXPECT_EQ(web.requests()[0].header("serviceKey"), config.ServiceKey.toUtf8());
}

TEST_F(WebResources, EveryOperationAsksItsOwnPath)
{
    // Each case gives a call, the method and path it must use, and the reply body: "[]" for lists,
    // "{}" for records, empty for sends and status.
    const struct {
        std::function<void()> call;
        const char *method;
        QString path;
        QByteArray reply;
    } cases[] = {
        {[] { EventoResource()->FindAllByPontoVenda(QStringLiteral("PV")); }, "GET", QStringLiteral("/rest/eventos/PV"), "[]"},
        {[] { EventoResource()->FindAllByServidor(QStringLiteral("SV")); }, "GET", QStringLiteral("/rest/eventos/servidor/SV"), "[]"},
        {[] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }, "GET", QStringLiteral("/rest/eventos/equipamento/EQ"), "[]"},
        {[] { EventoResource()->CheckSituacao(QStringLiteral("PV"), 7); }, "GET", QStringLiteral("/rest/eventos/PV/situacao/7"), "{}"},
        {[] { EventoResource()->CheckSituacaoIngresso(QStringLiteral("PV"), 9); }, "GET", QStringLiteral("/rest/eventos/PV/ingresso/situacao/9"), "{}"},
        {[] { ServidorResource()->Find(QStringLiteral("SV")); }, "GET", QStringLiteral("/rest/servidor/SV"), "{}"},
        {[] { FichaResource()->Send({Venda}); }, "POST", QStringLiteral("/rest/ficha-venda/add"), {}},
        {[] { FichaReimpressaoResource()->Send({Reimpressao}); }, "POST", QStringLiteral("/rest/ficha-reimpressao"), {}},
        {[] { IngressoReimpressaoResource()->Send({IngressoReimpressao}); }, "POST", QStringLiteral("/rest/ingresso-reimpressao"), {}},
        {[] { StatusResource()->Online(); }, "GET", QStringLiteral("/rest/status"), {}},
        {[] { EquipamentoResource()->Find(QStringLiteral("EQ")); }, "GET", QStringLiteral("/rest/equipamento/EQ"), "{}"},
        {[] { EquipamentoResource()->SendCaixa({Caixa}); }, "POST", QStringLiteral("/rest/equipamento/caixas/add"), {}},
        {[] { EquipamentoResource()->SendCaixaItens({CaixaItem}); }, "POST", QStringLiteral("/rest/equipamento/caixas/itens/add"), {}},
        {[] { VersaoResource()->FindUltimaVersao(TQuilAplicacao::appServer); }, "GET", QStringLiteral("/rest/versao/QuilServer"), "{}"},
        {[] { VersaoResource()->FindUltimaVersao(TQuilAplicacao::appPDV); }, "GET", QStringLiteral("/rest/versao/QuilPDV"), "{}"},
        {[] { VersaoResource()->FindUltimaVersao(TQuilAplicacao::appCheckin); }, "GET", QStringLiteral("/rest/versao/QuilCheckin"), "{}"},
        {[] { VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket); }, "GET", QStringLiteral("/rest/versao/QuilTicket"), "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        on(c.method, c.path, FakeReply::json(200, c.reply));
        const qsizetype before = web.requests().size();
        // Each operation must succeed against its own scripted reply.
        EXPECT_EQ(raised(c.call).first, "");
        const auto requests = web.requests();
        // Exactly one request per operation.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.last().method, QString::fromLatin1(c.method));
        EXPECT_EQ(requests.last().path, c.path);
    }
}

TEST_F(WebResources, KeysArePercentEncodedAsOnePathSegment)
{
    // The slash, space and question mark are percent-encoded and the non-ASCII character is sent
    // as percent-encoded UTF-8 bytes, so the whole key stays one segment.
    on("GET", QStringLiteral("/rest/equipamento/a%2Fb%20c%3Fd%C3%A7"), FakeReply::json(200, "{}"));
    // ".." is sent as %2E%2E so it is not a dot-segment that would move up the path.
    on("GET", QStringLiteral("/rest/eventos/equipamento/%2E%2E"), FakeReply::json(200, "[]"));
    EXPECT_TRUE(EquipamentoResource()->Find(QStringLiteral("a/b c?dç")).has_value());
    EXPECT_TRUE(EventoResource()->FindAllByEquipamento(QStringLiteral("..")).empty());
    EXPECT_EQ(web.requests().size(), 2);
}

TEST_F(WebResources, RepliesBecomeRecordsDecodedWithTheirCharset)
{
    // The body is in ISO-8859-1 and says so, and must still decode to the accented name.
    on("GET", QStringLiteral("/rest/eventos/equipamento/EQ"),
       FakeReply::json(200, "[{\"id\":5,\"nome\":\"S\xe3o Jo\xe3o\",\"fichas\":[{\"id\":8,\"vlr\":2.5,\"vias\":[{\"id\":1}]}]}]")
           .withContentType("application/json; charset=ISO-8859-1"));
    on("GET", QStringLiteral("/rest/equipamento/EQ"), FakeReply::json(200, R"({"id":3,"nome":"Caixa 1","serial":"S1","apikey":"EQ"})"));
    on("GET", QStringLiteral("/rest/versao/QuilTicket"), FakeReply::json(200, R"({"versao":"1.2.3.4","link":"https://x/setup.exe"})"));

    const std::vector<TEventoDTO> eventos = EventoResource()->FindAllByEquipamento(QStringLiteral("EQ"));
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].id, 5);
    EXPECT_EQ(eventos[0].nome, QStringLiteral("São João"));
    ASSERT_EQ(eventos[0].fichas.size(), 1u);
    // The JSON number 2.5 becomes 250 cents.
    EXPECT_EQ(eventos[0].fichas[0].vlr, Currency::fromCents(250));
    EXPECT_EQ(eventos[0].fichas[0].vias.size(), 1u);

    const std::optional<TEquipamentoDTO> equipamento = EquipamentoResource()->Find(QStringLiteral("EQ"));
    ASSERT_TRUE(equipamento.has_value());
    EXPECT_EQ(equipamento->id, 3);
    EXPECT_EQ(equipamento->nome, QStringLiteral("Caixa 1"));
    EXPECT_EQ(equipamento->apikey, QStringLiteral("EQ"));

    const std::optional<TVersaoDTO> versao = VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket);
    ASSERT_TRUE(versao.has_value());
    EXPECT_EQ(versao->versao, QStringLiteral("1.2.3.4"));
}

TEST_F(WebResources, BadArgumentsAreRefusedBeforeAnyRequest)
{
    // Each bad argument (empty key, id 0, empty list) raises EQuilWebException with its own
    // message.
    const QString evento = QStringLiteral("A ApiKey do equipamento não foi localizada!");
    const QString servidor = QStringLiteral("A ApiKey do servidor não foi localizada!");
    const QString pontoVenda = QStringLiteral("A ApiKey do ponto de venda não foi localizada!");
    const QString reimpressoes = QStringLiteral("A lista de reimpressões esta vazia!");
    const struct {
        std::function<void()> call;
        QString message;
    } cases[] = {
        {[] { EventoResource()->FindAllByEquipamento({}); }, evento},
        {[] { EventoResource()->FindAllByServidor({}); }, servidor},
        {[] { EventoResource()->FindAllByPontoVenda({}); }, pontoVenda},
        {[] { EventoResource()->CheckSituacao({}, 1); }, pontoVenda},
        {[] { EventoResource()->CheckSituacao(QStringLiteral("PV"), 0); }, QStringLiteral("O identificador do evento não foi informado!")},
        {[] { EventoResource()->CheckSituacaoIngresso({}, 1); }, pontoVenda},
        {[] { EventoResource()->CheckSituacaoIngresso(QStringLiteral("PV"), 0); }, QStringLiteral("O identificador do ingresso não foi informado!")},
        {[] { ServidorResource()->Find({}); }, servidor},
        {[] { EquipamentoResource()->Find({}); }, evento},
        {[] { FichaResource()->Send({}); }, QStringLiteral("A lista de fichas vendidas esta vazia!")},
        {[] { FichaReimpressaoResource()->Send({}); }, reimpressoes},
        {[] { IngressoReimpressaoResource()->Send({}); }, reimpressoes},
        {[] { EquipamentoResource()->SendCaixa({}); }, QStringLiteral("A lista de caixas de equipamentos esta vazia!")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(raised(c.call), std::pair(std::string("EQuilWebException"), c.message));
    // None of these cases sends a request.
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST_F(WebResources, SendsTheListAsAJsonArrayAndTakes409AsSuccess)
{
    TFichaVendaDTO outra = Venda;
    outra.ean = QStringLiteral("7890002");
    on("POST", QStringLiteral("/rest/ficha-venda/add"), FakeReply::json(409, "já existe"));
    // Two records go in one POST, and a 409 counts as success for a send.
    FichaResource()->Send({Venda, outra});

    ASSERT_EQ(web.requests().size(), 1);
    // Both sides are parsed, so spacing in the body does not matter.
    EXPECT_EQ(nlohmann::ordered_json::parse(web.requests()[0].body.toStdString()), nlohmann::ordered_json::parse(R"([
        {"eventoId":1,"fichaId":2,"valor":2.5,"dtHr":"05/03/2019 14:07:09","ean":"7890001","equipamentoId":3},
        {"eventoId":1,"fichaId":2,"valor":2.5,"dtHr":"05/03/2019 14:07:09","ean":"7890002","equipamentoId":3}])"));
}

TEST_F(WebResources, NotFoundIsAnErrorOrNoRecordAsEachOperationSays)
{
    const QString nenhuma = QStringLiteral("Nenhuma informação foi localizada!");
    const QString recurso = QStringLiteral("Recurso não foi localizado!");
    const struct {
        std::function<void()> call;
        QString message;
    } errors[] = {
        {[] { EventoResource()->FindAllByPontoVenda(QStringLiteral("PV")); }, nenhuma},
        {[] { EventoResource()->FindAllByServidor(QStringLiteral("SV")); }, nenhuma},
        {[] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }, nenhuma},
        {[] { EventoResource()->CheckSituacao(QStringLiteral("PV"), 1); }, nenhuma},
        {[] { EventoResource()->CheckSituacaoIngresso(QStringLiteral("PV"), 1); }, nenhuma},
        {[] { FichaResource()->Send({Venda}); }, nenhuma},
        {[] { EquipamentoResource()->SendCaixa({Caixa}); }, nenhuma},
        {[] { FichaReimpressaoResource()->Send({Reimpressao}); }, recurso},
        {[] { IngressoReimpressaoResource()->Send({IngressoReimpressao}); }, recurso},
    };
    // Nothing is scripted: the fake service answers 404 to everything.
    for (const auto &c : errors)
        EXPECT_EQ(raised(c.call), std::pair(std::string("EQuilWebContentNotFound"), c.message));

    // Single-record lookups give std::nullopt on 404, and the status check gives false.
    EXPECT_FALSE(EquipamentoResource()->Find(QStringLiteral("EQ")).has_value());
    EXPECT_FALSE(ServidorResource()->Find(QStringLiteral("SV")).has_value());
    EXPECT_FALSE(VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket).has_value());
    EXPECT_FALSE(StatusResource()->Online());
}

TEST_F(WebResources, OtherStatusesRaiseWithTheReplyBody)
{
    const struct {
        int status;
        std::string raisedClass;
        QString message;
    } cases[] = {
        {401, "EQuilWebUnauthorized", QStringLiteral("Você não possui permissão para acessar o sistema web!")},
        {500, "EQuilWebInternalError", QStringLiteral("Erro interno do servidor web! Erro: falhou")},
        {201, "EQuilWebInternalError", QStringLiteral("Erro interno do servidor web! Erro: falhou")},
        {409, "EQuilWebRefused", QStringLiteral("O servidor web recusou a requisição (HTTP 409): falhou")},
        // A refusal is the service's answer to what was sent, not a fault of the service.
        {422, "EQuilWebRefused", QStringLiteral("O servidor web recusou a requisição (HTTP 422): falhou")},
        {403, "EQuilWebRefused", QStringLiteral("O servidor web recusou a requisição (HTTP 403): falhou")},
        {413, "EQuilWebTooLarge",
         QStringLiteral("O servidor web http://127.0.0.1:%1 recusou o envio por ser grande demais (HTTP 413)!").arg(web.port())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // text/plain keeps the body "falhou" as the reason text.
        on("GET", QStringLiteral("/rest/equipamento/EQ"), FakeReply::json(c.status, "falhou").withContentType("text/plain"));
        EXPECT_EQ(raised([] { EquipamentoResource()->Find(QStringLiteral("EQ")); }), std::pair(c.raisedClass, c.message));
        // A send answered 409 succeeds, so only the lookup is checked for it.
        if (c.status == 409)
            continue; // a success for the sends
        on("POST", QStringLiteral("/rest/equipamento/caixas/add"), FakeReply::json(c.status, "falhou"));
        EXPECT_EQ(raised([] { EquipamentoResource()->SendCaixa({Caixa}); }), std::pair(c.raisedClass, c.message));
    }
}

// The reason of a refusal is what the service says, in its JSON or as text.
TEST_F(WebResources, ARefusalCarriesTheServicesReason)
{
    // The reason comes from a "mensagem" field, from an "error" field with blanks collapsed and
    // trimmed, or from a bare JSON string; other JSON is kept whole, HTML loses its tags, and an
    // empty body gives "HTTP 422".
    const struct {
        FakeReply reply;
        QString reason;
    } cases[] = {
        {FakeReply::json(422, R"({"mensagem": "Venda 1 da lista: a ficha 7 n\u00e3o existe."})"), QStringLiteral("Venda 1 da lista: a ficha 7 não existe.")},
        {FakeReply::json(400, R"({"status": 400, "error": "  valor\n negativo "})"), QStringLiteral("valor negativo")},
        {FakeReply::json(422, R"("ficha desconhecida")"), QStringLiteral("ficha desconhecida")},
        {FakeReply::json(400, R"({"codigo": 12})"), QStringLiteral(R"({"codigo": 12})")},
        {FakeReply::json(422, "<p>Falta o <b>ean</b></p>").withContentType("text/html"), QStringLiteral("Falta o ean")},
        {FakeReply::json(422), QStringLiteral("HTTP 422")},
    };
    for (const auto &c : cases) {
        on("POST", QStringLiteral("/rest/ficha-venda/add"), c.reply);
        try {
            FichaResource()->Send({Venda});
            ADD_FAILURE() << "no refusal";
        } catch (const EQuilWebRefused &e) {
            EXPECT_EQ(e.reason(), c.reason);
            // status() holds the reply's status code.
            EXPECT_EQ(e.status(), c.reply.status);
        }
    }
}

// Whatever stands between the terminal and the service (a captive portal, a proxy's login or
// error page) may answer 200 with a page: the records did not arrive.
TEST_F(WebResources, ASendAnsweredWithAnHtmlPageIsNoDelivery)
{
    // An HTML page, a doctype after blanks under application/json, and an XML prolog with no
    // Content-Type are all taken as pages.
    const FakeReply pages[] = {
        FakeReply::json(200, "<html><body>Wi-Fi do evento: aceite os termos</body></html>").withContentType("text/html"),
        FakeReply::json(200, "\n\t <!doctype html><title>Login</title>").withContentType("application/json"),
        FakeReply::json(200, "<?xml version=\"1.0\"?><html/>").withContentType({}),
    };
    for (const FakeReply &page : pages) {
        on("POST", QStringLiteral("/rest/ficha-reimpressao"), page);
        test::LogRecorder log;
        EXPECT_EQ(raised([] { FichaReimpressaoResource()->Send({Reimpressao}); }).first, "EQuilWebNotDelivered");
        // Each page raises EQuilWebNotDelivered and writes one log line.
        EXPECT_EQ(log.lines().size(), 1);
    }
    // JSON, or nothing, confirms.
    for (const QByteArray &body : {QByteArray(), QByteArray("{}"), QByteArray(" [\"<ok>\"]")}) {
        on("POST", QStringLiteral("/rest/ficha-reimpressao"), FakeReply::json(200, body));
        EXPECT_EQ(raised([] { FichaReimpressaoResource()->Send({Reimpressao}); }).first, "");
    }
}

// An empty list withdraws the whole catalogue in a download, so only "[]" may say so.
TEST_F(WebResources, AListBodyThatIsNoJsonArrayIsAConverterError)
{
    const struct {
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        {"<html>ok</html>", "text/html"},
        {"", "application/json"},
        {"[]x", "application/json"},
        {QByteArrayLiteral("[] \x00"), "application/json"},
        {R"([{"id":1,"fichas":[{"id":2,"vlr":1e400}]}])", "application/json"},
        {"[{\"nome\":\"S\xe3o Jo\xe3o\"}]", "application/json;charset=utf-8"},
        {"[{\"nome\":\"S\xe3o Jo\xe3o\"}]", "application/json"},
        {"[{\"id\":1}]", "application/json;charset=utf-16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " " + c.contentType.toStdString());
        on("GET", QStringLiteral("/rest/eventos/equipamento/EQ"), FakeReply::json(200, c.body).withContentType(c.contentType));
        const auto [raisedClass, message] = raised([] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); });
        EXPECT_EQ(raisedClass, "EQuilWebConverter");
        EXPECT_TRUE(message.startsWith(QStringLiteral("Erro de conversão de dados: "))) << message.toStdString();
    }
    // An empty array with blanks and CR LF around it is accepted as an empty list.
    on("GET", QStringLiteral("/rest/eventos/equipamento/EQ"), FakeReply::json(200, " [ ] \r\n"));
    EXPECT_TRUE(EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")).empty());
}

TEST_F(WebResources, AListLargerThanAnyCatalogueIsRefused)
{
    // About 31 MB of "{}" objects, more than ten million elements, stays under the 32 MB cap, so
    // only the element limit can refuse it.
    QByteArray objects = "[{}";
    // Reserving up front avoids repeated reallocation while the body grows.
    objects.reserve(31 * 1024 * 1024);
    while (objects.size() < 31 * 1024 * 1024)
        objects += ",{}";
    objects += "]";
    on("GET", QStringLiteral("/rest/eventos/equipamento/EQ"), FakeReply::json(200, objects));
    EXPECT_EQ(raised([] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }),
              std::pair(std::string("EQuilWebConverter"),
                        QStringLiteral("Erro de conversão de dados: a resposta tem uma lista de mais de 10.000 elementos, "
                                       "mais que qualquer catálogo real")));
}

// An error page can be megabytes of HTML: the operator reads its start, the log its status.
TEST_F(WebResources, AnErrorReplyIsCutShortAndItsStatusLogged)
{
    // About 100 KB of HTML with a style block, a title, a heading with extra spaces and a long
    // paragraph.
    const QByteArray page = "<html><head><style>body { color: red }</style><title>Erro</title></head><body>\n"
                            "<h1>Falha   geral</h1><p>" + QByteArray(100'000, 'x') + "</p></body></html>";
    const struct {
        int status;
        FakeReply reply;
        QString text;
    } cases[] = {
        {500, FakeReply::json(500, page).withContentType("text/html; charset=utf-8"),
         QStringLiteral("Erro Falha geral ") + QString(283, QLatin1Char('x')) + QChar(0x2026)},
        {502, FakeReply::json(502).withContentType({}), QStringLiteral("HTTP 502")},
        {503, FakeReply::json(503, "  servi\xc3\xa7o\r\n  em manuten\xc3\xa7\xc3\xa3o "), QStringLiteral("serviço em manutenção")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        test::LogRecorder log;
        on("POST", QStringLiteral("/rest/ficha-venda/add"), c.reply);
        EXPECT_EQ(raised([] { FichaResource()->Send({Venda}); }),
                  std::pair(std::string("EQuilWebInternalError"), QStringLiteral("Erro interno do servidor web! Erro: ") + c.text));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_THAT(log.lines()[0].toStdString(), HasSubstr("HTTP " + std::to_string(c.status)));
        // The log line names the status and stays under 600 characters despite the large page.
        EXPECT_LT(log.lines()[0].size(), 600);
    }
}

TEST_F(WebResources, BodiesOfTheWrongShapeRaiseConverterErrors)
{
    const struct {
        std::function<void()> call;
        QString path;
        QByteArray body;
        QString cause;
    } cases[] = {
        {[] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }, QStringLiteral("/rest/eventos/equipamento/EQ"), "{}",
         QStringLiteral("JSONArray not assigned")},
        {[] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }, QStringLiteral("/rest/eventos/equipamento/EQ"), "[1]",
         QStringLiteral("JSONObject not assigned")},
        {[] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); }, QStringLiteral("/rest/eventos/equipamento/EQ"),
         R"([{"id":1,"fichas":null}])", QStringLiteral("Cannot restore fichas because the related json property is not an array")},
        {[] { EquipamentoResource()->Find(QStringLiteral("EQ")); }, QStringLiteral("/rest/equipamento/EQ"), "not json",
         QStringLiteral("JSONObject not assigned")},
        {[] { EquipamentoResource()->Find(QStringLiteral("EQ")); }, QStringLiteral("/rest/equipamento/EQ"), "[]",
         QStringLiteral("JSONObject not assigned")},
        {[] { VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket); }, QStringLiteral("/rest/versao/QuilTicket"), "",
         QStringLiteral("JSONObject not assigned")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        on("GET", c.path, FakeReply::json(200, c.body));
        EXPECT_EQ(raised(c.call), std::pair(std::string("EQuilWebConverter"), QStringLiteral("Erro de conversão de dados: ") + c.cause));
    }
}

TEST_F(WebResources, AFailedExchangeReachesTheCallerAndIsNeverAnEmptyList)
{
    const struct {
        FakeReply reply;
        const char *message;
    } cases[] = {
        {FakeReply::json(200, R"([{"id":1},{"id":2}])").truncated(), "foi interrompida"},
        {FakeReply::large(100 * 1024 * 1024), "excede o limite de 32 MB"},
    };
    for (const auto &c : cases) {
        on("GET", QStringLiteral("/rest/eventos/equipamento/EQ"), c.reply);
        const auto [raisedClass, message] = raised([] { EventoResource()->FindAllByEquipamento(QStringLiteral("EQ")); });
        EXPECT_EQ(raisedClass, "EHttpClientException");
        EXPECT_THAT(message.toStdString(), HasSubstr(c.message));
    }
}

TEST(TStatusResource, OnlineExactlyWhenTheStatusIs200AndLogsNothingThen)
{
    FakeWebService web;
    test::CurrentWebConfig current(web.config());
    test::LogRecorder log;
    for (const int status : {200, 204, 401, 404, 500}) {
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(status));
        // Only 200 counts as online; 204 and every error status give false.
        EXPECT_EQ(StatusResource()->Online(), status == 200) << status;
    }
    // None of these answers writes to the log.
    EXPECT_TRUE(log.lines().isEmpty());
}

// Both stand between the operator and the screen: they must not wait the hours a transfer may take.
TEST(TStatusResource, TheStatusAndTheEquipmentLookupWaitOnlyTheCheckTimeOut)
{
    FakeWebService web;
    TWebConfig config = web.config();
    config.ReadTimeout = std::chrono::hours(1);
    // The check time-out of 200 ms, not the hour-long read time-out, applies to both calls delayed
    // by 3 s.
    config.CheckTimeout = std::chrono::milliseconds(200);
    test::CurrentWebConfig current(config);
    const auto late = std::chrono::seconds(3);
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200).delayed(late));
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/equipamento/EQ"), FakeReply::json(200, R"({"id":3})").delayed(late));
    test::LogRecorder log;

    EXPECT_FALSE(StatusResource()->Online());
    // The exchange's own line with the library's words, then the check's line.
    ASSERT_EQ(log.lines().size(), 2);
    // The second line is the status check's own.
    EXPECT_THAT(log.lines()[1].toStdString(), HasSubstr("não respondeu no tempo limite"));
    const auto [raisedClass, message] = raised([] { EquipamentoResource()->Find(QStringLiteral("EQ")); });
    EXPECT_EQ(raisedClass, "EHttpClientException");
    // The equipment lookup raises the time-out instead of returning an empty result.
    EXPECT_THAT(message.toStdString(), HasSubstr("não respondeu no tempo limite"));
}

TEST(TStatusResource, OfflineAndOneLoggedLineWithoutTheKeyWhenUnreachable)
{
    TWebConfig config;
    config.Host = QStringLiteral("127.0.0.1");
    config.Port = test::closedLoopbackPort();
    // A key that must never appear in any log line.
    config.ServiceKey = QStringLiteral("S3cretServiceKey0123456789abcdef");
    test::CurrentWebConfig current(config);
    test::LogRecorder log;

    EXPECT_FALSE(StatusResource()->Online());
    const QStringList lines = log.lines();
    // The exchange's line keeps the library's words for the support; the check's line is
    // what the operator would read.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_THAT(lines[0].toStdString(), HasSubstr("Não foi possível conectar"));
    EXPECT_THAT(lines[0].toStdString(), HasSubstr("onnect"));
    EXPECT_THAT(lines[1].toStdString(), StartsWith("Log | Message:TStatusResource.Online: Não foi possível conectar"));
    EXPECT_FALSE(lines[1].contains(QLatin1Char('('))) << "no library words for the operator";
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(config.ServiceKey));
}

} // namespace
} // namespace quil
