/*
 * Tests the ticket terminal's folder check in two forms: CheckTicketFolder, which returns one
 * FolderCheckLine per subject, and the "check" command of RunTicketAdmin, which prints those lines
 * and exits 0 or 1. Most tests build a demo folder that points at a fake web service, then break
 * one part of it and compare the failing subjects and their detail text. Taking a snapshot of the
 * folder before and after each check shows that the check only reads. The printer line depends on
 * whether this machine has the print queue, so when printerReady is false the expectations add
 * that line as a failure.
 */
#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "platform/printers.h"
#include "shell/properties_file.h"
#include "support/fake_web_service.h"
#include "support/file_modes.h"
#include "support/temp_terminal.h"
#include "base/sql_connection.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "server/firebird_backend.h"
#include "tools/folder_check.h"
#include "tools/server_admin.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quil {
namespace {

using test::FakeReply;

// The print queue the demo folder names when this machine has it installed; printerReady checks
// for it once per fixture.
const QString Queue = QStringLiteral("QuilPDF");
// Named by the stopped-printer case; the expected detail depends on whether this queue is
// installed.
const QString StoppedQueue = QStringLiteral("QuilPDFStopped");
// Written as Web.ServiceKey in each demo folder; the tests require every request to carry it in
// the serviceKey header and the printed output never to contain it.
const QString ServiceKey = QStringLiteral("ChaveDoServicoQueNuncaAparece-01");
// Differs from the key the demo folder's store was made with, so the database cannot open with it;
// the printed output must not contain it either.
const QString OtherDatabaseKey = QStringLiteral("OutraChaveDoBanco");

// The settings file names are also the subjects of their own check lines, as the fault cases show.
const QString TicketFile = QStringLiteral("QuilTicket.properties");
const QString WebFile = QStringLiteral("QuilWeb.properties");
// Subjects exactly as CheckTicketFolder names its lines; failing() and detailOf() match on these
// strings.
const QString Database = QStringLiteral("Banco de dados (QuilTicket.db)");
const QString Printer = QStringLiteral("Impressora (Ticket.Printer)");
const QString Service = QStringLiteral("Serviço web");
const QString Equipment = QStringLiteral("Equipamento (Ticket.ApiKey)");
const QString Margins = QStringLiteral("Margens da impressão (Ticket.Margem...)");

// Every file of a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keyed by file name; only the folder's direct entries are recorded, not what lies inside
    // subfolders.
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        // A directory, or a file that fails to open, maps to the marker "<pasta>". A folder put in
        // place of a file therefore still changes the snapshot, and comparing two snapshots with
        // == catches any entry that was created, removed or rewritten.
        files.insert(info.fileName(), info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "<pasta>");
    }
    return files;
}

void setSetting(const QString &path, const QString &key, const QString &value)
{
    // Starts an empty file at the path when none exists, so a fault can add a key to a settings
    // file the demo folder lacks.
    PropertiesFile file = PropertiesFile::loadIfExists(path).value_or(PropertiesFile(path));
    // An empty value still writes the key. The fault cases rely on this to blank Ticket.Printer or
    // Ticket.ApiKey instead of removing them.
    file.setValue(key, value);
    file.save();
}

// Returns the subjects of the lines that are not ok, in the order CheckTicketFolder produced them.
// Tests that care about that order compare the result directly; the others sort it first.
QStringList failing(const std::vector<FolderCheckLine> &lines)
{
    QStringList subjects;
    for (const FolderCheckLine &line : lines) {
        if (!line.ok)
            subjects << line.subject;
    }
    return subjects;
}

// Returns the detail of the first line with this subject. When no line has the subject it returns
// an empty string, so a contains() test for a non-empty detail on a missing subject fails.
QString detailOf(const std::vector<FolderCheckLine> &lines, const QString &subject)
{
    for (const FolderCheckLine &line : lines) {
        if (line.subject == subject)
            return line.detail;
    }
    return {};
}

// The demo folder's equipment key, in its settings and its equipment row.
const QString DemoKey = QStringLiteral("DEMO0000000000000000000000000001");

