#include "sync_fixture.h"

#include "tools/ticket_admin.h"

#include <QLockFile>
#include <gmock/gmock.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;

// quil-ticket-admin sync on a terminal folder in web mode whose QuilWeb.properties names
// the fake service.
class FolderSyncTest : public WebSyncTest {
protected:
    FolderSyncTest()
    {
        terminal.write(QStringLiteral("QuilWeb.properties"),
                       "Web.Host=127.0.0.1\r\nWeb.Port=" + QByteArray::number(web.port()) + "\r\n");
        TWebConfig::SetInstance(std::nullopt); // the tool reads the folder's settings
    }

    int run()
    {
        out.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.dir()}, o, e);
    }

    QString out;
    QString err;
};

TEST_F(FolderSyncTest, SynchronisesTheFolderAndSaysSoOnTheOutput)
{
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(4);

    EXPECT_EQ(run(), 0) << out.toStdString();
    EXPECT_THAT(out.toStdString(), HasSubstr("Sincronizando ... \nInformações sincronizadas com sucesso!\n"));
    EXPECT_EQ(service.sales(), terminalSales(true));
    EXPECT_EQ(service.sales().size(), 4);

    addClosedCaixaWithSales(1);
    service.failSales({true, FakeReply::json(200).dropped()});
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! "));
    EXPECT_EQ(terminalSales(true).size(), 4);
    EXPECT_EQ(run(), 0) << out.toStdString();
    EXPECT_EQ(service.sales(), terminalSales(true));
    EXPECT_EQ(service.salesStored(), 5);
}

TEST_F(FolderSyncTest, RefusesWhileTheFolderIsInUseOrTheRegisterIsOpen)
{
    {
        QLockFile terminalRunning(terminal.file(QStringLiteral("QuilTicket.lock")));
        ASSERT_TRUE(terminalRunning.tryLock(0));
        EXPECT_EQ(run(), 1);
        EXPECT_THAT(out.toStdString(), HasSubstr("O terminal está em uso nesta pasta"));
    }
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("ATENÇÃO! O seu caixa está ABERTO. Impossível sincronizar!\n"));
    EXPECT_TRUE(web.requests().isEmpty());

    QTextStream o(&out);
    QTextStream e(&err);
    EXPECT_EQ(RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.file(QStringLiteral("nada"))}, o, e),
              1);
}

} // namespace
} // namespace quil::test
