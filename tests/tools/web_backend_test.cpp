#include "tools/web_backend.h"

#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "support/back_office_client.h"
#include "support/fake_web_service.h"
#include "tools/back_office.h"
#include "tools/demo_catalogue.h"
#include "tools/server_admin.h"
#include "tools/update_keys.h"
#include "update/update_signature.h"
#include "web/json_mapping.h"
#include "web/resource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quil {
namespace {

using namespace std::chrono_literals;

const QString Key = QString::fromLatin1(demo::EquipamentoApiKey);
const QString OtherKey = QStringLiteral("OUTRO000000000000000000000000002");

std::string caixa(int equipamento, const char *abertura, const char *fechamento, int evento = 1)
{
    return QStringLiteral(R"({"eventoId":%1,"equipamentoId":%2,"dtHrAbertura":"%3","dtHrFechamento":"%4"})")
        .arg(evento)
        .arg(equipamento)
        .arg(QLatin1String(abertura), QLatin1String(fechamento))
        .toStdString();
}

std::string venda(const QString &ean, const char *dtHr, int equipamento = 1, int ficha = 1, const char *valor = "8",
                  int evento = 1)
{
    return QStringLiteral(R"({"eventoId":%1,"fichaId":%2,"valor":%3,"dtHr":"%4","ean":"%5","equipamentoId":%6})")
        .arg(evento)
        .arg(ficha)
        .arg(QLatin1String(valor), QLatin1String(dtHr), ean)
        .arg(equipamento)
        .toStdString();
}

std::string reimpressao(const char *dataHora, int equipamento = 1, int ficha = 1)
{
    return QStringLiteral(R"({"fichaId":%1,"equipamentoId":%2,"dataHora":"%3"})")
        .arg(ficha)
        .arg(equipamento)
        .arg(QLatin1String(dataHora))
        .toStdString();
}

std::string item(int tipo, const char *valor, const char *dataHora, const char *abertura = "01/06/2026 10:00:00",
                 int equipamento = 1, const QString &descricao = {})
{
    return QStringLiteral(R"({"equipamentoId":%1,"dtHrAbertura":"%2","tipo":%3,"dataHora":"%4","valor":%5,"descricao":"%6"})")
        .arg(equipamento)
        .arg(QLatin1String(abertura))
        .arg(tipo)
        .arg(QLatin1String(dataHora), QLatin1String(valor),
             descricao.isNull() ? (tipo == 1 ? QStringLiteral("Abertura") : QStringLiteral("Retirada")) : descricao)
        .toStdString();
}

std::string list(std::initializer_list<std::string> records)
{
    std::string out = "[";
    for (const std::string &r : records)
        out += (out.size() > 1 ? "," : "") + r;
    return out + "]";
}

constexpr const char *Caixas = "/rest/equipamento/caixas/add";
constexpr const char *Vendas = "/rest/ficha-venda/add";
constexpr const char *Reimpressoes = "/rest/ficha-reimpressao";
constexpr const char *Itens = "/rest/equipamento/caixas/itens/add";

// A plain TCP connection to the back end, for what no HTTP client library sends.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }
    bool write(const std::string &text) { return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
    // What the back end sent until it closed the connection or `wait` passed; `closed` tells which.
    std::string read(std::chrono::milliseconds wait, bool *closed = nullptr)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                return got;
            }
            got.append(buffer, size_t(n));
        }
        if (closed)
            *closed = false;
        return got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The back end on a demo server database and a free port, serving on its own thread.
class WebBackendTest : public ::testing::Test {
protected:
    WebBackendTest()
    {
        ServerInitOptions options;
        options.equipmentKey = Key;
        options.demo = true;
        options.forcedWrites = false;
        InitServerDatabase(database(), options);
        publicKey = WriteUpdateKeyPair(m_dir.path());
        start({});
    }
    ~WebBackendTest() override
    {
        m_db.reset();
        stopBackend();
        TWebConfig::SetInstance(std::nullopt);
    }

    void start(WebBackendOptions o)
    {
        stopBackend();
        o.database = database();
        if (o.updatePrivateKey.isEmpty())
            o.updatePrivateKey = m_dir.filePath(QStringLiteral("update_private_key.pem"));
        o.port = 0;
        backend = std::make_unique<WebBackend>(o);
        backend->start();
        m_thread = std::thread([this] { backend->run(); });
        TWebConfig config;
        config.Host = QStringLiteral("127.0.0.1");
        config.Port = backend->port();
        config.ReadTimeout = std::chrono::seconds(30);
        TWebConfig::SetInstance(config);
    }
    void stopBackend()
    {
        if (!backend)
            return;
        backend->stop();
        m_thread.join();
        backend.reset();
    }

    QString database() const { return m_dir.filePath(QStringLiteral("demo-server.fdb")); }

    struct Reply {
        int status = 0;
        QString text;
    };

