/*
 * Keeps the fichas of the event on sale as a Qt table model, with the units and totals of the sale
 * being built. All rows live in m_rows, and m_visible maps each shown row to its index there, so
 * every public row number counts visible rows. Each change of rows or filter resets the model and
 * rebuilds m_visible, and rebuildVisible keeps m_current inside the visible range. The file also
 * builds the barcode text of a sale row from its ids and its moment of sale.
 */
#include "ticket/sale/ficha_tmp.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>

namespace quil {

int TFichaTmp::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

int TFichaTmp::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFichaTmp::data(const QModelIndex &index, int role) const
{
    // Any row outside the visible range gets an empty value for every role.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FichaTmpRow &r = row(index.row());
    if (role == Qt::TextAlignmentRole) {
        // Every column but the description aligns right, the id and number columns included.
        const bool number = index.column() != FIC_DESCRICAO;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // The display role shows money as locale text with two places; the edit role hands out the
    // plain double for editors and sorting.
    const bool display = role == Qt::DisplayRole;
    const QLocale locale;
    switch (Column(index.column())) {
    case FIC_ID: return r.FIC_ID;
    case FIC_EVE_ID: return r.FIC_EVE_ID;
    case FIC_NUMERO: return r.FIC_NUMERO;
    case FIC_DESCRICAO: return r.FIC_DESCRICAO;
    case FIC_IMG: return r.FIC_IMG;
    case FIC_QTDE: return r.FIC_QTDE;
    case FIC_VALOR: return display ? locale.toString(r.FIC_VALOR.toDouble(), 'f', 2) : QVariant(r.FIC_VALOR.toDouble());
    case FIC_TOTAL: return display ? locale.toString(r.FIC_TOTAL.toDouble(), 'f', 2) : QVariant(r.FIC_TOTAL.toDouble());
    case ColumnCount: break;
    }
    return {};
}

QVariant TFichaTmp::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The captions follow the Column enum; one out of range falls through to an empty value.
    static const char *const labels[ColumnCount] = {"Identificador", "Evento", "Nro.", "Descrição", "Img.", "Qtde.",
                                                    "R$ Valor", "R$ Total"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(labels[section]) : QVariant();
}

const FichaTmpRow &TFichaTmp::row(int visibleRow) const
{
    // Translates a visible row to its stored row; at() throws std::out_of_range for a row past
    // either vector.
    return m_rows.at(size_t(m_visible.at(size_t(visibleRow))));
}

void TFichaTmp::clear()
{
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    m_current = -1;
    endResetModel();
}

void TFichaTmp::append(FichaTmpRow r)
{
    // A negative quantity becomes 0, and the total is recomputed from price and quantity, so any
    // FIC_TOTAL passed in is ignored.
    r.FIC_QTDE = std::max(r.FIC_QTDE, 0);
    r.FIC_TOTAL = r.FIC_VALOR * r.FIC_QTDE;
    beginResetModel();
    m_rows.push_back(std::move(r));
    rebuildVisible();
    endResetModel();
}

void TFichaTmp::assign(std::vector<FichaTmpRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    for (FichaTmpRow &r : m_rows) {
        r.FIC_QTDE = std::max(r.FIC_QTDE, 0);
        r.FIC_TOTAL = r.FIC_VALOR * r.FIC_QTDE;
    }
    // m_current is set to -1 so that rebuildVisible puts it on the first visible row, if there is
    // one.
    m_current = -1;
    rebuildVisible();
    endResetModel();
}

void TFichaTmp::sort(Order order)
{
    beginResetModel();
    // The sort is stable. Numero orders by number only, so fichas sharing a number keep their
    // former order; NumeroDescricao breaks ties by description.
    std::stable_sort(m_rows.begin(), m_rows.end(), [order](const FichaTmpRow &a, const FichaTmpRow &b) {
        if (a.FIC_NUMERO != b.FIC_NUMERO || order == Order::Numero)
            return a.FIC_NUMERO < b.FIC_NUMERO;
        return a.FIC_DESCRICAO < b.FIC_DESCRICAO;
    });
    rebuildVisible();
    m_current = m_visible.empty() ? -1 : 0;
    endResetModel();
}

void TFichaTmp::setQtdeFilter(bool onlyWithUnits)
{
    // An unchanged filter returns early, so the views are not reset for nothing.
    if (onlyWithUnits == m_onlyWithUnits)
        return;
    beginResetModel();
    m_onlyWithUnits = onlyWithUnits;
    rebuildVisible();
    m_current = m_visible.empty() ? -1 : 0;
    endResetModel();
}

void TFichaTmp::setCurrentRow(int visibleRow)
{
    // A row outside the visible range is ignored and the current row stays.
    if (visibleRow >= 0 && visibleRow < rowCount())
        m_current = visibleRow;
}

void TFichaTmp::setCurrentQtde(int qtde)
{
    if (m_current < 0)
        return;
    // With the filter on, a row set to 0 units stays visible until the next rebuild.
    FichaTmpRow &r = m_rows[size_t(m_visible[size_t(m_current)])];
    r.FIC_QTDE = std::max(qtde, 0);
    r.FIC_TOTAL = r.FIC_VALOR * r.FIC_QTDE;
    // The changed range runs from the quantity to the total column, so it also covers the price
    // column between them.
    Q_EMIT dataChanged(index(m_current, FIC_QTDE), index(m_current, FIC_TOTAL));
}

void TFichaTmp::resetQuantities()
{
    beginResetModel();
    for (FichaTmpRow &r : m_rows) {
        r.FIC_QTDE = 0;
        r.FIC_TOTAL = Currency();
    }
    // With the filter on, this hides every row and the current row becomes -1.
    rebuildVisible();
    endResetModel();
}

Currency TFichaTmp::TOTAL_GERAL() const
{
    Currency total;
    for (int i : m_visible)
        total += m_rows[size_t(i)].FIC_VALOR * m_rows[size_t(i)].FIC_QTDE;
    return total;
}

int TFichaTmp::QTDE_TOTAL() const
{
    int total = 0;
    for (int i : m_visible)
        total += m_rows[size_t(i)].FIC_QTDE;
    return total;
}

void TFichaTmp::rebuildVisible()
{
    m_visible.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_onlyWithUnits || m_rows[i].FIC_QTDE > 0)
            m_visible.push_back(int(i));
    // Keeps the current row in range. Example: current 4 with 3 visible rows becomes 2; with none
    // visible it becomes -1; -1 with rows visible becomes 0.
    if (m_current >= int(m_visible.size()))
        m_current = m_visible.empty() ? -1 : int(m_visible.size()) - 1;
    if (m_current < 0 && !m_visible.empty())
        m_current = 0;
}

qint64 FveEanSeconds(const QDateTime &localMoment)
{
    // Milliseconds are dropped, and the local date and time are read as UTC. Example: 10:00:00.750
    // in a UTC-3 zone yields the seconds of 10:00:00 UTC, not 13:00.
    const QDateTime wallClockAsUtc(localMoment.date(), localMoment.time().addMSecs(-localMoment.time().msec()),
                                   QTimeZone::utc());
    return wallClockAsUtc.toSecsSinceEpoch();
}

QString BuildFveEan(qint64 fichaId, qint64 eventoId, qint64 vendaId, qint64 wallClockSeconds)
{
    // Example: ficha 7, event 2, sale 15 and 100 seconds join as "7215100".
    return QString::number(fichaId) + QString::number(eventoId) + QString::number(vendaId)
        + QString::number(wallClockSeconds);
}

QString BuildFveEan(qint64 fichaId, qint64 eventoId, qint64 vendaId, const QDateTime &localMoment)
{
    return BuildFveEan(fichaId, eventoId, vendaId, FveEanSeconds(localMoment));
}

} // namespace quil
