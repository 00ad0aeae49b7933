/*
 * Implements the sale reprint window and the grid model behind it. The operator picks a period in
 * two date-time editors; Pesquisar queries the sales of that period through the ficha DAO and
 * loads them as RegistroRow values into TRegistro, which formats and colours them for the grid. A
 * button delegate in the grid's first column toggles a row's mark. Confirmar hands the marked
 * FVE_IDs to the sale controller for reprinting, marks the main window unsynchronized and closes.
 * Pesquisar and Confirmar refuse bad input by throwing, and run inside guarded.
 */
#include "ticket/sale/reimpressao_view.h"

#include "base/date_time_edit.h"
#include "base/exception.h"
#include "base/grid_view.h"
#include "base/message_context.h"
#include "base/notice.h"
#include "base/record_set.h"
#include "base/report/format.h"
#include "base/view.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "ticket/store/ficha_dao.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

namespace quil {

namespace {

QFont tahoma(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

// Runs an operator action; its refusal or failure is shown and the window stays as it is.
template <class Action>
void guarded(Action &&action)
{
    // Only std::exception and its subclasses are caught here; anything else propagates out of the
    // slot.
    try {
        action();
    } catch (const std::exception &e) {
        ShowUnhandledError(e);
    }
}

// This is the background of a marked row; ForegroundRole pairs it with white text.
const QColor Selected(0, 128, 0);

} // namespace

QVariant TRegistro::data(const QModelIndex &index, int role) const
{
    // An index outside the rows yields an empty QVariant for every role. The Selecionar column
    // also yields nothing for display, because its delegate draws the button.
    const RegistroRow *found = rowOf(index);
    if (!found)
        return {};
    const RegistroRow &r = *found;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FVE_DTHR: return report::formatDateTime(r.FVE_DTHR);
        case FVE_ID: return QString::number(r.FVE_ID);
        // A via's label follows an em dash, as in "Combo — via 2".
        case FIC_DESCRICAO: return r.VIA.isEmpty() ? r.FIC_DESCRICAO : r.FIC_DESCRICAO + QStringLiteral(" — ") + r.VIA;
        case FVE_VALOR: return report::formatAmount(r.FVE_VALOR);
        case EVE_NOME: return r.EVE_NOME;
        default: return {};
        }
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case FIC_DESCRICAO:
        case EVE_NOME: return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case FVE_VALOR: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant(Qt::AlignCenter);
        }
    case Qt::BackgroundRole:
        // Both colours depend only on SELECIONADO, so toggling a row restyles all of its cells.
        return r.SELECIONADO ? QVariant(QBrush(Selected)) : QVariant();
    case Qt::ForegroundRole:
        return r.SELECIONADO ? QVariant(QBrush(Qt::white)) : QVariant();
    default:
        return {};
    }
}

TRegistro::TRegistro(QObject *parent)
    : TRowsModel({QStringLiteral("#"), QStringLiteral("Data e Hora"), QStringLiteral("ID"), QStringLiteral("Descrição"),
                  QStringLiteral("R$ Valor"), QStringLiteral("Evento")},
                 parent)
{
    // The header list must have one title per Column value; in debug builds a mismatch stops here.
    Q_ASSERT(columnCount() == ColumnCount);
}