    // A send as the terminal makes it, with its equipment key (none when empty).
    Reply send(const char *path, const std::string &body, const QString &equipmentKey = Key,
               const QString &serviceKey = TWebConfig().ServiceKey)
    {
        httplib::Client client("127.0.0.1", backend->port());
        httplib::Headers headers{{"serviceKey", serviceKey.toStdString()}};
        if (!equipmentKey.isEmpty())
            headers.emplace("X-Quil-Equipamento", equipmentKey.toStdString());
        const auto reply = client.Post(path, headers, body, "application/json");
        return reply ? Reply{reply->status, QString::fromStdString(reply->body)} : Reply{};
    }
    int post(const char *path, const std::string &body, const QString &serviceKey = TWebConfig().ServiceKey)
    {
        return send(path, body, Key, serviceKey).status;
    }

    SqlConnection &db()
    {
        if (!m_db) {
            const TServerConfig login;
            m_db = std::make_unique<SqlConnection>(std::make_unique<FirebirdBackend>(database(), login.User, login.Password));
        }
        return *m_db;
    }
    qint64 count(const QString &table, const QString &where = {})
    {
        const qint64 n = db().asInteger(QStringLiteral("SELECT COUNT(*) FROM ") + table
                                        + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
        db().disconnect(); // the embedded engine: the back end attaches between two counts
        return n;
    }
    // A second terminal of the site.
    void addEquipamento(int id, const QString &key)
    {
        db().execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_APIKEY, EQP_EXCLUIDO, EQP_CAIXA_SITUACAO)"
                                    " VALUES (?, ?, ?, 0, 'Fechado')"),
                     {id, QStringLiteral("Caixa %1").arg(id), key});
        db().disconnect();
    }

    // The dashboard, as a signed-in organiser sees it.
    QString page()
    {
        SetBackOfficeUser(db(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
        db().disconnect();
        return test::SignedInPage(backend->port(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
    }

    QTemporaryDir m_dir;
    QString publicKey;
    std::unique_ptr<WebBackend> backend;
    std::thread m_thread;
    std::unique_ptr<SqlConnection> m_db;
};

TEST_F(WebBackendTest, TheTerminalReadsItsEquipmentCatalogueAndVersion)
{
    const auto equipamento = EquipamentoResource()->Find(Key);
    ASSERT_TRUE(equipamento);
    EXPECT_EQ(equipamento->apikey, Key);
    EXPECT_FALSE(EquipamentoResource()->Find(QStringLiteral("NINGUEM")));
    EXPECT_THROW(EventoResource()->FindAllByEquipamento(QStringLiteral("NINGUEM")), EQuilWebContentNotFound);
    EXPECT_TRUE(StatusResource()->Online());

    const std::vector<TEventoDTO> eventos = EventoResource()->FindAllByEquipamento(Key);
    ASSERT_EQ(eventos.size(), 2u);
    int comLogo = 0, gratis = 0, comVias = 0;
    for (const TEventoDTO &e : eventos) {
        EXPECT_EQ(e.dtInicio, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        ASSERT_TRUE(e.organizador && e.categoria);
        comLogo += !e.organizador->impLogomarca.isEmpty();
        for (const TFichaDTO &f : e.fichas) {
            gratis += f.vlr == Currency();
            comVias += !f.vias.empty();
        }
    }
    EXPECT_EQ(comLogo, 1);
    EXPECT_EQ(gratis, 1);
    EXPECT_EQ(comVias, 1);
    EXPECT_EQ(QByteArray::fromBase64(eventos[1].organizador->impLogomarca.toLatin1()), demo::LogoPng());

    // The published installer is signed with the key pair beside the database.
    const auto versao = VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket);
    ASSERT_TRUE(versao);
    EXPECT_FALSE(versao->versao.isEmpty());
    EXPECT_FALSE(VersaoResource()->FindUltimaVersao(TQuilAplicacao::appPDV));
    httplib::Client client("127.0.0.1", backend->port());
    const std::string path = QUrl(versao->link).path().toStdString();
    const auto installer = client.Get(path);
    const auto signature = client.Get(path + ".sig");
    ASSERT_TRUE(installer && signature);
    EXPECT_TRUE(VerifyUpdateSignature(QByteArray::fromStdString(installer->body), QByteArray::fromStdString(signature->body),
                                      DecodeUpdatePublicKey(publicKey)));

    // Without the service key nothing answers.
    TWebConfig other = TWebConfig::Instance();
    other.ServiceKey = QStringLiteral("OutraChaveQualquer");
    TWebConfig::SetInstance(other);
    EXPECT_FALSE(StatusResource()->Online());
    EXPECT_THROW(EquipamentoResource()->Find(Key), EQuilWebUnauthorized);
    EXPECT_THROW(EventoResource()->FindAllByEquipamento(Key), EQuilWebUnauthorized);
}

// Each send is kept once, all of it or nothing, and answered 409 when it holds nothing new.
TEST_F(WebBackendTest, WhatTerminalsSendIsStoredOnce)
{
    const std::string caixas = list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")});

    EXPECT_EQ(post(Caixas, caixas, QStringLiteral("errada")), 401);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);
    // A sale of an equipment none of whose registers arrived yet waits for them.
    EXPECT_EQ(post(Vendas, list({venda("E1", "01/06/2026 10:05:00")})), 422);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);

    const struct {
        const char *path;
        std::string body;
        const char *table;
        qint64 rows;
    } sends[] = {
        {Caixas, caixas, "EQUIPAMENTO_CAIXA", 1},
        {Vendas, list({venda("E1", "01/06/2026 10:05:00"), venda("E2", "01/06/2026 10:06:00"), venda("E1", "01/06/2026 10:05:00")}),
         "FICHA_VENDA", 2},
        {Reimpressoes, list({reimpressao("01/06/2026 11:00:00")}), "FICHA_REIMPRESSAO", 1},
    };
    for (const auto &s : sends) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(post(s.path, s.body), 200);
        EXPECT_EQ(post(s.path, s.body), 409);
        EXPECT_EQ(count(QString::fromLatin1(s.table)), s.rows);
    }
    // One new sale among known ones is stored alone.
    EXPECT_EQ(post(Vendas, list({venda("E2", "01/06/2026 10:06:00"), venda("E3", "01/06/2026 17:59:59")})), 200);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 3);
    EXPECT_EQ(post(Vendas, "[]"), 400);
    EXPECT_EQ(post(Vendas, "{}"), 400);
}

