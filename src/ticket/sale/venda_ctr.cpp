/*
 * Implements the sale controller: it fills the sale table from the event's fichas, keeps the
 * amount paid and the change, tells why a sale cannot go on, records it and prints its tickets.
 * Finalizar writes one sale row per unit inside one transaction and then re-stamps any row whose
 * barcode an older row already holds. ImprimirVendas reads the unprinted or the listed sales back
 * through TicketRowReader, builds the ticket and receipt rows and hands them to m_output, which
 * marks each sale printed as the printer takes its ticket. The configured margins are checked
 * before any ticket is drawn or marked.
 */
#include "ticket/sale/venda_ctr.h"

#include "base/sql_connection.h"
#include "shell/ticket_config.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/ficha_bc.h"

#include <QDateTime>

namespace quil {

namespace {

// QMarginsF takes left, top, right, bottom in that order. The settings hold these margins in
// millimetres, which is the unit TicketMarginsProblem and the ticket report expect.
QMarginsF configuredMargins()
{
    const TTicketConfig &cfg = TicketConfig();
    return QMarginsF(cfg.MargemEsquerda(), cfg.MargemTopo(), cfg.MargemDireita(), cfg.MargemBase());
}

// Margins that leave no room for the ticket are refused before a sale is taken or a ticket
// drawn or marked: they would print blank paper and mark the sale printed.
void requireTicketMargins()
{
    const QString problem = TicketMarginsProblem(configuredMargins());
    // The message names the settings file, so the operator knows where the margins have to be
    // corrected.
    if (!problem.isEmpty()) {
        throw ETicketVendaCTRException(QStringLiteral("ATENÇÃO! Margens de impressão inválidas em %1: %2")
                                           .arg(QLatin1String(TTicketConfig::FileName), problem));
    }
}

// Only a server-mode terminal that is not a courtesy terminal charges for its fichas; the
// others may finish a sale with nothing paid.
bool saleCharged()
{
    return TicketConfig().IsServerConnection()
        && TicketEquipamento::Instance().Persistence().EquipamentoEQP_CORTESIA.asInteger() == 0;
}

bool receiptSwitchedOn()
{
    // Compared upper-cased but untrimmed: " Sim" prints no receipt.
    return TicketConfig().Comprovante().toUpper() == QStringLiteral("SIM");
}

// The columns of a print query, resolved once per result.
class TicketRowReader {
public:
    // Each column is looked up by name once here and kept by reference. read() then takes the
    // current record's values through these same references as the cursor moves. The reader is
    // therefore used only while its RecordSet is open, as ImprimirVendas does before it releases
    // the source.
    explicit TicketRowReader(const RecordSet &rs)
        : m_fveId(col(rs, "FVE_ID")), m_ficId(col(rs, "FVE_FIC_ID")), m_ficNumero(col(rs, "FIC_NUMERO"))
        , m_ficDescricao(col(rs, "FIC_DESCRICAO")), m_eveNome(col(rs, "EVE_NOME")), m_eveLocal(col(rs, "EVE_LOCAL"))
        , m_eveCidade(col(rs, "EVE_CIDADE")), m_eveUf(col(rs, "EVE_UF")), m_orgNome(col(rs, "ORG_NOME"))
        , m_orgCabecalho(col(rs, "ORG_CABECALHO")), m_orgLogo(col(rs, "ORG_LOGO_CABECALHO"))
        , m_valorOriginal(col(rs, "FVE_VALOR_ORIGINAL")), m_dthr(col(rs, "FVE_DTHR")), m_ean(col(rs, "FVE_EAN"))
        , m_valor(col(rs, "FVE_VALOR")), m_descricaoImpressao(col(rs, "FVE_DESCRICAO_IMPRESSAO"))
        , m_fivNumero(col(rs, "FIV_NUMERO")), m_fivDescricao(col(rs, "FIV_DESCRICAO"))
    {
    }

