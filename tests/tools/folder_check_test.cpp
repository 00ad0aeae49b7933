#include "base/app_paths.h"
#include "platform/printers.h"
#include "shell/properties_file.h"
#include "support/fake_web_service.h"
#include "support/temp_terminal.h"
#include "ticket/store/ticket_database.h"
#include "tools/folder_check.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FakeReply;

const QString Queue = QStringLiteral("QuilPDF");
const QString StoppedQueue = QStringLiteral("QuilPDFStopped");
const QString ServiceKey = QStringLiteral("ChaveDoServicoQueNuncaAparece-01");
const QString OtherDatabaseKey = QStringLiteral("OutraChaveDoBanco");

const QString TicketFile = QStringLiteral("QuilTicket.properties");
const QString WebFile = QStringLiteral("QuilWeb.properties");
const QString Database = QStringLiteral("Banco de dados (QuilTicket.db)");
const QString Printer = QStringLiteral("Impressora (Ticket.Printer)");
const QString Service = QStringLiteral("Serviço web");
const QString Equipment = QStringLiteral("Equipamento (Ticket.ApiKey)");
const QString Margins = QStringLiteral("Margens da impressão (Ticket.Margem...)");

// Every file of a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        files.insert(info.fileName(), info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "<pasta>");
    }
    return files;
}

void setSetting(const QString &path, const QString &key, const QString &value)
{
    PropertiesFile file = PropertiesFile::loadIfExists(path).value_or(PropertiesFile(path));
    file.setValue(key, value);
    file.save();
}

QStringList failing(const std::vector<FolderCheckLine> &lines)
{
    QStringList subjects;
    for (const FolderCheckLine &line : lines) {
        if (!line.ok)
            subjects << line.subject;
    }
    return subjects;
}

QString detailOf(const std::vector<FolderCheckLine> &lines, const QString &subject)
{
    for (const FolderCheckLine &line : lines) {
        if (line.subject == subject)
            return line.detail;
    }
    return {};
}

// Demo terminal folders as a site installs them, next to a web service that knows their
// equipment.
class FolderCheckTest : public ::testing::Test {
protected:
    FolderCheckTest()
    {
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200));
    }
    ~FolderCheckTest() override { CloseTicketConnection(); }

    // A demo folder whose web settings point at the fake service; the printer is the CUPS
    // queue of the print tests when this machine has it.
    QString demoFolder(const QString &name)
    {
        const QString folder = terminal.file(name);
        DemoTicketFolder(folder, printerReady ? Queue : QString());
        const QString key = setting(folder, TicketFile, QStringLiteral("Ticket.ApiKey"));
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/equipamento/") + key,
               FakeReply::json(200, R"({"id": 1, "nome": "Caixa 1", "serial": "DEMO-0001", "apikey": ")" + key.toUtf8()
                                        + R"("})"));
        const QString webSettings = QDir(folder).filePath(WebFile);
        setSetting(webSettings, QStringLiteral("Web.Host"), QStringLiteral("127.0.0.1"));
        setSetting(webSettings, QStringLiteral("Web.Port"), QString::number(web.port()));
        setSetting(webSettings, QStringLiteral("Web.ServiceKey"), ServiceKey);
        return folder;
    }

    static QString setting(const QString &folder, const QString &file, const QString &key)
    {
        return PropertiesFile::load(QDir(folder).filePath(file)).value(key);
    }

    int runCheck(const QString &folder)
    {
        out.clear();
        QTextStream o(&out);
        QString errors;
        QTextStream e(&errors);
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("check"), folder}, o, e);
    }

    const bool printerReady = Printers::isInstalled(Queue);
    test::TempTerminal terminal;
    test::FakeWebService web;
    QString out;
};