// A send speaks for the equipment whose key it carries, and for no other.
TEST_F(WebBackendTest, ASendHoldsOnlyTheRecordsOfTheEquipmentOfItsKey)
{
    addEquipamento(2, OtherKey);
    const std::string deOutro = list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00"),
                                      caixa(2, "01/06/2026 10:00:00", "01/06/2026 18:00:00")});
    const struct {
        const char *why;
        QString key;
        std::string body;
    } refused[] = {
        {"no equipment key", QString(), list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})},
        {"unknown equipment key", QStringLiteral("NINGUEM"), list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})},
        {"another equipment's register among its own", Key, deOutro},
        {"another equipment's register alone", OtherKey, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        const Reply reply = send(Caixas, r.body, r.key);
        EXPECT_EQ(reply.status, 403);
        EXPECT_FALSE(reply.text.isEmpty());
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);
    }
    EXPECT_EQ(send(Caixas, list({caixa(2, "01/06/2026 10:00:00", "01/06/2026 18:00:00")}), OtherKey).status, 200);

    // Older terminals, without the header, only when the service is told so; the equipment
    // must still be known.
    WebBackendOptions o;
    o.allowSendsWithoutEquipmentKey = true;
    start(o);
    EXPECT_EQ(send(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")}), QString()).status, 200);
    EXPECT_EQ(send(Caixas, list({caixa(99, "01/06/2026 10:00:00", "01/06/2026 18:00:00")}), QString()).status, 422);
    EXPECT_EQ(send(Caixas, list({caixa(2, "02/06/2026 10:00:00", "02/06/2026 18:00:00")}), Key).status, 403);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 2);
}

// What no terminal could have sold is refused with a reason in Portuguese, never the
// database's own text, and nothing of the send is stored.
TEST_F(WebBackendTest, ValuesAreCheckedAndRefusedWithAReason)
{
    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})), 200);
    const std::string good = venda("BOA", "01/06/2026 10:05:00");
    const struct {
        const char *why;
        const char *path;
        std::string record;
        int status;
    } cases[] = {
        {"a million", Vendas, venda("V1", "01/06/2026 10:05:00", 1, 1, "1000000"), 422},
        {"negative", Vendas, venda("V2", "01/06/2026 10:05:00", 1, 1, "-1e12"), 422},
        {"a ficha of another event", Vendas, venda("V3", "01/06/2026 10:05:00", 1, 6, "8", 1), 422},
        {"an unknown ficha", Vendas, venda("V4", "01/06/2026 10:05:00", 1, 999), 422},
        {"a 10,000-character barcode", Vendas, venda(QString(10000, QLatin1Char('7')), "01/06/2026 10:05:00"), 400},
        {"no barcode", Vendas, venda(QString(), "01/06/2026 10:05:00"), 400},
        {"a date that is none", Vendas, venda("V5", "31/02/2026 10:05:00"), 400},
        {"a register closed before it opened", Caixas, caixa(1, "02/06/2026 10:00:00", "02/06/2026 09:00:00"), 422},
        {"a register of an unknown event", Caixas, caixa(1, "03/06/2026 10:00:00", "03/06/2026 18:00:00", 77), 422},
        {"a reprint of an unknown ficha", Reimpressoes, reimpressao("01/06/2026 11:00:00", 1, 999), 422},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const bool isVenda = std::string_view(c.path) == Vendas;
        const Reply reply = send(c.path, isVenda ? list({good, c.record}) : list({c.record}));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.text.contains(QLatin1String(" da lista"))) << reply.text.toStdString();
        for (const char *inside : {"FICHA", "EQUIPAMENTO", "EVENTO", "SQL", "violation", "overflow", "truncation"})
            EXPECT_FALSE(reply.text.contains(QLatin1String(inside))) << reply.text.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 1);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 0);
}

