#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <utility>
#include <vector>

namespace quil {

// A list window's table: plain rows held in memory under fixed column captions, centred.
// The window's model says what each cell shows.
template <class Row>
class TRowsModel : public QAbstractTableModel {
public:
    // One caption per column, in column order.
    TRowsModel(QStringList captions, QObject *parent) : QAbstractTableModel(parent), m_captions(std::move(captions)) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_captions.size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignCenter);
        if (role != Qt::DisplayRole || section < 0 || section >= m_captions.size())
            return {};
        return m_captions.at(section);
    }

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
    QStringList m_captions;
};

} // namespace quil