    TicketRow read() const
    {
        TicketRow row;
        row.FVE_ID = m_fveId.asLargeInt();
        row.FVE_FIC_ID = m_ficId.asLargeInt();
        row.FIC_NUMERO = m_ficNumero.asLargeInt();
        row.FIC_DESCRICAO = m_ficDescricao.asString();
        row.EVE_NOME = m_eveNome.asString();
        row.EVE_LOCAL = m_eveLocal.asString();
        row.EVE_CIDADE = m_eveCidade.asString();
        row.EVE_UF = m_eveUf.asString();
        row.ORG_NOME = m_orgNome.asString();
        row.ORG_CABECALHO = m_orgCabecalho.asString();
        row.ORG_LOGO_CABECALHO = m_orgLogo.asBytes();
        row.FVE_VALOR_ORIGINAL = m_valorOriginal.asCurrency();
        row.FVE_DTHR = m_dthr.asDateTime();
        row.FVE_EAN = m_ean.asString();
        row.FVE_VALOR = m_valor.asCurrency();
        row.FVE_DESCRICAO_IMPRESSAO = m_descricaoImpressao.asString();
        // A null FIV_NUMERO leaves the optional empty; that is how a ficha without vias is told
        // apart from a ticket of via 0.
        if (!m_fivNumero.isNull())
            row.FIV_NUMERO = m_fivNumero.asLargeInt();
        row.FIV_DESCRICAO = m_fivDescricao.asString();
        return row;
    }

private:
    static const Field &col(const RecordSet &rs, const char *name) { return rs.field(QString::fromLatin1(name)); }