// One flipped bit in the middle of an index's root page.
void flipAByteOfAnIndexPage(const QString &folder)
{
    // The scope stays open for the whole function, around the read-only connection that takes
    // TicketDatabaseKey().
    const ScopedAppDir scope(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("QuilTicket.db"));
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        // The connection lives only inside this block. It is closed before the file is rewritten
        // byte by byte.
        SqlConnection db(std::make_unique<SqliteBackend>(path, TicketDatabaseKey(), SqliteBackend::Mode::ReadOnly));
        // Looks up the root page number of one index in the schema table. Damaging that page
        // leaves the tables readable, so only an integrity check can find the fault.
        page = db.asInteger(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'IX_FVE_DTHR'"));
        pageSize = db.asInteger(QStringLiteral("PRAGMA page_size"));
    }
    QFile file(path);
    // Requiring a page above 1 keeps the damage off the first page, which holds the file header
    // and the schema.
    ASSERT_TRUE(page > 1 && file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Pages are numbered from 1, so the page starts at (page - 1) * pageSize. For example, page 5
    // with 4096-byte pages starts at 16384, and adding half a page gives offset 18432. XOR with
    // 0x01 flips only the lowest bit of that byte.
    bytes[(page - 1) * pageSize + pageSize / 2] ^= 0x01;
    // Writes the whole buffer back from the start, so the file keeps its length and only that one
    // bit differs.
    file.seek(0);
    file.write(bytes);
}

// Demo terminal folders as a site installs them, next to a web service that knows their
// equipment.
class FolderCheckTest : public ::testing::Test {
protected:
    // Every folder's Service line passes by default. Tests that need a failure register another
    // reply for the same route.
    FolderCheckTest()
    {
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200));
    }
    // Closes the shared connection that TicketConnection() opens, so a test that used it leaves
    // nothing open for the next test.
    ~FolderCheckTest() override { CloseTicketConnection(); }

    // A demo folder whose web settings point at the fake service; the printer is the CUPS
    // queue of the print tests when this machine has it.
    QString demoFolder(const QString &name)
    {
        // Each call adds one more folder under the same temporary terminal. All of these folders
        // share the single fake service.
        const QString folder = terminal.file(name);
        DemoTicketFolder(folder, printerReady ? Queue : QString());
        // The key is read after DemoTicketFolder writes it, so the fake equipment record can echo
        // it back as its apikey.
        const QString key = setting(folder, TicketFile, QStringLiteral("Ticket.ApiKey"));
        // WEB mode makes the Service and Equipment lines ask the fake service; the server-mode
        // test switches this to Server.
        setSetting(QDir(folder).filePath(TicketFile), QStringLiteral("Ticket.Conexao"), QStringLiteral("WEB"));
        // Registers the record for this key as equipment 1, "Caixa 1". The healthy folder's
        // Equipment detail quotes exactly these values.
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/equipamento/") + key,
               FakeReply::json(200, R"({"id": 1, "nome": "Caixa 1", "serial": "DEMO-0001", "apikey": ")" + key.toUtf8()
                                        + R"("})"));
        const QString webSettings = QDir(folder).filePath(WebFile);
        // Points the folder's web settings at the fake service on loopback, using the port the
        // service was given.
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
        // Cleared first, so out holds only the output of this run.
        out.clear();
        QTextStream o(&out);
        QString errors;
        QTextStream e(&errors);
        // The arguments form a full command line, with the program name first. Error output is
        // captured and then dropped; only the exit status and out are examined.
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("check"), folder}, o, e);
    }

    // Evaluated once, when the fixture is built; every test in the fixture then branches on the
    // same value.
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
    // A folder in web mode yields nine lines; the count does not depend on whether the printer is
    // ready.
    ASSERT_EQ(lines.size(), 9u);
    QStringList expectedFailures;
    // Without the queue, the printer line is the only expected failure.
    if (!printerReady)
        expectedFailures << Printer;
    EXPECT_EQ(failing(lines), expectedFailures);
    EXPECT_EQ(detailOf(lines, Database),
              QStringLiteral("abre com a chave de Ticket.DatabaseKey; íntegro, aceita gravação; esquema atualizado"));
    EXPECT_EQ(detailOf(lines, Service), QStringLiteral("http://127.0.0.1:%1 responde").arg(web.port()));
    EXPECT_EQ(detailOf(lines, Equipment),
              QStringLiteral("o serviço web conhece a chave do equipamento 1 gravada no banco: equipamento 1, \"Caixa 1\""));
    EXPECT_TRUE(detailOf(lines, QStringLiteral("Logs.properties")).startsWith(QStringLiteral("ausente;")));
    EXPECT_EQ(snapshot(folder), before); // no Logs.properties, no database log files, nothing rewritten
    // Every request the check sent, whether for status or for equipment, must carry the folder's
    // service key.
    for (const test::FakeRequest &request : web.requests())
        EXPECT_EQ(request.header("serviceKey"), ServiceKey.toUtf8());

    // The library-level expectations above run first. The command's exit status is 0 only when all
    // nine lines pass, which needs the queue.
    if (!printerReady)
        GTEST_SKIP() << "CUPS has no queue \"QuilPDF\" (scripts/cups-setup prepares it where CUPS can run): "
                        "no folder here can pass the printer check";
    EXPECT_EQ(runCheck(folder), 0) << out.toStdString();
    // Each result line follows the header line, so it starts right after a newline; nine matches
    // means all nine lines are OK.
    EXPECT_EQ(out.count(QStringLiteral("\nOK    ")), 9) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("Tudo OK: a pasta está pronta para a primeira venda.\n")));
    // The printed report must not echo either secret from the settings.
    const QString apiKey = setting(folder, TicketFile, QStringLiteral("Ticket.ApiKey"));
    EXPECT_FALSE(out.contains(apiKey));
    EXPECT_FALSE(out.contains(ServiceKey));
}