TEST_F(FolderCheckTest, HealthyFolderIsReadyForTheFirstSale)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    const auto before = snapshot(folder);

    const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
    ASSERT_EQ(lines.size(), 8u);
    QStringList expectedFailures;
    if (!printerReady)
        expectedFailures << Printer;
    EXPECT_EQ(failing(lines), expectedFailures);
    EXPECT_EQ(detailOf(lines, Database), QStringLiteral("abre com a chave padrão; esquema atualizado"));
    EXPECT_EQ(detailOf(lines, Service), QStringLiteral("http://127.0.0.1:%1 responde").arg(web.port()));
    EXPECT_EQ(detailOf(lines, Equipment), QStringLiteral("o serviço web conhece a chave: equipamento 1, \"Caixa 1\""));
    EXPECT_TRUE(detailOf(lines, QStringLiteral("Logs.properties")).startsWith(QStringLiteral("ausente;")));
    EXPECT_EQ(snapshot(folder), before); // no Logs.properties, no database log files, nothing rewritten
    for (const test::FakeRequest &request : web.requests())
        EXPECT_EQ(request.header("serviceKey"), ServiceKey.toUtf8());

    if (!printerReady)
        GTEST_SKIP() << "CUPS has no queue \"QuilPDF\" (scripts/cups-setup prepares it where CUPS can run): "
                        "no folder here can pass the printer check";
    EXPECT_EQ(runCheck(folder), 0) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("\nOK    ")), 8) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("Tudo OK: a pasta está pronta para a primeira venda.\n")));
    const QString apiKey = setting(folder, TicketFile, QStringLiteral("Ticket.ApiKey"));
    EXPECT_FALSE(out.contains(apiKey));
    EXPECT_FALSE(out.contains(ServiceKey));
}

// Each fault of a demo folder fails its own lines, leaves the others OK and changes nothing.
TEST_F(FolderCheckTest, EachFaultFailsItsOwnLine)
{
    const quint16 closedPort = test::closedLoopbackPort();
    const QString stopped = Printers::isInstalled(StoppedQueue) ? QStringLiteral("está parada")
                                                                : QStringLiteral("não está instalada");
    using Fault = std::function<void(const QDir &)>;
    const auto set = [](const QString &file, const char *key, const QString &value) -> Fault {
        return [=](const QDir &d) { setSetting(d.filePath(file), QLatin1String(key), value); };
    };
    const auto remove = [](const QString &file) -> Fault { return [=](const QDir &d) { QFile::remove(d.filePath(file)); }; };
    struct Case {
        const char *name;
        std::vector<Fault> faults;
        QStringList failing;
        QString subject; // whose detail must contain `detail`
        QString detail;
    };
    const QString db = QStringLiteral("QuilTicket.db");
    const Case cases[] = {
        {"no terminal settings", {remove(TicketFile)}, {TicketFile, Printer, Equipment}, TicketFile,
         QStringLiteral("não encontrado; o terminal não inicia sem ele")},
        {"terminal settings that are a folder", {remove(TicketFile), [](const QDir &d) { d.mkdir(TicketFile); }},
         {TicketFile, Printer, Equipment}, TicketFile, QStringLiteral("não é um arquivo")},
        {"wrong database key", {set(TicketFile, "Ticket.DatabaseKey", OtherDatabaseKey)}, {Database}, Database,
         QStringLiteral("não abre com a chave de Ticket.DatabaseKey")},
        {"no database", {remove(db)}, {Database}, Database, QStringLiteral("não encontrado")},
        {"a database file that is no database",
         {[&](const QDir &d) {
             QFile file(d.filePath(db));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(4096, 'x'));
         }},
         {Database}, Database, QStringLiteral("não abre com a chave padrão")},
        {"printer not installed", {set(TicketFile, "Ticket.Printer", QStringLiteral("Inexistente"))}, {Printer}, Printer,
         QStringLiteral("A impressora \"Inexistente\" não está instalada")},
        {"printer stopped", {set(TicketFile, "Ticket.Printer", StoppedQueue)}, {Printer}, Printer, stopped},
        {"no printer, even with ticket printing off",
         {set(TicketFile, "Ticket.Printer", QString()),
          set(TicketFile, "Ticket.ImpressaoDesabilitada", QStringLiteral("Sim"))},
         {Printer}, Printer, QStringLiteral("A impressora não foi configurada")},
        {"no web settings", {remove(WebFile)}, {Service, Equipment}, WebFile,
         QStringLiteral("ausente; valem os padrões: Web.Host vazio, Web.Port 0")},
        {"web port that is no port", {set(WebFile, "Web.Port", QStringLiteral("80a"))}, {WebFile, Service, Equipment},
         WebFile, QStringLiteral("Web.Port \"80a\" não é uma porta")},
        {"service down", {set(WebFile, "Web.Port", QString::number(closedPort))}, {Service, Equipment}, Equipment,
         QStringLiteral("Não foi possível conectar ao servidor web")},
        {"unknown equipment key", {set(TicketFile, "Ticket.ApiKey", QStringLiteral("DESCONHECIDA"))}, {Equipment},
         Equipment, QStringLiteral("o serviço web não conhece a chave")},
        {"no equipment key", {set(TicketFile, "Ticket.ApiKey", QString())}, {Equipment}, Equipment,
         QStringLiteral("chave não configurada")},
        {"a top margin longer than the page", {set(TicketFile, "Ticket.MargemTopo", QStringLiteral("100"))}, {Margins},
         Margins, QStringLiteral("não deixam espaço na página")},
        {"a negative margin", {set(TicketFile, "Ticket.MargemEsquerda", QStringLiteral("-3"))}, {Margins}, Margins,
         QStringLiteral("A margem esquerda (Ticket.MargemEsquerda=-3) não pode ser negativa")},
        {"sides wider than the paper allows", {set(TicketFile, "Ticket.MargemDireita", QStringLiteral("30"))},
         {Margins}, Margins, QStringLiteral("a ficha precisa de 48.419 mm")},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = demoFolder(QStringLiteral("caixa%1").arg(++index));
        for (const Fault &fault : c.faults)
            fault(QDir(folder));
        const auto before = snapshot(folder);

        const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
        QStringList expected = c.failing;
        if (!printerReady && !expected.contains(Printer))
            expected << Printer;
        std::sort(expected.begin(), expected.end());
        QStringList actual = failing(lines);
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(detailOf(lines, c.subject).contains(c.detail)) << detailOf(lines, c.subject).toStdString();
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST_F(FolderCheckTest, ABrokenFolderReportsEveryFailureAndExitsNonZero)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    const QDir dir(folder);
    setSetting(dir.filePath(TicketFile), QStringLiteral("Ticket.DatabaseKey"), OtherDatabaseKey);
    setSetting(dir.filePath(TicketFile), QStringLiteral("Ticket.Printer"), QStringLiteral("Inexistente"));
    setSetting(dir.filePath(WebFile), QStringLiteral("Web.Port"), QString::number(test::closedLoopbackPort()));

    EXPECT_EQ(runCheck(folder), 1);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 10) << out.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Verificação da pasta do terminal ") + folder);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^FALHA "))).size(), 4) << out.toStdString();
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("FALHA Banco de dados")));
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("FALHA Impressora")));
    EXPECT_TRUE(lines.at(6).startsWith(QStringLiteral("FALHA Serviço web: http://127.0.0.1:")));
    EXPECT_TRUE(lines.at(7).startsWith(QStringLiteral("FALHA Equipamento")));
    EXPECT_EQ(lines.last(), QStringLiteral("4 itens falharam."));
    EXPECT_FALSE(out.contains(OtherDatabaseKey));
    EXPECT_FALSE(out.contains(ServiceKey));
}

