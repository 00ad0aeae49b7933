/*
 * Shows the current register's movements in a read-only grid. TCaixaItens copies the CaixaItem
 * record set into CaixaItemRow values once, when TTicketCaixaView is constructed, and serves them
 * through TRowsModel as three formatted columns. The dialog places the grid above a single close
 * button that accepts it; nothing reloads the rows afterwards.
 */
#include "ticket/sale/caixa_view.h"

#include "base/grid_view.h"
#include "base/record_set.h"
#include "base/report/format.h"
#include "base/view.h"
#include "ticket/store/equipamento.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quil {

QVariant TCaixaItens::data(const QModelIndex &index, int role) const
{
    // rowOf returns null for indexes outside the rows, and every role then gets an empty QVariant.
    const CaixaItemRow *found = rowOf(index);
    if (!found)
        return {};
    const CaixaItemRow &r = *found;
    // Alignment is answered before the display check: description left, value right, and the date
    // and anything else centred.
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case ECI_DESCRICAO: return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case ECI_VALOR: return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default: return QVariant(Qt::AlignCenter);
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    // Dates and amounts use the same report::format helpers as the printed cash reports.
    case ECI_DATAHORA: return report::formatDateTime(r.ECI_DATAHORA);
    case ECI_DESCRICAO: return r.ECI_DESCRICAO;
    case ECI_VALOR: return report::formatAmount(r.ECI_VALOR);
    default: return {};
    }
}

TCaixaItens::TCaixaItens(QObject *parent)
    : TRowsModel({QStringLiteral("Data e Hora"), QStringLiteral("Movimentação"), QStringLiteral("R$ Valor")}, parent)
{
    // The header list must match the ECI_ column numbering; ColumnCount catches a header added
    // without a column.
    Q_ASSERT(columnCount() == ColumnCount);
}

void TCaixaItens::load(RecordSet &caixaItem)
{
    std::vector<CaixaItemRow> rows;
    // An inactive record set yields an empty model, so the grid shows its empty text.
    if (caixaItem.isActive()) {
        const Field &dataHora = caixaItem.field(QStringLiteral("ECI_DATAHORA"));
        const Field &descricao = caixaItem.field(QStringLiteral("ECI_DESCRICAO"));
        const Field &valor = caixaItem.field(QStringLiteral("ECI_VALOR"));
        for (caixaItem.first(); !caixaItem.eof(); caixaItem.next())
            rows.push_back({dataHora.asDateTime(), descricao.asString(), valor.asCurrency()});
    }
    // The collected rows replace any earlier contents in one assign.
    assign(std::move(rows));
}

TTicketCaixaView::TTicketCaixaView(QWidget *parent)
    : TTicketBaseModalView(parent)
    , m_itens(new TCaixaItens(this))
    , m_grid(new TQuilGridView)
    , m_btnFechar(new QPushButton(QStringLiteral("Fechar Consulta")))
{
    setObjectName(QStringLiteral("TTicketCaixaView"));
    setWindowTitle(QStringLiteral("CONSULTA MOVIMENTAÇÃO DE CAIXA"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(20);
    setFont(font);

    // Read once at construction; movements made while the dialog is open do not appear.
    m_itens->load(TicketEquipamento::Instance().Persistence().CaixaItem);

    m_grid->setObjectName(QStringLiteral("GrdMovimentacao"));
    m_grid->setModel(m_itens);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setMinimumRowHeight(48);
    m_grid->setEmptyText(QStringLiteral("<Não existem registros para exibir>"));
    m_grid->setColumnWidths({{230, 210}, {330, 200}, {170, 140}});

    m_btnFechar->setObjectName(QStringLiteral("BtnFechar"));
    m_btnFechar->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_btnFechar->setIconSize(QSize(28, 28));
    m_btnFechar->setMinimumSize(240, 56);
    m_btnFechar->setAutoDefault(false);
    // Closing accepts the dialog, so exec returns Accepted.
    connect(m_btnFechar, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_btnFechar, 0, Qt::AlignHCenter);

    TQuilBaseView::fitToScreen(*this, preferredSize());
}

} // namespace quil