void TRegistro::toggle(int row)
{
    // Out-of-range rows are ignored, so a click index that no longer matches the rows cannot touch
    // m_rows.
    if (row < 0 || row >= rowCount())
        return;
    m_rows[size_t(row)].SELECIONADO = !m_rows[size_t(row)].SELECIONADO;
    // The change spans every column, because the background and foreground of the whole row
    // change.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QList<qint64> TRegistro::selectedIds() const
{
    QList<qint64> ids;
    for (const RegistroRow &r : m_rows)
        if (r.SELECIONADO)
            ids << r.FVE_ID;
    return ids;
}

TTicketReimpressaoView::TTicketReimpressaoView(QWidget *parent)
    : TTicketBaseModalView(parent)
    , m_registro(new TRegistro(this))
    , m_edtInicial(new TDateTimeEdit)
    , m_edtFinal(new TDateTimeEdit)
    , m_btnPesquisar(new QPushButton(QStringLiteral("Localizar")))
    , m_grdRegistros(new TQuilGridView)
    , m_btnCancelar(new QPushButton(QStringLiteral("Cancelar")))
    , m_btnConfirmar(new QPushButton(QStringLiteral("Confirmar")))
{
    setObjectName(QStringLiteral("TTicketReimpressaoView"));
    setWindowTitle(QStringLiteral("QuilTicket | Reimpressão de Vendas"));
    setFont(tahoma(20));

    m_edtInicial->setObjectName(QStringLiteral("EdtDtHrInicial"));
    m_edtFinal->setObjectName(QStringLiteral("EdtDtHrFinal"));
    m_btnPesquisar->setObjectName(QStringLiteral("BtnPesquisar"));
    m_btnPesquisar->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_btnPesquisar->setIconSize(QSize(28, 28));
    m_btnPesquisar->setMinimumSize(180, 56);

    // The editors one above the other, "até" between them, so that both fit a 1024 px screen.
    auto *pesquisa = new QGridLayout;
    pesquisa->setHorizontalSpacing(12);
    pesquisa->setVerticalSpacing(8);
    auto *ate = new QLabel(QStringLiteral("até"));
    ate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pesquisa->addWidget(m_edtInicial, 0, 1);
    pesquisa->addWidget(ate, 1, 0);
    pesquisa->addWidget(m_edtFinal, 1, 1);
    // Column 2 stretches and pushes the search button to the right edge; the button spans both
    // editor rows, aligned to the bottom.
    pesquisa->setColumnStretch(2, 1);
    pesquisa->addWidget(m_btnPesquisar, 0, 3, 2, 1, Qt::AlignBottom);

    auto *lista = new QLabel(QStringLiteral("Selecione quais registros você deseja reimprimir..."));
    QFont italic = lista->font();
    italic.setItalic(true);
    lista->setFont(italic);

    m_grdRegistros->setObjectName(QStringLiteral("GrdRegistros"));
    m_grdRegistros->setModel(m_registro);
    m_grdRegistros->setEmptyText(QStringLiteral("<Não existem registros para exibir>"));
    m_grdRegistros->setMinimumRowHeight(64);
    m_grdRegistros->setRowsGrowWithText(true);
    m_grdRegistros->setColumnWidths({{170, 150}, {230, 200}, {80, 60}, {300, 150}, {130, 110}, {260, 130}});
    // The delegate is parented to the grid. Its clicked signal toggles the row of the clicked
    // index.
    auto *toggle = new TGridButtonDelegate(QStringLiteral("Selecionar"), QIcon(), QStringLiteral("Selecionar Registro"),
                                           m_grdRegistros);
    m_grdRegistros->setItemDelegateForColumn(TRegistro::Selecionar, toggle);
    connect(toggle, &TGridButtonDelegate::clicked, this, [this](const QModelIndex &index) { m_registro->toggle(index.row()); });

    m_btnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    m_btnConfirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    m_btnCancelar->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    m_btnConfirmar->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    auto *botoes = new QHBoxLayout;
    for (QPushButton *button : {m_btnCancelar, m_btnConfirmar}) {
        button->setMinimumSize(200, 56);
        button->setIconSize(QSize(28, 28));
        // With auto-default off, pressing Enter in the editors or the grid does not press these
        // buttons.
        button->setAutoDefault(false);
    }
    botoes->addWidget(m_btnCancelar);
    botoes->addStretch(1);
    botoes->addWidget(m_btnConfirmar);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(QStringLiteral("Informe um período para localizar os registros de vendas:")));
    layout->addLayout(pesquisa);
    layout->addSpacing(6);
    layout->addWidget(lista);
    layout->addWidget(m_grdRegistros, 1);
    layout->addLayout(botoes);

    // Pesquisar and Confirmar throw Exception for refusals, and guarded shows the refusal instead.
    // Cancelar asks its own question and is not guarded.
    connect(m_btnPesquisar, &QPushButton::clicked, this, [this] { guarded([this] { Pesquisar(); }); });
    connect(m_btnConfirmar, &QPushButton::clicked, this, [this] { guarded([this] { Confirmar(); }); });
    connect(m_btnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });

    TQuilBaseView::fitToScreen(*this, preferredSize());
}

