#include "tools/web_demo.h"

#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "support/fake_web_service.h"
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

#include <thread>

namespace quil {
namespace {

const QString Key = QString::fromLatin1(demo::EquipamentoApiKey);

// The demo back end on a demo server database and a free port, serving on its own thread.
class WebDemoTest : public ::testing::Test {
protected:
    WebDemoTest()
    {
        ServerInitOptions options;
        options.equipmentKey = Key;
        options.demo = true;
        options.forcedWrites = false;
        InitServerDatabase(database(), options);
        publicKey = WriteUpdateKeyPair(m_dir.path());
        WebDemoOptions o;
        o.database = database();
        o.updatePrivateKey = m_dir.filePath(QStringLiteral("update_private_key.pem"));
        o.port = 0;
        demo = std::make_unique<WebDemo>(o);
        demo->start();
        m_thread = std::thread([this] { demo->run(); });
        TWebConfig config;
        config.Host = QStringLiteral("127.0.0.1");
        config.Port = demo->port();
        config.ReadTimeout = std::chrono::seconds(30);
        TWebConfig::SetInstance(config);
    }
    ~WebDemoTest() override
    {
        demo->stop();
        m_thread.join();
        demo.reset();
        TWebConfig::SetInstance(std::nullopt);
    }

    QString database() const { return m_dir.filePath(QStringLiteral("demo-server.fdb")); }

    // A send as the terminal makes it, with its status.
    int post(const char *path, const std::string &body, const QString &serviceKey = TWebConfig().ServiceKey)
    {
        httplib::Client client("127.0.0.1", demo->port());
        const auto reply = client.Post(path, {{"serviceKey", serviceKey.toStdString()}}, body, "application/json");
        return reply ? reply->status : 0;
    }

    qint64 count(const QString &table)
    {
        const TServerConfig login;
        SqlConnection db(std::make_unique<FirebirdBackend>(database(), login.User, login.Password));
        return db.asInteger(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    }

    QTemporaryDir m_dir;
    QString publicKey;
    std::unique_ptr<WebDemo> demo;
    std::thread m_thread;
};

TEST_F(WebDemoTest, TheTerminalReadsItsEquipmentCatalogueAndVersion)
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

    // The published installer is signed with the key pair it was given.
    const auto versao = VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket);
    ASSERT_TRUE(versao);
    EXPECT_FALSE(versao->versao.isEmpty());
    EXPECT_FALSE(VersaoResource()->FindUltimaVersao(TQuilAplicacao::appPDV));
    httplib::Client client("127.0.0.1", demo->port());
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
TEST_F(WebDemoTest, WhatTerminalsSendIsStoredOnce)
{
    const std::string caixa =
        R"([{"eventoId":1,"equipamentoId":1,"dtHrAbertura":"01/06/2026 10:00:00","dtHrFechamento":"01/06/2026 18:00:00"}])";
    const auto venda = [](const char *ean, const char *dtHr) {
        return QStringLiteral(R"({"eventoId":1,"fichaId":1,"valor":8,"dtHr":"%1","ean":"%2","equipamentoId":1})")
            .arg(QLatin1String(dtHr), QLatin1String(ean))
            .toStdString();
    };
    const std::string reimpressao = R"([{"fichaId":1,"equipamentoId":1,"dataHora":"01/06/2026 11:00:00"}])";

    EXPECT_EQ(post("/rest/equipamento/caixas/add", caixa, QStringLiteral("errada")), 401);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);
    // A sale before its register was sent is refused, and so is the rest of its request.
    EXPECT_EQ(post("/rest/ficha-venda/add", "[" + venda("E1", "01/06/2026 10:05:00") + "]"), 422);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);

    const struct {
        const char *path;
        std::string body;
        const char *table;
        qint64 rows;
    } sends[] = {
        {"/rest/equipamento/caixas/add", caixa, "EQUIPAMENTO_CAIXA", 1},
        {"/rest/ficha-venda/add",
         "[" + venda("E1", "01/06/2026 10:05:00") + "," + venda("E2", "01/06/2026 10:06:00") + ","
             + venda("E1", "01/06/2026 10:05:00") + "]",
         "FICHA_VENDA", 2},
        {"/rest/ficha-reimpressao", reimpressao, "FICHA_REIMPRESSAO", 1},
    };
    for (const auto &s : sends) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(post(s.path, s.body), 200);
        EXPECT_EQ(post(s.path, s.body), 409);
        EXPECT_EQ(count(QString::fromLatin1(s.table)), s.rows);
    }
    // One new sale among known ones is stored alone.
    EXPECT_EQ(post("/rest/ficha-venda/add", "[" + venda("E2", "01/06/2026 10:06:00") + "," + venda("E3", "01/06/2026 17:59:59") + "]"),
              200);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 3);
    EXPECT_EQ(post("/rest/ficha-venda/add", "[]"), 400);
    EXPECT_EQ(post("/rest/ficha-venda/add", "{}"), 400);
}

} // namespace
} // namespace quil
