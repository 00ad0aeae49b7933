#pragma once

#include "base/currency.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <vector>

namespace quil {

// One ficha of the event on sale, with the units of the sale being built.
struct FichaTmpRow {
    qint64 FIC_ID = 0;
    qint64 FIC_EVE_ID = 0;
    qint64 FIC_NUMERO = 0;
    QString FIC_DESCRICAO;
    QByteArray FIC_IMG;
    int FIC_QTDE = 0;
    Currency FIC_VALOR;
    Currency FIC_TOTAL;
};

// The sale table: the event's fichas with their quantities, as the sale screen's grids show
// it. It may be filtered to the fichas with units (the payment page and Finalizar); the
// totals count the visible rows only. The current row is the one the plus and minus buttons
// act on.
class TFichaTmp : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_IMG, FIC_QTDE, FIC_VALOR, FIC_TOTAL, ColumnCount };
    enum class Order { NumeroDescricao, Numero };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Visible rows, in table order.
    const FichaTmpRow &row(int visibleRow) const;
    bool isEmpty() const { return rowCount() == 0; }

    void clear();
    void append(FichaTmpRow row);
    // Replaces every row at once.
    void assign(std::vector<FichaTmpRow> rows);
    // Reorders every row; the current row moves to the first visible one.
    void sort(Order order);
    void setQtdeFilter(bool onlyWithUnits);
    bool qtdeFilter() const { return m_onlyWithUnits; }

    // -1 when the table shows no row.
    int currentRow() const { return m_current; }
    void setCurrentRow(int visibleRow);
    // Sets the units of the current row (never below 0) and its total.
    void setCurrentQtde(int qtde);
    // Every quantity and total back to 0.
    void resetQuantities();

    Currency TOTAL_GERAL() const; // SUM(FIC_QTDE * FIC_VALOR) of the visible rows
    int QTDE_TOTAL() const;       // SUM(FIC_QTDE) of the visible rows

private:
    void rebuildVisible();

    std::vector<FichaTmpRow> m_rows;
    std::vector<int> m_visible; // indexes into m_rows
    bool m_onlyWithUnits = false;
    int m_current = -1;
};

// The barcode text of a sale row: ficha id, event id, sale id and the moment of the sale as
// seconds since 1970, the local wall-clock time counted as if it were UTC; the four decimal
// texts joined without separators.
QString BuildFveEan(qint64 fichaId, qint64 eventoId, qint64 vendaId, const QDateTime &localMoment);
// The same with the moment already as those seconds (FveEanSeconds), for the rows of one sale.
QString BuildFveEan(qint64 fichaId, qint64 eventoId, qint64 vendaId, qint64 wallClockSeconds);
qint64 FveEanSeconds(const QDateTime &localMoment);

} // namespace quil