// Each fault of a demo folder fails its own lines, leaves the others OK and changes nothing.
TEST_F(FolderCheckTest, EachFaultFailsItsOwnLine)
{
    // Gives a loopback port where nothing is listening, so connecting to it is refused.
    const quint16 closedPort = test::closedLoopbackPort();
    // The detail depends on this machine: a queue that is installed but stopped, or a queue that
    // is absent.
    const QString stopped = Printers::isInstalled(StoppedQueue) ? QStringLiteral("está parada")
                                                                : QStringLiteral("não está instalada");
    using Fault = std::function<void(const QDir &)>;
    // Builds a fault that writes one setting into one of the folder's files when the fault is
    // applied.
    const auto set = [](const QString &file, const char *key, const QString &value) -> Fault {
        return [=](const QDir &d) { setSetting(d.filePath(file), QLatin1String(key), value); };
    };
    const auto remove = [](const QString &file) -> Fault { return [=](const QDir &d) { QFile::remove(d.filePath(file)); }; };
    // failing lists the subjects this fault must fail, apart from the printer line that a machine
    // without the queue adds.
    struct Case {
        const char *name;
        std::vector<Fault> faults;
        QStringList failing;
        QString subject; // whose detail must contain `detail`
        QString detail;
    };
    const QString db = QStringLiteral("QuilTicket.db");
    // Builds a fault that runs one SQL statement on the folder's store, opened with the key
    // TicketDatabaseKey() gives inside the folder's scope.
    const auto sql = [](const char *statement) -> Fault {
        return [=](const QDir &d) {
            ScopedAppDir scope(d.path());
            SqlConnection(std::make_unique<SqliteBackend>(d.filePath(QStringLiteral("QuilTicket.db")), TicketDatabaseKey()))
                .execute(QString::fromUtf8(statement));
        };
    };
    // Damages a page of an index, so only the integrity check can find it, not opening the store.
    const Fault damageIndexPage = [](const QDir &d) { flipAByteOfAnIndexPage(d.path()); };
    const Case cases[] = {
        // The equipment line takes the stored equipment row's key: the settings' is not needed.
        // Without the settings the store's own key is gone too.
        {"no terminal settings", {remove(TicketFile)}, {TicketFile, Database, Equipment, Printer}, TicketFile,
         QStringLiteral("não encontrado; o terminal não inicia sem ele")},
        {"terminal settings that are a folder", {remove(TicketFile), [](const QDir &d) { d.mkdir(TicketFile); }},
         {TicketFile, Database, Equipment, Printer}, TicketFile, QStringLiteral("não é um arquivo")},
        {"wrong database key", {set(TicketFile, "Ticket.DatabaseKey", OtherDatabaseKey)}, {Database}, Database,
         QStringLiteral("não abre com a chave de Ticket.DatabaseKey")},
        {"no database", {remove(db)}, {Database}, Database, QStringLiteral("não encontrado")},
        {"a database file that is no database",
         {[&](const QDir &d) {
             QFile file(d.filePath(db));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Writes a page-sized file of 'x' bytes. The file exists and is not empty, but it has
             // no database header, so it fails at the open instead of at the "empty file" check.
             file.write(QByteArray(4096, 'x'));
         }},
         {Database}, Database, QStringLiteral("não abre com a chave de Ticket.DatabaseKey")},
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
        {"stored equipment key the service does not know", {sql("UPDATE EQUIPAMENTO SET EQP_APIKEY = 'DESCONHECIDA'")},
         {Equipment}, Equipment, QStringLiteral("o serviço web não conhece a chave do equipamento 1 gravada no banco")},
        {"no equipment row and no equipment key",
         {sql("DELETE FROM EQUIPAMENTO"), set(TicketFile, "Ticket.ApiKey", QString())}, {Equipment}, Equipment,
         QStringLiteral("chave não configurada")},
        {"an empty record for the key",
         {[&](const QDir &) { web.on(QStringLiteral("GET"), QStringLiteral("/rest/equipamento/") + DemoKey, FakeReply::json(200, "{}")); }},
         {Equipment}, Equipment, QStringLiteral("o serviço web não conhece a chave do equipamento 1")},
        {"damaged index page", {damageIndexPage}, {Database}, Database, QStringLiteral("está danificado")},
        {"an empty database file", {[](const QDir &d) { QFile(d.filePath(QStringLiteral("QuilTicket.db"))).resize(0); }},
         {Database}, Database, QStringLiteral("está vazio (0 bytes)")},
        {"log settings the library cannot use",
         {[](const QDir &d) {
             // Writes a log settings file whose root level is an unknown word, so the
             // Logs.properties line fails with "nível \"TUDO\" desconhecido".
             QFile file(d.filePath(QStringLiteral("Logs.properties")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("log4d.rootLogger=TUDO,ROOT\r\n");
         }},
         {QStringLiteral("Logs.properties")}, QStringLiteral("Logs.properties"), QStringLiteral("nível \"TUDO\" desconhecido")},
        {"a top margin longer than the page", {set(TicketFile, "Ticket.MargemTopo", QStringLiteral("100"))}, {Margins},
         Margins, QStringLiteral("não deixam espaço na página")},
        {"a negative margin", {set(TicketFile, "Ticket.MargemEsquerda", QStringLiteral("-3"))}, {Margins}, Margins,
         QStringLiteral("A margem esquerda (Ticket.MargemEsquerda=-3) não pode ser negativa")},
        {"sides wider than the paper allows", {set(TicketFile, "Ticket.MargemDireita", QStringLiteral("30"))},
         {Margins}, Margins, QStringLiteral("a ficha precisa de 48,419 mm")},
    };
    // Each case gets its own folder (caixa1, caixa2, …), so no case sees another case's faults.
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = demoFolder(QStringLiteral("caixa%1").arg(++index));
        for (const Fault &fault : c.faults)
            fault(QDir(folder));
        // Taken after the faults, so the check must leave the broken folder exactly as it found
        // it.
        const auto before = snapshot(folder);

        const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
        QStringList expected = c.failing;
        // Cases such as "no terminal settings" already expect the printer to fail; adding it again
        // would make the comparison fail on a duplicate.
        if (!printerReady && !expected.contains(Printer))
            expected << Printer;
        // Sorted on both sides because this test checks which lines fail, not in what order.
        std::sort(expected.begin(), expected.end());
        QStringList actual = failing(lines);
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
        // contains() lets the detail carry more than the quoted part. The full detail is printed
        // when it does not match.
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

    // Any failing line makes the command exit with 1.
    EXPECT_EQ(runCheck(folder), 1);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Eleven lines in all: the header, the nine check lines and the summary.
    ASSERT_EQ(lines.size(), 11) << out.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Verificação da pasta do terminal ") + folder);
    // The four faults, which are a database key, a missing printer and a closed port, fail four
    // lines; the Equipment line fails along with the service.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^FALHA "))).size(), 4) << out.toStdString();
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("FALHA Banco de dados")));
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("FALHA Impressora")));
    EXPECT_TRUE(lines.at(6).startsWith(QStringLiteral("FALHA Serviço web: Não foi possível conectar ao servidor web "
                                                      "http://127.0.0.1:")));
    EXPECT_TRUE(lines.at(7).startsWith(QStringLiteral("FALHA Equipamento")));
    // The summary line counts the failed lines.
    EXPECT_EQ(lines.last(), QStringLiteral("4 itens falharam."));
    // The wrong key the folder was given must not appear in the report either.
    EXPECT_FALSE(out.contains(OtherDatabaseKey));
    EXPECT_FALSE(out.contains(ServiceKey));
}