void TTicketReimpressaoView::showEvent(QShowEvent *event)
{
    // Only a show triggered by the program resets the window; a show coming from the window system
    // keeps the current search. The reset clears old results and sets the period to today, from
    // 00:00:01 to 23:59:59.999.
    if (!event->spontaneous()) {
        m_registro->clear();
        const QDate today = QDate::currentDate();
        m_edtInicial->setValue(QDateTime(today, QTime(0, 0, 1)));
        m_edtFinal->setValue(QDateTime(today, QTime(23, 59, 59, 999)));
        m_edtInicial->edit()->setFocus();
    }
    TTicketBaseModalView::showEvent(event);
}

void TTicketReimpressaoView::Pesquisar()
{
    // The grid is cleared before any check, so a refused search leaves it empty rather than
    // showing the previous period.
    m_registro->clear();
    const QDateTime inicial = m_edtInicial->value();
    const QDateTime final = m_edtFinal->value();
    if (!inicial.isValid())
        throw Exception(QStringLiteral("Você deve informar uma data inicial."));
    if (!final.isValid())
        throw Exception(QStringLiteral("Você deve informar uma data final."));

    TTicketFichaDAO dao;
    const std::unique_ptr<RecordSet> vendas = dao.FindVendasByPeriodo(inicial, final);
    if (vendas->isEmpty())
        throw Exception(QStringLiteral("Não foram localizadas vendas para o período informado."));
    std::vector<RegistroRow> rows;
    rows.reserve(size_t(vendas->recordCount()));
    // The fields are looked up by name once, before the loop. Inside the loop each one reads the
    // record the cursor is on.
    const Field &id = vendas->field(QStringLiteral("FVE_ID"));
    const Field &descricao = vendas->field(QStringLiteral("FIC_DESCRICAO"));
    const Field &evento = vendas->field(QStringLiteral("EVE_NOME"));
    const Field &valor = vendas->field(QStringLiteral("FVE_VALOR"));
    const Field &dthr = vendas->field(QStringLiteral("FVE_DTHR"));
    const Field &ean = vendas->field(QStringLiteral("FVE_EAN"));
    const Field &organizador = vendas->field(QStringLiteral("ORG_NOME"));
    const Field &viaNumero = vendas->field(QStringLiteral("FIV_NUMERO"));
    const Field &viaDescricao = vendas->field(QStringLiteral("FIV_DESCRICAO"));
    for (vendas->first(); !vendas->eof(); vendas->next()) {
        QString via;
        // A null FIV_NUMERO leaves VIA empty. Via 2 with a blank description becomes "via 2".
        if (!viaNumero.isNull()) {
            via = viaDescricao.asString().trimmed();
            if (via.isEmpty())
                via = QStringLiteral("via %1").arg(viaNumero.asInteger());
        }
        // Values follow RegistroRow's field order; every row starts unmarked.
        rows.push_back({false, id.asLargeInt(), descricao.asString(), via, evento.asString(), valor.asCurrency(),
                        dthr.asDateTime(), ean.asString(), organizador.asString()});
    }
    m_registro->assign(std::move(rows));
    m_grdRegistros->scrollToTop();
}

void TTicketReimpressaoView::Confirmar()
{
    const QList<qint64> ids = m_registro->selectedIds();
    // With no marked row nothing is reprinted, and guarded shows the refusal.
    if (ids.isEmpty())
        throw Exception(QStringLiteral("Você deve selecionar pelo menos um registro de venda para reimpressão."));
    {
        // The block ends the controller's lifetime before the main window is marked and the dialog
        // accepts. If Reimprimir throws, the steps after it are skipped and the window stays open.
        TTicketVendaCTR venda;
        venda.setPrintOutput(m_output);
        venda.Reimprimir(ids);
    }
    // When there is no main window instance, this step is skipped.
    if (TTicketPrincipalView *principal = TTicketPrincipalView::instance())
        principal->setSynchronized(false);
    accept();
    TNotice::Show(QStringLiteral("Reimpressão enviada à impressora"));
}

void TTicketReimpressaoView::Cancelar()
{
    // The question defaults to No; only Yes closes the window.
    if (MessageContext::Question(QStringLiteral("Tem certeza que deseja cancelar?"), reNo) == reYes)
        TTicketBaseModalView::Cancelar();
}

int ShowReimpressao()
{
    return ShowModalView<TTicketReimpressaoView>();
}

} // namespace quil