    const Field &m_fveId, &m_ficId, &m_ficNumero, &m_ficDescricao, &m_eveNome, &m_eveLocal, &m_eveCidade, &m_eveUf,
        &m_orgNome, &m_orgCabecalho, &m_orgLogo, &m_valorOriginal, &m_dthr, &m_ean, &m_valor, &m_descricaoImpressao,
        &m_fivNumero, &m_fivDescricao;
};

} // namespace

TTicketVendaCTR::TTicketVendaCTR()
    : m_fichaBC(std::make_unique<TTicketFichaBC>())
{
}

TTicketVendaCTR::~TTicketVendaCTR() = default;

void TTicketVendaCTR::LoadEventoFichas(qint64 pEventoId)
{
    // The table is emptied first, so an event with no fichas leaves it empty instead of holding
    // the previous event's rows.
    m_fichaTmp.clear();
    TTicketFichaDAO &dao = m_fichaBC->Persistence();
    dao.FilterFichaByEventoId(pEventoId);
    if (dao.Ficha.isEmpty())
        return;

    // In web mode, or on a terminal whose EQP_CORTESIA is 1, fichas priced 0 or below are kept.
    // Otherwise such fichas are skipped and never appear in the sale table.
    const bool anyPrice = TicketConfig().IsWebConnection()
        || TicketEquipamento::Instance().Persistence().EquipamentoEQP_CORTESIA.asInteger() == 1;
    std::vector<FichaTmpRow> rows;
    for (dao.Ficha.first(); !dao.Ficha.eof(); dao.Ficha.next()) {
        const Currency valor = dao.FichaFIC_VALOR.asCurrency();
        if (valor <= Currency() && !anyPrice)
            continue;
        // Each row starts with quantity 0 and a zero total. The description gets twelve trailing
        // spaces, which the sale screen's grids trim off again when they display it.
        rows.push_back({dao.FichaFIC_ID.asLargeInt(), dao.FichaFIC_EVE_ID.asLargeInt(), dao.FichaFIC_NUMERO.asLargeInt(),
                        dao.FichaFIC_DESCRICAO.asString() + QString(12, QLatin1Char(' ')), dao.FichaFIC_IMG.asBytes(),
                        0, valor, Currency()});
    }
    // The rows are put in all at once, then ordered by number and, within one number, by
    // description.
    m_fichaTmp.assign(std::move(rows));
    m_fichaTmp.sort(TFichaTmp::Order::NumeroDescricao);
}

void TTicketVendaCTR::InicializarFichas()
{
    // The quantity filter is switched off, so every ficha row is visible again for the new sale
    // before the quantities return to 0.
    m_fichaTmp.setQtdeFilter(false);
    m_fichaTmp.resetQuantities();
    m_fichaTmp.sort(TFichaTmp::Order::Numero);
}

void TTicketVendaCTR::AdicionarQtde()
{
    // currentRow is negative when no row is current, and then a tap changes nothing. Otherwise the
    // current row's quantity is read and written back one higher or one lower.
    if (m_fichaTmp.currentRow() >= 0)
        m_fichaTmp.setCurrentQtde(m_fichaTmp.row(m_fichaTmp.currentRow()).FIC_QTDE + 1);
}

void TTicketVendaCTR::RemoverQtde()
{
    if (m_fichaTmp.currentRow() >= 0)
        m_fichaTmp.setCurrentQtde(m_fichaTmp.row(m_fichaTmp.currentRow()).FIC_QTDE - 1);
}

void TTicketVendaCTR::InformarValorPago(Currency pValor)
{
    m_valorPago = pValor;
    // The change is the amount paid minus the total at this moment, so it is negative while the
    // payment is short. For example, a total of 25,00 with 20,00 paid gives −5,00. A later change
    // of the quantities leaves it as it is until the next call.
    m_valorTroco = pValor - ValorTotal();
}

void TTicketVendaCTR::LimparPagamento()
{
    m_valorPago = Currency();
    m_valorTroco = Currency();
}

QString TTicketVendaCTR::QuantidadeProblem() const
{
    // This is checked before the unit count, so a charged sale made only of free fichas gets the
    // message about its value.
    if (saleCharged() && ValorTotal() <= Currency())
        return QStringLiteral("ATENÇÃO! Nenhuma quantidade/valor foi definida para a venda. Impossível continuar!");
    if (m_fichaTmp.QTDE_TOTAL() <= 0)
        return QStringLiteral("ATENÇÃO! Nenhuma quantidade foi definida para a venda. Impossível continuar!");
    return {};
}

QString TTicketVendaCTR::PagamentoProblem() const
{
    // A payment exactly equal to the total passes. Where the sale is not charged, both of these
    // checks are skipped.
    if (saleCharged()) {
        if (m_valorPago <= Currency())
            return QStringLiteral("ATENÇÃO! Você deve informar o valor pago!");
        if (m_valorPago < ValorTotal())
            return QStringLiteral("ATENÇÃO! O valor pago deve ser maior ou igual ao total da compra!");
    }
    // On an uncharged terminal, an amount paid below a non-zero total still leaves a negative
    // change and is refused here; for example, a total of 10,00 with 4,00 paid gives a change of
    // −6,00.
    if (m_valorTroco < Currency())
        return QStringLiteral("ATENÇÃO! O valor de troco não pode ser negativo!");
    return {};
}

void TTicketVendaCTR::Finalizar()
{
    callLogged(*this, "Finalizar", {}, [&] {
        // An empty sale table records nothing and returns without error.
        if (m_fichaTmp.isEmpty())
            return;
        TTicketFichaDAO &dao = m_fichaBC->Persistence();
        const bool printingOff = TicketConfig().IsDisabledPrinting();
        const qint64 equipamentoId = TicketEquipamento::Instance().Persistence().EquipamentoEQP_ID.asLargeInt();
        const qint64 caixaId = TicketEquipamento::CurrentGetCashId();
        // A sale on register 0 would print but never be uploaded.
        if (caixaId == 0)
            throw ETicketVendaCTRException(QStringLiteral(
                "Não há caixa aberto neste equipamento: abra o caixa antes de finalizar a venda."));
        // Margins are checked only when tickets will print. Bad margins then stop the sale before
        // a single row is written.
        if (!printingOff)
            requireTicketMargins();

        // The guard is declared outside the try, so it outlives the transaction. The sale
        // recordset is therefore closed after the commit, or after a failed sale leaves the try,
        // on every way out.
        struct CloseVenda {
            RecordSet &rs;
            ~CloseVenda() { rs.close(); }
        } closeVenda{dao.Venda};
        try {
            dao.OpenEmpty(dao.Venda);
            // Leaving this scope without reaching commit() is how a failed sale writes nothing.
            // The rows of one sale stand or fall together.
            Transaction tx(dao.Connection());
            // One moment for the whole sale, never before its register opened: its rows' time
            // and their barcodes agree.
            const qint64 eanSeconds =
                FveEanSeconds(TicketEquipamento::Instance().MomentNotBeforeOpening(caixaId));
            qint64 firstId = 0;
            for (int i = 0; i < m_fichaTmp.rowCount(); ++i) {
                const FichaTmpRow &ficha = m_fichaTmp.row(i);
                // Each unit gets one row: a ficha with quantity 3 posts three rows, and a ficha at
                // 0 posts none.
                for (int unit = 0; unit < ficha.FIC_QTDE; ++unit) {
                    RecordEditGuard row(dao.Venda, RecordEditGuard::Insert);
                    dao.VendaFVE_EQP_ID.set(equipamentoId);
                    dao.VendaFVE_EQC_ID.set(caixaId);
                    dao.VendaFVE_FIC_ID.set(ficha.FIC_ID);
                    dao.VendaFVE_VALOR.set(ficha.FIC_VALOR);
                    dao.VendaFIC_EVE_ID.set(ficha.FIC_EVE_ID);
                    // The id is read while the row is still being inserted, before post, and goes
                    // into its barcode. The first id of the sale bounds the clash search below.
                    const qint64 vendaId = dao.VendaFVE_ID.asLargeInt();
                    dao.VendaFVE_EAN.set(BuildFveEan(ficha.FIC_ID, ficha.FIC_EVE_ID, vendaId, eanSeconds));
                    // With printing off, no print run will ever mark these rows, so they are
                    // written already marked printed.
                    if (printingOff)
                        dao.VendaFVE_IMPRESSA.set(1);
                    row.post();
                    if (firstId == 0)
                        firstId = vendaId;
                }
            }
            // The code joins its four numbers without separators, so two rows can spell the
            // same one (ficha 11, row 5 and ficha 1, row 15 of one event): a unit whose code
            // an older row holds takes the next free second, and no two tickets of the
            // terminal share one. The rows are looked up together, once the sale is written.
            const std::vector<TTicketFichaDAO::EanClash> clashes =
                firstId == 0 ? std::vector<TTicketFichaDAO::EanClash>() : dao.FindEanClashesFrom(firstId);
            for (const TTicketFichaDAO::EanClash &clash : clashes) {
                // Seconds are tried upward from the sale's own moment until a code that no row
                // holds turns up. That code is then written to the clashing row.
                for (qint64 seconds = eanSeconds + 1;; ++seconds) {
                    const QString ean = BuildFveEan(clash.fichaId, clash.eventoId, clash.id, seconds);
                    if (!dao.ExistsVendaEan(ean)) {
                        dao.UpdateVendaEan(clash.id, ean);
                        break;
                    }
                }
            }
            tx.commit();
        } catch (const std::exception &e) {
            // The error is logged under this method's name and rethrown unchanged. The caller sees
            // it, and the transaction is never committed.
            logError("Finalizar", messageOf(e));
            throw;
        }
    });
}

void TTicketVendaCTR::Imprimir(Currency pVlTotal, Currency pVlPago, Currency pVlTroco)
{
    // The three amounts are logged as parameters and passed on unchanged, to be printed on each
    // ticket of the run.
    callLogged(*this, "Imprimir", {param("pVlTotal", pVlTotal), param("pVlPago", pVlPago), param("pVlTroco", pVlTroco)},
               [&] { ImprimirVendas(std::nullopt, false, {pVlTotal, pVlPago, pVlTroco}); });
}

void TTicketVendaCTR::ImprimirVenda()
{
    // Uses the controller's own payment state, as the view leaves it right after Finalizar.
    Imprimir(ValorTotal(), m_valorPago, m_valorTroco);
}

void TTicketVendaCTR::Reimprimir(const QList<qint64> &pIdsVendas)
{
    // The ids are joined with commas only for the log line.
    QStringList ids;
    for (qint64 id : pIdsVendas)
        ids << QString::number(id);
    callLogged(*this, "Reimprimir", {param("pIdsVendas", ids.join(QLatin1Char(',')))},
               [&] { ImprimirVendas(pIdsVendas, true, SaleAmounts{}); });
}

void TTicketVendaCTR::ImprimirVendas(const std::optional<QList<qint64>> &pIdsVendas, bool pReimpressao,
                                     const SaleAmounts &pValores)
{
    // The margins are checked here as well, because a reprint never passes through Finalizar.
    requireTicketMargins();
    TTicketFichaDAO &dao = m_fichaBC->Persistence();
    std::unique_ptr<RecordSet> source;
    // A reprint of no sale finds nothing; it must never become a reprint of the unprinted ones.
    if (pReimpressao && pIdsVendas) {
        if (!pIdsVendas->isEmpty())
            source = dao.FindVendasByIds(std::vector<qint64>(pIdsVendas->begin(), pIdsVendas->end()));
    } else {
        // With no ids, every sale not yet marked printed is printed. This can include earlier
        // sales whose tickets did not print.
        source = dao.FindVendasNaoImpressas();
    }
    if (!source || source->isEmpty())
        throw ETicketVendaCTRException(QStringLiteral("Nenhuma venda foi localizada para impressão!"));

    std::vector<TicketRow> rows;
    // recordCount only sizes the reservation; the rows themselves are read by moving the cursor
    // from first to eof.
    rows.reserve(size_t(source->recordCount()));
    const TicketRowReader reader(*source);
    for (source->first(); !source->eof(); source->next())
        rows.push_back(reader.read());
    // The source is released once every row has been copied. The reader's references are not used
    // after this point.
    source.reset();

    m_impressao = buildImpressao(rows, pValores);
    // The receipt is built only when the Comprovante setting reads SIM. Otherwise the list is
    // emptied, so ComprovanteRows never returns the previous run's rows.
    m_comprovante = receiptSwitchedOn() ? buildComprovante(m_impressao) : std::vector<ComprovanteRow>{};

    const TTicketConfig &cfg = TicketConfig();
    const QMarginsF margins = configuredMargins();
    // Only a reprint needs the terminal id, for its reprint records; a first print leaves it at 0
    // and never uses it.
    const qint64 equipamentoId = pReimpressao
        ? TicketEquipamento::Instance().Persistence().EquipamentoEQP_ID.asLargeInt()
        : 0;
    // The callback runs for each ticket once the printer took the job. It marks that sale printed
    // and, on a reprint, records the reprint. An error inside it is logged under that band name
    // and propagates out of the print call.
    m_output.tickets(cfg.Printer(), m_impressao, margins, [&](const quil::Impressao &ticket) {
        try {
            dao.UpdateVendaToImpressa(ticket.FVE_ID);
            // A reprint is recorded only for a ticket the printer took.
            if (pReimpressao)
                dao.InsertFichaReimpressao(ticket.FVE_FIC_ID, equipamentoId);
        } catch (const std::exception &e) {
            logError("ppGroupHeaderBand1AfterPrint", messageOf(e));
            throw;
        }
    });

    // The receipt is sent in its own call, after the tickets, to the same printer and with the
    // same margins.
    if (!m_comprovante.empty())
        m_output.receipt(cfg.Printer(), m_comprovante, margins);
}

} // namespace quil