// What does not stop a sale but exposes the folder's secrets is a warning line each: a
// settings file or store file other users can read or change, and a secret built into the
// program; the exit status stays that of the other lines.
TEST_F(FolderCheckTest, WarnsOfFilesOthersCanReadAndOfBuiltInSecrets)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    const QDir dir(folder);
    // Collects the text of the warning lines and checks that a line marked as a warning is never
    // also a failure.
    const auto warnings = [](const std::vector<FolderCheckLine> &lines) {
        QStringList found;
        for (const FolderCheckLine &line : lines) {
            EXPECT_TRUE(line.ok || !line.warning);
            if (line.warning)
                found << line.text();
        }
        return found;
    };
    // A fresh demo folder has no warnings; the expectations below assume this.
    ASSERT_EQ(warnings(CheckTicketFolder(folder)), QStringList());

    // ASSERT_EQ inside the lambda returns only from the lambda. A failed chmod still marks the
    // test as failed.
    const auto chmod = [&](const char *name, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), mode), 0);
    };
    // An empty key makes the terminal fall back to the key built into the program, which is the
    // source of the fourth warning.
    setSetting(dir.filePath(WebFile), QStringLiteral("Web.ServiceKey"), QString());
    // Three modes, each with some access outside the owner: 644 lets others read, 666 lets others
    // read and write, and 640 lets the group read. Each gets its own warning.
    chmod("QuilTicket.properties", 0644);
    chmod("QuilWeb.properties", 0666);
    chmod("QuilTicket.db", 0640);
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), FakeReply::json(200));
    const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
    QStringList expectedFailures;
    if (!printerReady)
        expectedFailures << Printer;
    // Warnings do not count as failures; only the printer may fail, and only without the queue.
    EXPECT_EQ(failing(lines), expectedFailures);
    // The permission warnings come in the order of the three files, before the warning about the
    // built-in key.
    EXPECT_EQ(warnings(lines),
              (QStringList{QStringLiteral("AVISO Permissões (QuilTicket.properties): outros usuários podem ler o arquivo "
                                          "(modo 644); deixe-o só para o dono: chmod 600 \"%1\"")
                               .arg(dir.filePath(QStringLiteral("QuilTicket.properties"))),
                           QStringLiteral("AVISO Permissões (QuilWeb.properties): outros usuários podem ler ou alterar o "
                                          "arquivo (modo 666); deixe-o só para o dono: chmod 600 \"%1\"")
                               .arg(dir.filePath(QStringLiteral("QuilWeb.properties"))),
                           QStringLiteral("AVISO Permissões (QuilTicket.db): outros usuários podem ler o arquivo (modo "
                                          "640); deixe-o só para o dono: chmod 600 \"%1\"")
                               .arg(dir.filePath(QStringLiteral("QuilTicket.db"))),
                           QStringLiteral("AVISO Chave do serviço (Web.ServiceKey): o terminal usa a chave de serviço "
                                          "embutida no programa, a mesma em toda instalação; combine uma chave própria "
                                          "com o serviço web e informe-a em QuilWeb.properties")}));
    // With every line ok, the four warnings leave the exit status at 0.
    if (printerReady) {
        EXPECT_EQ(runCheck(folder), 0) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("\nAVISO ")), 4) << out.toStdString();
    }
    // Closed again, or the suite's secrets scan finds them.
    for (const char *name : {"QuilTicket.properties", "QuilWeb.properties", "QuilTicket.db"})
        chmod(name, 0600);

    // A store made with the built-in key, and a terminal in server mode with the built-in
    // password; a password of the site's own is no warning.
    const QString old = terminal.file(QStringLiteral("antigo"));
    // The folder is made by hand: only a store and, next, one setting; there is no demo data.
    QDir().mkpath(old);
    {
        // With no settings in this folder, the store is made with the key TicketDatabaseKey()
        // gives for it.
        const ScopedAppDir scope(old);
        SqlConnection db(std::make_unique<SqliteBackend>(QDir(old).filePath(QStringLiteral("QuilTicket.db")),
                                                         TicketDatabaseKey(), SqliteBackend::Mode::Create));
        CreateTicketBaseTables(db);
    }
    // SERVER mode brings in the server password line, which has no QuilServer.properties to take a
    // password from yet.
    setSetting(QDir(old).filePath(TicketFile), QStringLiteral("Ticket.Conexao"), QStringLiteral("SERVER"));
    // Only the subjects are compared, so the wording of these warnings is left free.
    const QStringList subjects = [&] {
        QStringList found;
        for (const FolderCheckLine &line : CheckTicketFolder(old))
            if (line.warning)
                found << line.subject;
        return found;
    }();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Chave do banco (Ticket.DatabaseKey)"),
                                     QStringLiteral("Senha do servidor (Server.Password)")}));
    // Once the site's own password is written, the password warning disappears, while the database
    // key warning stays.
    setSetting(QDir(old).filePath(QStringLiteral("QuilServer.properties")), QStringLiteral("Server.Password"),
               QStringLiteral("SenhaDoSite-77"));
    for (const FolderCheckLine &line : CheckTicketFolder(old))
        EXPECT_NE(line.subject, QStringLiteral("Senha do servidor (Server.Password)"));
}