// A sale is the same sale only with the same barcode, equipment and ficha; a reprint by
// ficha, equipment and the moment (however it is written); a register by equipment and
// opening.
TEST_F(WebBackendTest, RecordsAreTheSameByTheirNaturalKeys)
{
    addEquipamento(2, OtherKey);
    ASSERT_EQ(send(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})).status, 200);
    ASSERT_EQ(send(Caixas, list({caixa(2, "01/06/2026 10:00:00", "01/06/2026 18:00:00")}), OtherKey).status, 200);
    // The same opening of one equipment is one register, whatever event it names.
    EXPECT_EQ(send(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00", 2)})).status, 409);

    // Barcodes are the ficha's and the unit's numbers joined: "1" + "11" and "11" + "1".
    EXPECT_EQ(send(Vendas, list({venda("111", "01/06/2026 10:05:00", 1, 1), venda("111", "01/06/2026 10:05:01", 1, 2)})).status,
              200);
    EXPECT_EQ(send(Vendas, list({venda("111", "01/06/2026 10:05:00", 2, 1)}), OtherKey).status, 200);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_EAN = '111'")), 3);

    EXPECT_EQ(send(Reimpressoes, list({reimpressao("01/06/2026 11:00:00"), reimpressao("1/6/2026 11:0:0")})).status, 200);
    EXPECT_EQ(send(Reimpressoes, list({reimpressao("01/06/2026 11:00:00", 2)}), OtherKey).status, 200);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 2);
}

// A sale outside every register of its equipment is filed under the nearest one and moves
// to its own register when that arrives later: no send is refused for ever.
TEST_F(WebBackendTest, ASaleOutsideEveryRegisterIsStoredUnderTheNearest)
{
    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})), 200);
    const auto caixaDe = [&](const char *ean) {
        const qint64 id = db().asInteger(QStringLiteral("SELECT FVE_EQC_ID FROM FICHA_VENDA WHERE FVE_EAN = ?"), {ean});
        db().disconnect();
        return id;
    };
    const auto caixaAberta = [&](const char *abertura) {
        const qint64 id = db().asInteger(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_DTHR_ABERTURA = ?"),
                                         {QDateTime::fromString(QLatin1String(abertura), QStringLiteral("dd/MM/yyyy HH:mm:ss"))});
        db().disconnect();
        return id;
    };
    EXPECT_EQ(post(Vendas, list({venda("CEDO", "01/06/2026 09:00:00"), venda("TARDE", "01/06/2026 20:00:00")})), 200);
    const qint64 primeiro = caixaAberta("01/06/2026 10:00:00");
    EXPECT_EQ(caixaDe("CEDO"), primeiro);
    EXPECT_EQ(caixaDe("TARDE"), primeiro);

    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 19:00:00", "01/06/2026 23:00:00")})), 200);
    EXPECT_EQ(caixaDe("TARDE"), caixaAberta("01/06/2026 19:00:00"));
    EXPECT_EQ(caixaDe("CEDO"), primeiro);
}

// A register's float and withdrawals are stored under the register of their equipment opened
// in that second, each once; an item of a register the service does not hold, or one no
// terminal makes, is refused with a reason, and nothing of its send is stored.
TEST_F(WebBackendTest, RegisterItemsAreStoredUnderTheirRegisterOnce)
{
    addEquipamento(2, OtherKey);
    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})), 200);
    ASSERT_EQ(send(Caixas, list({caixa(2, "01/06/2026 10:00:00", "01/06/2026 18:00:00")}), OtherKey).status, 200);
    const std::string itens = list({item(1, "100", "01/06/2026 10:00:00"), item(-1, "30", "01/06/2026 12:00:00"),
                                    item(-1, "20.5", "01/06/2026 15:00:00"), item(-1, "30", "01/06/2026 12:00:00")});
    EXPECT_EQ(post(Itens, itens), 200);
    EXPECT_EQ(post(Itens, itens), 409);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")), 3);
    // A second withdrawal of the same amount at another time is another item.
    EXPECT_EQ(post(Itens, list({item(-1, "30", "01/06/2026 12:00:00"), item(-1, "30", "01/06/2026 16:00:00")})), 200);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")), 4);
    const qint64 caixa1 = db().asInteger(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = 1"));
    db().disconnect();
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_EQC_ID = %1").arg(caixa1)), 4);

    const std::string good = item(-1, "1", "01/06/2026 17:00:00");
    const struct {
        const char *why;
        std::string record;
        int status;
        const char *says;
    } cases[] = {
        {"a register the service does not hold", item(1, "100", "02/06/2026 10:00:00", "02/06/2026 10:00:00"), 422,
         "não foi recebido por este serviço"},
        {"a type that is neither float nor withdrawal", item(2, "10", "01/06/2026 17:00:00"), 422, "o tipo 2"},
        {"a negative amount", item(-1, "-5", "01/06/2026 17:00:00"), 422, "negativo"},
        {"a description longer than its column", item(-1, "5", "01/06/2026 17:00:00", "01/06/2026 10:00:00", 1,
                                                      QStringLiteral("Retirada para o banco")), 400, "o limite é 20"},
        {"no description", item(-1, "5", "01/06/2026 17:00:00", "01/06/2026 10:00:00", 1, QStringLiteral("")), 400,
         "falta a descrição"},
        {"a time that is none", item(-1, "5", "31/02/2026 17:00:00"), 400, "Movimentação 2 da lista"},
        {"another equipment's register", item(-1, "5", "01/06/2026 17:00:00", "01/06/2026 10:00:00", 2), 403, "equipamento 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const Reply reply = send(Itens, list({good, c.record}));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.text.contains(QString::fromUtf8(c.says))) << reply.text.toStdString();
        for (const char *inside : {"EQUIPAMENTO_CAIXA", "SQL", "violation", "overflow", "truncation"})
            EXPECT_FALSE(reply.text.contains(QLatin1String(inside))) << reply.text.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")), 4);

    // A server-mode terminal's register keeps the milliseconds of its opening; the items of
    // that second find it.
    db().execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                " EQC_DTHR_FECHAMENTO) VALUES (500, 1, 1, ?, ?)"),
                 {QDateTime(QDate(2026, 6, 3), QTime(10, 0, 0, 250)), QDateTime(QDate(2026, 6, 3), QTime(18, 0))});
    db().disconnect();
    EXPECT_EQ(post(Itens, list({item(1, "50", "03/06/2026 10:00:00", "03/06/2026 10:00:00")})), 200);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_EQC_ID = 500")), 1);
}

