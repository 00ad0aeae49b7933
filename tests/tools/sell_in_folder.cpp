// Sells in a terminal folder as its cashier would, for the tests that drive the programs
// from outside (the back office's browser test):
//
//   quil-test-sell FOLDER EVENTO [--retirada VALOR] NUMERO=QTDE...
//
// Opens the folder's register with a float of R$ 100,00, builds one sale of the given
// quantities of the fichas with those numbers of the open event named EVENTO through the
// sale controller, records it as the sale screen does with printing off, makes a withdrawal
// of VALOR ("30,00") from the open register when asked, as the menu's "Retirada de Caixa"
// records it, and closes the register. The last line reads "vendidas N, total X, tickets T,
// recibo R" (X as "12.50"): T tickets the terminal's print query gives for the sale (one per
// via), R the units its sale receipt counts; the exit status is non-zero when something is
// missing or refused.
#include "base/app_paths.h"
#include "base/exception.h"
#include "base/sql_connection.h"
#include "shell/ticket_config.h"
#include "ticket/sale/receipt_layout.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_database.h"

#include <QGuiApplication>
#include <QTextStream>
#include <optional>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

using namespace quil;

namespace {

int sell(const QString &folder, const QString &evento, QStringList quantities)
{
    std::optional<Currency> retirada;
    if (const qsizetype at = quantities.indexOf(QStringLiteral("--retirada")); at >= 0) {
        retirada = Currency::parse(quantities.value(at + 1));
        if (!retirada || *retirada <= Currency())
            throw Exception(QStringLiteral("Valor de retirada inválido: \"%1\" (use 30,00).").arg(quantities.value(at + 1)));
        quantities.remove(at, 2);
    }
    AppPaths::setDir(folder);
    QTextStream out(stdout);
    if (!TicketConfig().IsDisabledPrinting())
        throw Exception(QStringLiteral("A pasta imprime: ponha Ticket.ImpressaoDesabilitada=SIM em QuilTicket.properties."));
    const SqlResult found = TicketConnection().fetch(QStringLiteral("SELECT EVE_ID FROM EVENTO WHERE EVE_NOME = ? AND EVE_EXCLUIDO = ?"
                                                                    " AND EVE_SITUACAO = ?"),
                                                     {evento, QStringLiteral("N"), QStringLiteral("Aberto")});
    if (found.rows.empty())
        throw Exception(QStringLiteral("O evento aberto \"%1\" não está na pasta: sincronize antes.").arg(evento));
    const qint64 eventoId = found.rows[0][0].toInt64();
    TicketEventoSelect(eventoId);
    TTicketVendaCTR venda;
    venda.LoadEventoFichas(eventoId);
    venda.InicializarFichas();
    TFichaTmp &fichas = venda.FichaTmp();
    for (const QString &q : quantities) {
        const qint64 numero = q.section(u'=', 0, 0).toLongLong();
        const int qtde = q.section(u'=', 1).toInt();
        int row = -1;
        for (int r = 0; r < fichas.rowCount(); ++r) {
            if (fichas.row(r).FIC_NUMERO == numero)
                row = r;
        }
        if (row < 0 || qtde < 1)
            throw Exception(QStringLiteral("Não há a ficha número %1 à venda (ou a quantidade é inválida).").arg(numero));
        fichas.setCurrentRow(row);
        for (int u = 0; u < qtde; ++u)
            venda.AdicionarQtde();
    }
    fichas.setQtdeFilter(true);
    // The register opens once the sale is known to be possible, as the cashier's does.
    {
        Transaction tx(TicketEquipamento::Instance().Persistence().Connection());
        TicketEquipamento::CurrentOpenCash();
        TicketEquipamento::CurrentCashAbertura(Currency::fromCents(10000));
        tx.commit();
    }
    const int units = fichas.QTDE_TOTAL();
    const Currency total = venda.ValorTotal();
    if (const QString problem = venda.QuantidadeProblem(); !problem.isEmpty())
        throw Exception(problem);
    venda.Finalizar();
    // What the printer would get for this sale (printing is off): the register holds only it.
    std::vector<qint64> ids;
    for (const auto &r : TicketConnection()
                             .fetch(QStringLiteral("SELECT FVE_ID FROM FICHA_VENDA WHERE FVE_EQC_ID = ?"), {TicketEquipamento::CurrentGetCashId()})
                             .rows)
        ids.push_back(r[0].toInt64());
    TTicketFichaDAO dao;
    const std::unique_ptr<RecordSet> printed = dao.FindVendasByIds(ids);
    std::vector<Impressao> tickets;
    for (printed->first(); !printed->eof(); printed->next()) {
        Impressao &t = tickets.emplace_back();
        t.FVE_FIC_ID = printed->field(QStringLiteral("FVE_FIC_ID")).asLargeInt();
        t.FIC_NUMERO = printed->field(QStringLiteral("FIC_NUMERO")).asLargeInt();
        t.FVE_VALOR_ORIGINAL = printed->field(QStringLiteral("FVE_VALOR_ORIGINAL")).asCurrency();
        const Field &via = printed->field(QStringLiteral("FIV_NUMERO"));
        if (!via.isNull())
            t.FIV_NUMERO = via.asLargeInt();
    }
    int receiptUnits = 0;
    for (const ComprovanteRow &row : buildComprovante(tickets))
        receiptUnits += row.FIC_QDTE;
    if (retirada) {
        TicketEquipamento::CurrentFilterOpenCash();
        TicketEquipamento::CurrentCashRetirada(*retirada);
    }
    TicketEquipamento::CurrentCloseCash();
    CloseTicketConnection();
    out << "vendidas " << units << ", total " << total.toPlainString(2) << ", tickets " << tickets.size() << ", recibo "
        << receiptUnits << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "Uso: quil-test-sell PASTA EVENTO [--retirada VALOR] NUMERO=QTDE...\n";
        return 2;
    }
    try {
        return sell(args[1], args[2], args.mid(3));
    } catch (const std::exception &e) {
        QTextStream(stderr) << "quil-test-sell: " << messageOf(e) << Qt::endl;
        return 1;
    }
}