// The terminal upgrades the schema at its first start; the check only reports what is missing.
TEST_F(FolderCheckTest, ReportsAnOldSchemaWithoutUpgradingIt)
{
    // A store installed by an older installation: the base tables only.
    const QString folder = terminal.file(QStringLiteral("caixa"));
    // The folder holds only a store with the base tables and a printer setting; none of its other
    // settings are written.
    QDir().mkpath(folder);
    {
        SqlConnection db(std::make_unique<SqliteBackend>(QDir(folder).filePath(QStringLiteral("QuilTicket.db")),
                                                         TicketDatabaseKey(), SqliteBackend::Mode::Create));
        CreateTicketBaseTables(db);
    }
    // The printer setting is the only line of QuilTicket.properties, so the store opens with the
    // default key, as the detail says.
    setSetting(QDir(folder).filePath(TicketFile), QStringLiteral("Ticket.Printer"), Queue);
    const auto before = snapshot(folder);
    // Two runs give the same detail, which shows that the first run did not upgrade the schema.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(detailOf(CheckTicketFolder(folder), Database),
                  QStringLiteral("abre com a chave padrão, mas o esquema não está atualizado (falta "
                                 "EQUIPAMENTO_CAIXA_ITEM, FICHA_REIMPRESSAO, EVENTO.EVE_LOGO_CABECALHO, FICHA_VIA); "
                                 "o terminal o atualiza ao iniciar"));
    }
    // Not even the store's file changed, across both runs.
    EXPECT_EQ(snapshot(folder), before);
}

