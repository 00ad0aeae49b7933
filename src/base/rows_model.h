#pragma once

#include <QAbstractTableModel>
#include <vector>

namespace quil {

// A list window's table: plain rows held in memory and a fixed number of columns. The
// window's model says what each cell and header shows.
template <class Row>
class TRowsModel : public QAbstractTableModel {
public:
    TRowsModel(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_columns; }

    const Row &row(int index) const { return m_rows.at(size_t(index)); }
    // Replaces every row at once.
    void assign(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    void clear() { assign({}); }

protected:
    // The row a cell belongs to; null for an index outside the table.
    const Row *rowOf(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < rowCount() ? &m_rows[size_t(index.row())] : nullptr;
    }

    std::vector<Row> m_rows;

private:
    int m_columns;
};

} // namespace quil