// The terminal upgrades the schema at its first start; the check only reports what is missing.
TEST_F(FolderCheckTest, ReportsAnOldSchemaWithoutUpgradingIt)
{
    const QString folder = terminal.file(QStringLiteral("caixa"));
    InitTicketFolder(folder, Queue, QStringLiteral("K"));
    const auto before = snapshot(folder);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(detailOf(CheckTicketFolder(folder), Database),
                  QStringLiteral("abre com a chave padrão, mas o esquema não está atualizado (falta "
                                 "EQUIPAMENTO_CAIXA_ITEM, FICHA_REIMPRESSAO, EVENTO.EVE_LOGO_CABECALHO, FICHA_VIA); "
                                 "o terminal o atualiza ao iniciar"));
    }
    EXPECT_EQ(snapshot(folder), before);
}

// A running terminal holds the database open with its write-ahead log beside it: the check
// reads through the log and leaves the files as the terminal has them.
TEST_F(FolderCheckTest, ChecksTheDatabaseOfARunningTerminal)
{
    const QString folder = terminal.file(QStringLiteral("caixa"));
    InitTicketFolder(folder, Queue, QStringLiteral("K"));
    AppPaths::setDir(folder);
    TicketConnection(); // upgrades the schema; the change is still in the log
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("QuilTicket.db-wal"))));
    auto before = snapshot(folder);
    before.remove(QStringLiteral("QuilTicket.db-shm")); // shared memory: readers take their marks in it

    EXPECT_EQ(detailOf(CheckTicketFolder(folder), Database),
              QStringLiteral("abre com a chave padrão; esquema atualizado"));
    auto after = snapshot(folder);
    EXPECT_TRUE(after.contains(QStringLiteral("QuilTicket.db-shm")));
    after.remove(QStringLiteral("QuilTicket.db-shm"));
    EXPECT_EQ(after, before);
    TicketConnection().execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_NOME = EQP_NOME")); // still usable
}

} // namespace
} // namespace quil