// A running terminal holds the database open with its write-ahead log beside it: the check
// reads through the log and leaves the files as the terminal has them.
TEST_F(FolderCheckTest, ChecksTheDatabaseOfARunningTerminal)
{
    const QString folder = terminal.file(QStringLiteral("caixa"));
    // Prepares a folder with the print queue and the database key "K".
    InitTicketFolder(folder, Queue, QStringLiteral("K"));
    // Makes TicketConnection() open this folder's store, as the running terminal would.
    AppPaths::setDir(folder);
    TicketConnection(); // upgrades the schema; the change is still in the log
    // Makes sure the test really covers a check that must read through a write-ahead log.
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("QuilTicket.db-wal"))));
    auto before = snapshot(folder);
    before.remove(QStringLiteral("QuilTicket.db-shm")); // shared memory: readers take their marks in it

    // The detail says the schema is up to date, which it can only know from the changes still held
    // in the log.
    EXPECT_EQ(detailOf(CheckTicketFolder(folder), Database),
              QStringLiteral("abre com a chave de Ticket.DatabaseKey; íntegro, aceita gravação; esquema atualizado"));
    auto after = snapshot(folder);
    // The shared-memory file is still present; it is the only entry left out of the comparison.
    EXPECT_TRUE(after.contains(QStringLiteral("QuilTicket.db-shm")));
    after.remove(QStringLiteral("QuilTicket.db-shm"));
    EXPECT_EQ(after, before);
    TicketConnection().execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_NOME = EQP_NOME")); // still usable
}