// The dashboard's last register of each terminal and the registers' CSV show the float, the
// withdrawals, the sales and the cash the register should hold: float + sales - withdrawals.
TEST_F(WebBackendTest, TheLastRegisterShowsItsFloatWithdrawalsSalesAndExpectedCash)
{
    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})), 200);
    ASSERT_EQ(post(Vendas, list({venda("E1", "01/06/2026 10:05:00"), venda("E2", "01/06/2026 11:05:00")})), 200);
    ASSERT_EQ(post(Itens, list({item(1, "100", "01/06/2026 10:00:00"), item(-1, "30", "01/06/2026 12:00:00"),
                                item(-1, "20.5", "01/06/2026 15:00:00")})),
              200);

    const QString html = page();
    for (const char *shown : {"Fundo de troco R$ 100,00", "Retiradas: 2, R$ 50,50", "Vendas: 2 ficha(s), R$ 16,00",
                              "Esperado em caixa R$ 65,50"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(shown))) << shown << "\n" << html.toStdString();

    const QStringList csv = test::SignedInPage(backend->port(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"),
                                               "/exportar/caixas.csv")
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 2) << csv.join(u'|').toStdString();
    EXPECT_TRUE(csv[0].endsWith(QStringLiteral(";Vendas;Total;Fundo de troco;Retiradas;Total retirado;Esperado em caixa")))
        << csv[0].toStdString();
    EXPECT_TRUE(csv[1].endsWith(QStringLiteral(";2;16,00;100,00;2;50,50;65,50"))) << csv[1].toStdString();
}

// Totals are added without overflow: far beyond what a 64-bit amount of ten-thousandths holds.
TEST_F(WebBackendTest, ThePageAddsTotalsWithoutOverflow)
{
    ASSERT_EQ(post(Caixas, list({caixa(1, "01/06/2026 10:00:00", "01/06/2026 18:00:00")})), 200);
    ASSERT_EQ(post(Vendas, list({venda("A", "01/06/2026 10:05:00")})), 200);
    const qint64 caixaId = db().asInteger(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA"));
    // Written by other software of the site, beside the terminals' sends.
    for (int i = 0; i < 3; ++i) {
        db().execute(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_EQP_ID,"
                                    " FVE_EQC_ID) VALUES (?, 1, 9000000000000000.00, ?, ?, 1, ?)"),
                     {1000 + i, QDateTime(QDate(2026, 6, 1), QTime(11, i)), QStringLiteral("GRANDE%1").arg(i), caixaId});
    }
    db().disconnect();
    const QString html = page();
    // 3 × R$ 9e15 + R$ 8,00, for the ficha, the equipment and the register since the start,
    // and for the equipment's last register on the dashboard: its sales and, without a float
    // or withdrawals, the cash expected in it.
    EXPECT_EQ(html.count(QStringLiteral("R$ 27.000.000.000.000.008,00")), 5) << html.toStdString();
}

