/*
 * Builds the cash register's closing report and withdrawal receipt and routes them to the thermal
 * printer or the A4 preview. Each public entry point selects a register through TicketEquipamento
 * and sets the title. PrintFechamento then runs LoadFechamento, which fills m_relFechamento,
 * m_fechamento and m_saldo from the sales query, and lays out the A4 or thermal report according
 * to the configuration. By default RelatorioPrintOutput sends thermal documents to Printers::print
 * and A4 ones to a preview function held in a function-local static, which
 * RegisterRelatorioPreview must set before any A4 output. Each entry point runs inside callLogged
 * with its name and parameters.
 */
#include "ticket/reports/relatorio_ctr.h"

#include "base/app_paths.h"
#include "base/report/format.h"
#include "platform/printers.h"
#include "shell/ticket_config.h"
#include "ticket/sale/organizer_header.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ficha_bc.h"

#include <QFile>
#include <exception>

namespace quil {

namespace {

const QString RelatorioFechamento = QStringLiteral("Relatório de Fechamento");

// A function-local static, empty until RegisterRelatorioPreview stores the windows layer's
// preview.
std::function<void(const report::Document &)> &registeredPreview()
{
    static std::function<void(const report::Document &)> preview;
    return preview;
}

// The configuration values are passed in QMarginsF's left, top, right, bottom order.
QMarginsF configuredMargins()
{
    const TTicketConfig &cfg = TicketConfig();
    return QMarginsF(cfg.MargemEsquerda(), cfg.MargemTopo(), cfg.MargemDireita(), cfg.MargemBase());
}

// writeLogoOrganizador is given the bytes, then LogoOrganizador.png under AppPaths is read back
// and handed to organizerLogo. An unreadable file throws with the file name and Qt's error text.
QImage loadLogoOrganizador(const QByteArray &bytes)
{
    writeLogoOrganizador(bytes);
    QFile file(AppPaths::file(QStringLiteral("LogoOrganizador.png")));
    if (!file.open(QIODevice::ReadOnly))
        throw ETicketRelatorioCTRException(
            QStringLiteral("Não foi possível ler o arquivo \"%1\": %2").arg(file.fileName(), file.errorString()));
    return organizerLogo(file.readAll());
}

} // namespace

void RelatorioPrintOutput::printRelatorio(const QString &printer, const report::Document &document)
{
    Printers::print(printer, document);
}

void RelatorioPrintOutput::previewRelatorio(const report::Document &document)
{
    // An empty std::function would throw std::bad_function_call if called, so the missing
    // registration is reported here as a controller exception the operator can read.
    if (!registeredPreview())
        throw ETicketRelatorioCTRException(QStringLiteral("A visualização de impressão não está disponível."));
    registeredPreview()(document);
}

void RegisterRelatorioPreview(std::function<void(const report::Document &)> preview)
{
    registeredPreview() = std::move(preview);
}

TTicketRelatorioCTR::TTicketRelatorioCTR()
    : m_fichaBC(std::make_unique<TTicketFichaBC>())
{
}

TTicketRelatorioCTR::~TTicketRelatorioCTR() = default;

void TTicketRelatorioCTR::CloseAndPrintCash()
{
    // Only std::exception is captured. It is logged and held in failure, so CurrentCloseCash still
    // runs, and then it is rethrown unchanged.
    callLogged(*this, "CloseAndPrintCash", {}, [&] {
        std::exception_ptr failure;
        try {
            TicketEquipamento::CurrentFilterOpenCash();
            m_fechamento.LblPrincipal = RelatorioFechamento;
            PrintFechamento();
        } catch (const std::exception &e) {
            logError("CloseAndPrintCash", messageOf(e));
            failure = std::current_exception();
        }
        // The register closes whatever became of its report: the operator asked to close.
        TicketEquipamento::CurrentCloseCash();
        if (failure)
            std::rethrow_exception(failure);
    });
}

void TTicketRelatorioCTR::ReprintCash()
{
    callLogged(*this, "ReprintCash", {}, [&] {
        // ReprintCash and PrintRelCash both select the last register and differ only in the title.
        TicketEquipamento::CurrentFilterLastCash();
        m_fechamento.LblPrincipal = RelatorioFechamento;
        PrintFechamento();
    });
}

void TTicketRelatorioCTR::PrintRelCash()
{
    callLogged(*this, "PrintRelCash", {}, [&] {
        TicketEquipamento::CurrentFilterLastCash();
        m_fechamento.LblPrincipal = QStringLiteral("Relatório de Vendas Atuais");
        PrintFechamento();
    });
}

void TTicketRelatorioCTR::PrintFechamento()
{
    LoadFechamento();
    const TTicketConfig &cfg = TicketConfig();
    // The A4 branch takes no margins and goes to the preview. The thermal branch uses the
    // configured margins and goes to cfg.Printer().
    if (cfg.IsFechamentoImpressaoJatoTinta())
        m_output.preview(report::layout(fechamentoA4Report(m_relFechamento, m_fechamento)));
    else
        m_output.print(cfg.Printer(), report::layout(fechamentoReport(m_relFechamento, m_fechamento, configuredMargins())));
}

void TTicketRelatorioCTR::LoadFechamento()
{
    // m_saldo is reset first so that a load that throws leaves no figures from the previous report
    // in Saldo().
    m_saldo = SaldoCaixa();
    TTicketEquipamentoDAO &equipamento = TicketEquipamento::Instance().Persistence();
    const TTicketEventoDAO &evento = TicketEventoInstance().Persistence();
    // A missing event, a missing equipment, or a Caixa selection that is inactive or empty each
    // falls back to id 0 in the sales query.
    const qint64 eventoId = evento.Evento.isEmpty() ? 0 : evento.EventoEVE_ID.asLargeInt();
    const qint64 equipamentoId = equipamento.Equipamento.isEmpty() ? 0 : equipamento.EquipamentoEQP_ID.asLargeInt();
    const bool hasCaixa = equipamento.Caixa.isActive() && !equipamento.Caixa.isEmpty();
    const qint64 caixaId = hasCaixa ? equipamento.CaixaEQC_ID.asLargeInt() : 0;

    std::unique_ptr<RecordSet> vendas =
        m_fichaBC->Persistence().FindVendasByEventoAndEquipAndCaixa(eventoId, equipamentoId, caixaId);
    // A null result set and an empty one are both treated as no sale.
    if (!vendas || vendas->isEmpty())
        throw ETicketRelatorioCTRException(QStringLiteral("Nenhuma venda foi localizada para impressão!"));

    m_relFechamento.clear();
    Currency ve;
    // The field references are looked up once, before the loop, and read on each pass, so each row
    // takes the values of the record under the cursor.
    const Field &numero = vendas->field(QStringLiteral("FIC_NUMERO"));
    const Field &descricao = vendas->field(QStringLiteral("FIC_DESCRICAO"));
    const Field &cabecalho = vendas->field(QStringLiteral("ORG_CABECALHO"));
    const Field &qtde = vendas->field(QStringLiteral("FIC_QTDE"));
    const Field &valor = vendas->field(QStringLiteral("FIC_VALOR"));
    const Field &logo = vendas->field(QStringLiteral("ORG_LOGO_CABECALHO"));
    for (vendas->first(); !vendas->eof(); vendas->next()) {
        RelFechamentoRow row{numero.asLargeInt(), descricao.asString(), cabecalho.asString(), qtde.asInteger(),
                             valor.asCurrency(), {}};
        // A null logo column leaves the row's bytes empty, which later means no logo.
        if (!logo.isNull())
            row.ORG_LOGO_CABECALHO = logo.asBytes();
        // ve totals FIC_VALOR over all rows and becomes SaldoCaixa::vendas. For example, rows of
        // 10.00 and 5.50 give 15.50.
        ve += row.FIC_VALOR;
        m_relFechamento.push_back(std::move(row));
    }
    // The result set is released before the logo file work below.
    vendas.reset();
    // Catches a set that reported itself non-empty while the loop still produced no rows.
    if (m_relFechamento.empty())
        throw ETicketRelatorioCTRException(QStringLiteral("Não foi possível carregar as vendas para impressão!"));

    // Every row of one report shares the event's header; the last one decides.
    const RelFechamentoRow &last = m_relFechamento.back();
    // Empty bytes give a null QImage without writing or reading any file. A null image lets the
    // report fall back to the header text.
    m_fechamento.logo = last.ORG_LOGO_CABECALHO.isEmpty() ? QImage() : loadLogoOrganizador(last.ORG_LOGO_CABECALHO);
    m_fechamento.cabecalho = last.ORG_CABECALHO;

    const QDateTime now = QDateTime::currentDateTime();
    // The end time is EQC_DTHR_FECHAMENTO when the register has one, otherwise now. For example, a
    // sales report on a register that is still open ends at the printing time.
    const QDateTime fechamento = hasCaixa && !equipamento.CaixaEQC_DTHR_FECHAMENTO.isNull()
        ? equipamento.CaixaEQC_DTHR_FECHAMENTO.asDateTime()
        : now;
    m_fechamento.printedAt = now;
    // Without a Caixa the start is empty, so the period reads "Período:  até " followed by the end
    // time.
    m_fechamento.LblDtHrInicial = hasCaixa ? report::formatDateTime(equipamento.CaixaEQC_DTHR_ABERTURA.asDateTime())
                                           : QString();
    m_fechamento.LblDtHrFinal = report::formatDateTime(fechamento);
    m_fechamento.LblPeriodo =
        QStringLiteral("Período: ") + m_fechamento.LblDtHrInicial + QStringLiteral(" até ") + m_fechamento.LblDtHrFinal;

    // Both lookups use caixaId, which may be 0. For example, abertura 100.00, vendas 15.50 and
    // retiradas 20.00 give saldo() 95.50, printed after "= " and spelled out in LblCalculo2 as
    // opening plus sales minus withdrawals.
    m_saldo = {equipamento.FindValorAberturaCaixa(caixaId), ve, equipamento.FindValorRetiradasCaixa(caixaId)};
    const QString ab = report::formatAmount(m_saldo.abertura);
    const QString vendido = report::formatAmount(m_saldo.vendas);
    const QString re = report::formatAmount(m_saldo.retiradas);
    m_fechamento.LblAbertura = QStringLiteral("+ ") + ab;
    m_fechamento.LblVendas = QStringLiteral("+ ") + vendido;
    m_fechamento.LblRetirada = QStringLiteral("- ") + re;
    m_fechamento.LblCalculo2 =
        QStringLiteral("(") + ab + QStringLiteral(" + ") + vendido + QStringLiteral(" - ") + re + QLatin1Char(')');
    m_fechamento.LblTotal = QStringLiteral("= ") + report::formatAmount(m_saldo.saldo());
    m_fechamento.LblSituacaoCaixa2 = m_fechamento.LblTotal;
}

void TTicketRelatorioCTR::PrintComprovanteCaixa(const QString &pEvento, const QString &pMovimentacao,
                                                const QString &pHistorico, Currency pValor)
{
    callLogged(*this, "PrintComprovanteCaixa",
               {param("pEvento", pEvento), param("pMovimentacao", pMovimentacao), param("pHistorico", pHistorico),
                param("pValor", pValor)},
               [&] {
                   // m_comprovanteCaixa holds exactly this one row, so ComprovanteCaixa() reflects
                   // the last receipt.
                   m_comprovanteCaixa = {{pEvento, pMovimentacao, pHistorico, pValor}};
                   const ComprovanteCaixaRow &row = m_comprovanteCaixa.front();
                   const TTicketConfig &cfg = TicketConfig();
                   const QDateTime now = QDateTime::currentDateTime();
                   // The A4 configuration gets a single preview, while the thermal one gets two
                   // slips.
                   if (cfg.IsFechamentoImpressaoJatoTinta()) {
                       m_output.preview(report::layout(comprovanteCaixaA4Report(row, now)));
                       return;
                   }
                   const QMarginsF margins = configuredMargins();
                   // Both vias carry the same timestamp and are printed one after the other, so an
                   // exception on the first leaves the second unprinted.
                   for (const QString &via : {PrimeiraVia, SegundaVia})
                       m_output.print(cfg.Printer(), report::layout(comprovanteCaixaReport(row, via, now, margins)));
               });
}

} // namespace quil