// In server mode the line names the server database and what the terminal finds there.
TEST_F(FolderCheckTest, ServerModeChecksTheServerDatabaseAndTheEquipmentKey)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    const QDir dir(folder);
    // Server mode moves the equipment check from the web service to the local server database.
    setSetting(dir.filePath(TicketFile), QStringLiteral("Ticket.Conexao"), QStringLiteral("Server"));
    const QString key = setting(folder, TicketFile, QStringLiteral("Ticket.ApiKey"));
    const QString server = terminal.file(QStringLiteral("SERVER.FDB"));
    // The server database is made with an equipment row holding this terminal's key.
    ServerInitOptions options;
    options.equipmentKey = key;
    options.forcedWrites = false;
    InitServerDatabase(server, options);
    const QString subject = QStringLiteral("Servidor local (QuilServer.properties)");
    const QString settings = dir.filePath(QStringLiteral("QuilServer.properties"));

    // Before Server.Database is set, the server line reports the missing path first.
    EXPECT_TRUE(detailOf(CheckTicketFolder(folder), subject).startsWith(QStringLiteral("caminho do banco não configurado")));
    setSetting(settings, QStringLiteral("Server.Database"), server);
    // With the path set, the line stays ok and lists what the first synchronisation will add, then
    // the equipment it finds.
    std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
    EXPECT_FALSE(failing(lines).contains(subject));
    EXPECT_EQ(detailOf(lines, subject),
              server + QStringLiteral(" abre; a primeira sincronização acrescenta ORGANIZADOR.ORG_LOGO_CABECALHO, CAIXA,"
                                      " INGRESSO_REIMPRESSAO, FICHA_REIMPRESSAO, FICHA_VIA, FICHA_VENDA (FVE_EAN, FVE_EQP_ID),"
                                      " EQUIPAMENTO_CAIXA_ITEM; equipamento 1, \"Caixa 1\""));
    // The equipment key is checked there, not against a web service the site may not have.
    EXPECT_FALSE(failing(lines).contains(Equipment)) << detailOf(lines, Equipment).toStdString();
    EXPECT_TRUE(detailOf(lines, Equipment).contains(QStringLiteral("conferida no servidor local")));

    // A fresh terminal (no equipment row yet) takes its row from the server at its first
    // synchronisation: the check says so.
    {
        // Opened with the folder's own key; the block closes the store before the next check runs.
        SqlConnection store(std::make_unique<SqliteBackend>(dir.filePath(QStringLiteral("QuilTicket.db")),
                                                            setting(folder, TicketFile, QStringLiteral("Ticket.DatabaseKey"))));
        store.execute(QStringLiteral("DELETE FROM EQUIPAMENTO"));
    }
    lines = CheckTicketFolder(folder);
    EXPECT_FALSE(failing(lines).contains(subject));
    EXPECT_TRUE(detailOf(lines, subject).endsWith(QStringLiteral("; a primeira sincronização grava no terminal o equipamento 1,"
                                                                 " \"Caixa 1\"")))
        << detailOf(lines, subject).toStdString();

    // A direct connection to the server database lets the test change the equipment row behind the
    // terminal.
    SqlConnection db(std::make_unique<FirebirdBackend>(server, QStringLiteral("SYSDBA"), QString()));
    // An equipment row marked as removed on the server fails the server line.
    db.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_EXCLUIDO = 1"));
    lines = CheckTicketFolder(folder);
    EXPECT_TRUE(failing(lines).contains(subject));
    EXPECT_TRUE(detailOf(lines, subject).endsWith(QStringLiteral("foi retirado no servidor")));
    // A key the server does not know gives its own ending to the detail.
    db.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_APIKEY = 'OUTRA'"));
    EXPECT_TRUE(detailOf(CheckTicketFolder(folder), subject).endsWith(QStringLiteral("o servidor não conhece a chave do equipamento")));
    // Disconnected before the setting points at another file.
    db.disconnect();

    // A file of 16384 'x' bytes: present and sized like a database, but not a Firebird one.
    QFile junk(dir.filePath(QStringLiteral("JUNK.FDB")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(16384, 'x'));
    junk.close();
    setSetting(settings, QStringLiteral("Server.Database"), junk.fileName());
    lines = CheckTicketFolder(folder);
    EXPECT_TRUE(detailOf(lines, subject).contains(QStringLiteral("não é um banco de dados Firebird")))
        << detailOf(lines, subject).toStdString();
    // The failure detail must not echo the equipment key.
    EXPECT_FALSE(detailOf(lines, subject).contains(key));
}

// The terminal uses its stored equipment row's key once it has one; the setting's only before.
TEST_F(FolderCheckTest, EquipmentLineChecksTheKeyTheTerminalUses)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    // The setting's key differs from the key in the stored equipment row, and the fake service has
    // no record for the setting's key.
    setSetting(QDir(folder).filePath(TicketFile), QStringLiteral("Ticket.ApiKey"), QStringLiteral("AINDA-DA-INSTALACAO"));
    const auto lines = CheckTicketFolder(folder);
    // The line passes because the check asks about the stored row's key.
    EXPECT_FALSE(failing(lines).contains(Equipment)) << detailOf(lines, Equipment).toStdString();
    EXPECT_TRUE(detailOf(lines, Equipment).contains(QStringLiteral("gravada no banco")));
    // No request ever carried the setting's key in its path.
    for (const test::FakeRequest &request : web.requests())
        EXPECT_FALSE(request.path.contains(QStringLiteral("AINDA-DA-INSTALACAO")));
}