// A request announcing more than the service takes is refused before its body is read, and
// what no terminal sends (a body without its length) too.
TEST_F(WebBackendTest, OversizedAndUnboundedBodiesAreRefusedBeforeTheyAreRead)
{
    const std::string key = TWebConfig().ServiceKey.toStdString();
    const struct {
        const char *why;
        std::string head;
        const char *status;
    } cases[] = {
        {"1 GB announced", "Content-Length: 1073741824\r\n", "HTTP/1.1 413"},
        {"16 MB and one byte", "Content-Length: 16777217\r\n", "HTTP/1.1 413"},
        {"chunked", "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
        {"no length", "", "HTTP/1.1 411"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        RawClient client(backend->port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.write("POST /rest/ficha-venda/add HTTP/1.1\r\nHost: 127.0.0.1\r\nserviceKey: " + key
                                 + "\r\nX-Quil-Equipamento: " + Key.toStdString() + "\r\n" + c.head + "\r\n"));
        bool closed = false;
        const std::string reply = client.read(5s, &closed);
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
        EXPECT_TRUE(closed);
    }
    // 16 MB itself is read, and refused only for what it says.
    const std::string body = "[" + std::string(16 * 1024 * 1024 - 2, ' ') + "]";
    EXPECT_EQ(post(Vendas, body), 400);
}

// Clients that trickle their header hold no worker: the others are answered at once, and the
// trickling ones are cut off at the header's deadline.
TEST_F(WebBackendTest, SlowClientsDoNotStarveTheOthers)
{
    WebBackendOptions o;
    o.limits.headerDeadline = 1500ms;
    start(o);
    for (int slow : {8, 20}) {
        SCOPED_TRACE(slow);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < slow; ++i) {
            clients.push_back(std::make_unique<RawClient>(backend->port()));
            ASSERT_TRUE(clients.back()->connected());
            ASSERT_TRUE(clients.back()->write("GET /rest/status HTTP/1.1\r\n"));
        }
        std::atomic<bool> done = false;
        std::thread trickle([&] {
            for (int line = 0; !done; ++line) {
                for (auto &c : clients)
                    c->write("X-Devagar-" + std::to_string(line) + ": 1\r\n");
                std::this_thread::sleep_for(100ms);
            }
        });
        for (int i = 0; i < 5; ++i) {
            httplib::Client client("127.0.0.1", backend->port());
            client.set_connection_timeout(1s);
            client.set_read_timeout(1s);
            const auto started = std::chrono::steady_clock::now();
            const auto reply = client.Get("/rest/status", {{"serviceKey", TWebConfig().ServiceKey.toStdString()}});
            EXPECT_TRUE(reply && reply->status == 200);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
            std::this_thread::sleep_for(100ms);
        }
        // Still trickling when the header's deadline passes: answered 408 and closed.
        for (auto &c : clients) {
            bool closed = false;
            const std::string reply = c->read(4s, &closed);
            EXPECT_TRUE(closed);
            EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
        }
        done = true;
        trickle.join();
    }
}

// Many terminals at once, as after a network outage: every one is answered.
TEST_F(WebBackendTest, TwoHundredConcurrentClientsAreAllAnswered)
{
    std::atomic<int> answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", backend->port());
            client.set_read_timeout(30s);
            const auto reply = client.Get("/rest/status", {{"serviceKey", TWebConfig().ServiceKey.toStdString()}});
            if (reply && reply->status == 200)
                ++answered;
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(answered, 200);
}

// The terminal's own web client names its equipment in every send.
TEST_F(WebBackendTest, TheTerminalSendsItsEquipmentKey)
{
    SetSendingEquipamentoKey(Key);
    TEquipamentoCaixaDTO c;
    c.eventoId = 1;
    c.equipamentoId = 1;
    c.dtHrAbertura = QStringLiteral("01/06/2026 10:00:00");
    c.dtHrFechamento = QStringLiteral("01/06/2026 18:00:00");
    EXPECT_NO_THROW(EquipamentoResource()->SendCaixa({c}));
    c.equipamentoId = 2;
    c.dtHrAbertura = QStringLiteral("02/06/2026 10:00:00");
    EXPECT_THROW(EquipamentoResource()->SendCaixa({c}), EQuilWebRefused);
    SetSendingEquipamentoKey(std::nullopt);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 1);
}