TEST_F(FolderCheckTest, WebLineTellsTheFailuresApart)
{
    using namespace std::chrono_literals;
    // An empty status means the folder's port is closed; otherwise the reply replaces the status
    // route.
    const struct {
        const char *name;
        std::optional<FakeReply> status; // none: nothing listens
        QString detail;
    } cases[] = {
        {"refused", std::nullopt, QStringLiteral("Não foi possível conectar ao servidor web")},
        {"time-out", FakeReply::json(200).delayed(3s), QStringLiteral("não respondeu no tempo limite")},
        {"401", FakeReply::json(401), QStringLiteral("recusou a chave do serviço (401)")},
        {"404", FakeReply::json(404), QStringLiteral("não tem o serviço de status (404)")},
        {"500", FakeReply::json(500), QStringLiteral("respondeu com erro interno (500)")},
    };
    int index = 0;
    for (const auto &c : cases) {
        const QString folder = demoFolder(QStringLiteral("caixa%1").arg(++index));
        // All folders share one service, so each case's reply overrides the one before it for
        // every later check.
        if (c.status) {
            web.on(QStringLiteral("GET"), QStringLiteral("/rest/status"), *c.status);
        } else {
            // The refused case keeps the 200 reply but points its folder at a closed port.
            setSetting(QDir(folder).filePath(WebFile), QStringLiteral("Web.Port"), QString::number(test::closedLoopbackPort()));
        }
        // A 300 ms limit makes the reply delayed by 3 s count as a time-out.
        const auto lines = CheckTicketFolder(folder, {}, 300ms);
        EXPECT_TRUE(failing(lines).contains(Service)) << c.name;
        EXPECT_TRUE(detailOf(lines, Service).contains(c.detail)) << c.name << ": " << detailOf(lines, Service).toStdString();
    }
}

TEST_F(FolderCheckTest, DatabaseThatCannotTakeAWriteFails)
{
    const QString folder = demoFolder(QStringLiteral("caixa"));
    const QString path = QDir(folder).filePath(QStringLiteral("QuilTicket.db"));
    {
        // Another process in the middle of a write.
        SqlConnection writer(
            std::make_unique<SqliteBackend>(path, setting(folder, TicketFile, QStringLiteral("Ticket.DatabaseKey"))));
        // The open transaction and its UPDATE hold the write lock while the check tries to write;
        // the end of the block releases them.
        Transaction tx(writer);
        writer.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_NOME = EQP_NOME"));
        const QString detail = detailOf(CheckTicketFolder(folder), Database);
        EXPECT_TRUE(detail.contains(QStringLiteral("não aceita gravação: O banco de dados QuilTicket.db está em uso")))
            << detail.toStdString();
    }
    // A file the terminal cannot write (immutable for root, read-only for others).
    const bool root = geteuid() == 0;
    const bool locked = root ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0
                             : QFile::setPermissions(path, QFileDevice::ReadOwner);
    // Skipped when neither chattr nor chmod could lock the file.
    if (!locked)
        GTEST_SKIP() << "cannot make the database unwritable here";
    const auto before = snapshot(folder);
    const QString detail = detailOf(CheckTicketFolder(folder), Database);
    const auto after = snapshot(folder);
    // Write access is given back before the expectations are checked.
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    else
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(detail.contains(QStringLiteral("não aceita gravação: O banco de dados QuilTicket.db não pode ser gravado")))
        << detail.toStdString();
    EXPECT_EQ(after, before);
}

TEST_F(FolderCheckTest, AFolderThatIsNoFolderIsOneLine)
{
    // Writing "x" makes this path a plain file, for the case of a folder path that is not a
    // folder.
    const QString file = terminal.file(QStringLiteral("arquivo"));
    terminal.write(QStringLiteral("arquivo"), "x");
    const struct {
        QString folder;
        QString detail;
    } cases[] = {
        {terminal.file(QStringLiteral("nao-existe")), QStringLiteral("não existe; quil-ticket-admin init prepara a pasta")},
        {file, QStringLiteral("não é uma pasta")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runCheck(c.folder), 1);
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three lines: the header, the one failed folder line and the summary; no other checks
        // run.
        ASSERT_EQ(lines.size(), 3) << out.toStdString();
        // The detail names the folder path as given, followed by the reason.
        EXPECT_EQ(lines.at(1), QStringLiteral("FALHA Pasta do terminal: %1 %2").arg(c.folder, c.detail));
        EXPECT_EQ(lines.at(2), QStringLiteral("1 item falhou."));
    }
    // The check did not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(terminal.file(QStringLiteral("nao-existe"))));
}

} // namespace
} // namespace quil