// The organiser's pages and exports need a signed-in organiser; the terminal's resources keep
// their own keys. A page takes no body near what a terminal sends.
TEST_F(WebBackendTest, TheBackOfficeNeedsASignedInOrganiser)
{
    httplib::Client client("127.0.0.1", backend->port());
    for (const char *path : {"/", "/eventos", "/terminais", "/exportar/vendas.csv", "/organizadores/1/logo.png"}) {
        SCOPED_TRACE(path);
        const auto reply = client.Get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 303);
        EXPECT_EQ(reply->get_header_value("Location"), "/entrar");
        EXPECT_EQ(reply->body.find("Festa"), std::string::npos);
    }
    const auto status = client.Get("/rest/status", {{"serviceKey", TWebConfig().ServiceKey.toStdString()}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    const auto large = client.Post("/eventos", std::string(BackOfficeMaxBody + 1, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);

    const QString html = page();
    EXPECT_TRUE(html.contains(QStringLiteral("Vendido hoje"))) << html.toStdString();
    // Behind the TLS proxy the session cookie is Secure; HttpOnly and SameSite=Strict always.
    const auto plain = client.Get("/entrar");
    const auto tls = client.Get("/entrar", {{"X-Forwarded-Proto", "https"}});
    ASSERT_TRUE(plain && tls);
    EXPECT_NE(plain->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(plain->get_header_value("Set-Cookie").find("Secure"), std::string::npos);
    EXPECT_NE(tls->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
}

// Five wrong passwords in a row lock the account for a quarter of an hour, the right one
// included; the lock is the account's, kept in the database, and ends with its time.
TEST_F(WebBackendTest, RepeatedWrongPasswordsLockTheAccount)
{
    SetBackOfficeUser(db(), QStringLiteral("organizador"), QStringLiteral("senha-certa-1"));
    db().disconnect();
    const auto signIn = [&](const char *password) {
        return test::SignedInPage(backend->port(), QStringLiteral("organizador"), QString::fromLatin1(password));
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(signIn("errada").isEmpty());
    EXPECT_FALSE(signIn("senha-certa-1").isEmpty()) << "four failures do not lock";
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(signIn("errada").isEmpty());
    EXPECT_TRUE(signIn("senha-certa-1").isEmpty()) << "locked after five";
    const QDateTime until = db().asValue(QStringLiteral("SELECT USW_BLOQUEADO_ATE FROM USUARIO_WEB")).toDateTime();
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(until), 15 * 60, 60);
    // The quarter of an hour has passed.
    db().execute(QStringLiteral("UPDATE USUARIO_WEB SET USW_BLOQUEADO_ATE = ?"), {QDateTime::currentDateTime().addSecs(-1)});
    db().disconnect();
    EXPECT_FALSE(signIn("senha-certa-1").isEmpty());
    // add-user on an existing account sets its password and lifts a lock.
    EXPECT_FALSE(SetBackOfficeUser(db(), QStringLiteral("organizador"), QStringLiteral("senha-nova-22")));
    db().disconnect();
    EXPECT_TRUE(signIn("senha-certa-1").isEmpty());
    EXPECT_FALSE(signIn("senha-nova-22").isEmpty());
}

// Withdrawing an event or a ficha, removing a via and revoking a key first show a page that
// names what will happen; only its form, with the session's token, does it.
TEST_F(WebBackendTest, DestructiveActionsAskFirstAndNeedTheFormsToken)
{
    SetBackOfficeUser(db(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
    db().disconnect();
    const test::BackOfficeSession session = test::SignIn(backend->port(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
    ASSERT_TRUE(session.ok());
    httplib::Client client("127.0.0.1", backend->port());
    const httplib::Headers cookie{{"Cookie", session.cookie}};
    const auto post = [&](const std::string &path, const httplib::Params &fields) { return client.Post(path, cookie, fields); };
    const auto value = [&](const QString &sql) {
        const qint64 v = db().asInteger(sql);
        db().disconnect();
        return v;
    };
    const QString terminal = db().asText(QStringLiteral("SELECT EQP_NOME FROM EQUIPAMENTO WHERE EQP_ID = 1"));
    db().disconnect();

    struct Case {
        std::string path;
        QString question;
        QString state; // a number the action changes
        qint64 before, after;
    };
    const Case cases[] = {
        {"/eventos/1/retirar", QStringLiteral("Retirar o evento Festa Junina da Vila?"),
         QStringLiteral("SELECT EVE_EXCLUIDO FROM EVENTO WHERE EVE_ID = 1"), 0, 1},
        {"/fichas/1/retirar", QStringLiteral("Retirar a ficha nº 1, Pastel, do evento Festa Junina da Vila?"),
         QStringLiteral("SELECT FIC_EXCLUIDO FROM FICHA WHERE FIC_ID = 1"), 0, 1},
        {"/vias/1/remover", QStringLiteral("Remover a via nº 1 (Combo - Pastel, R$ 8,00) da ficha Combo Pastel e Refrigerante?"),
         QStringLiteral("SELECT COUNT(*) FROM FICHA_VIA WHERE FIV_ID = 1"), 1, 0},
        {"/terminais/1/revogar", QStringLiteral("Revogar a chave do terminal %1?").arg(terminal),
         QStringLiteral("SELECT EQP_EXCLUIDO FROM EQUIPAMENTO WHERE EQP_ID = 1"), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto confirm = client.Get(c.path, cookie);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->status, 200);
        const QString page = QString::fromStdString(confirm->body);
        EXPECT_TRUE(page.contains(c.question.toHtmlEscaped())) << confirm->body;
        EXPECT_TRUE(page.contains(QStringLiteral("action=\"%1\"").arg(QString::fromStdString(c.path))));
        EXPECT_TRUE(page.contains(QStringLiteral(">Voltar</a>")));
        EXPECT_EQ(value(c.state), c.before) << "the confirmation page changes nothing";
        // Without the token, or with another one, the form is refused and nothing changes.
        for (const httplib::Params &fields : {httplib::Params{}, httplib::Params{{"csrf", std::string(64, '0')}}}) {
            const auto refused = post(c.path, fields);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403);
            EXPECT_EQ(value(c.state), c.before);
        }
        const auto done = post(c.path, {{"csrf", session.csrf}});
        ASSERT_TRUE(done);
        EXPECT_EQ(done->status, 303);
        EXPECT_EQ(value(c.state), c.after);
    }

    // The ficha's other via is number 1 now, as the terminal's receipt counts a unit by it,
    // and the terminals download it alone.
    EXPECT_EQ(value(QStringLiteral("SELECT FIV_NUMERO FROM FICHA_VIA WHERE FIV_ID = 2")), 1);
    // A revoked key is unknown to the service until it is reactivated; the same key then works.
    EXPECT_FALSE(EquipamentoResource()->Find(Key));
    const auto refused = post("/terminais/1/reativar", {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_FALSE(EquipamentoResource()->Find(Key));
    const auto reactivated = post("/terminais/1/reativar", {{"csrf", session.csrf}});
    ASSERT_TRUE(reactivated);
    EXPECT_EQ(reactivated->status, 303);
    const auto found = EquipamentoResource()->Find(Key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 1);
    const auto restored = post("/eventos/1/restaurar", {{"csrf", session.csrf}});
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, 303);
    bool combo = false;
    for (const TEventoDTO &e : EventoResource()->FindAllByEquipamento(Key)) {
        for (const TFichaDTO &f : e.fichas) {
            if (f.id == 5) {
                combo = true;
                ASSERT_EQ(f.vias.size(), 1u);
                EXPECT_EQ(f.vias[0].id, 2);
                EXPECT_EQ(f.vias[0].numero, 1);
            }
        }
    }
    EXPECT_TRUE(combo) << "the combo is in the download";

    // What is gone or never was is said so; a second removal of one via finds nothing.
    for (const char *path : {"/vias/1/remover", "/terminais/99/revogar", "/fichas/99/retirar", "/eventos/99/retirar", "/terminais/99"}) {
        SCOPED_TRACE(path);
        const auto page = client.Get(path, cookie);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 404);
        const auto sent = post(path, {{"csrf", session.csrf}, {"nome", "Caixa"}});
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 404);
    }
}

// A terminal's name fits its column and is never blank; a refused name is said beside the
// field and changes nothing.
TEST_F(WebBackendTest, ATerminalIsRenamedWithinItsColumn)
{
    SetBackOfficeUser(db(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
    db().disconnect();
    const test::BackOfficeSession session = test::SignIn(backend->port(), QStringLiteral("organizador"), QStringLiteral("senha-de-teste"));
    ASSERT_TRUE(session.ok());
    httplib::Client client("127.0.0.1", backend->port());
    const auto stored = [&] {
        const SqlResult r = db().fetch(QStringLiteral("SELECT EQP_NOME, EQP_CORTESIA FROM EQUIPAMENTO WHERE EQP_ID = 1"));
        db().disconnect();
        return std::pair(r.rows[0][0].toText(), r.rows[0][1].toInt64());
    };
    const auto before = stored();
    struct Case {
        QString nome;
        const char *refusal; // empty when stored
    };
    const Case cases[] = {
        {QString(), "Preencha este campo."},
        {QStringLiteral("   "), "Preencha este campo."},
        {QString(101, u'C'), "Use no máximo 100 caracteres (tem 101)."},
        {QString(101, u'ã'), "Use no máximo 100 caracteres (tem 101)."},
        {QString(100, u'ã'), ""},
        {QStringLiteral("  Caixa da Entrada  "), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome.toStdString());
        const auto reply = client.Post("/terminais/1", {{"Cookie", session.cookie}},
                                       httplib::Params{{"csrf", session.csrf}, {"nome", c.nome.toStdString()}, {"cortesia", "1"}});
        ASSERT_TRUE(reply);
        if (*c.refusal) {
            EXPECT_EQ(reply->status, 422);
            EXPECT_NE(reply->body.find(std::string("<span class=\"msg\" id=\"e-nome\">") + c.refusal), std::string::npos) << reply->body;
            EXPECT_EQ(stored(), before);
        } else {
            EXPECT_EQ(reply->status, 303);
            EXPECT_EQ(stored(), std::pair(c.nome.trimmed(), qint64(1)));
        }
    }
}

TEST(BackOfficePasswords, AreKeptAsSaltedScryptHashes)
{
    const QString a = HashPassword(QStringLiteral("festa-junina"));
    const QString b = HashPassword(QStringLiteral("festa-junina"));
    EXPECT_TRUE(a.startsWith(QLatin1String("scrypt$15$8$1$")));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QLatin1String("festa")));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("festa-junina"), a));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("festa-junina!"), a));
    // A hand-written row that would cost the machine, or is no hash at all.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("festa-junina"), QString(a).replace(QLatin1String("$15$"), QLatin1String("$30$"))));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("festa-junina"), QStringLiteral("festa-junina")));
}

} // namespace
} // namespace quil
