#pragma once

#include "base/currency.h"
#include "base/rows_model.h"
#include "base/ticket_modal_view.h"

#include <QDateTime>
#include <vector>

class QPushButton;

namespace quil {

class RecordSet;
class TQuilGridView;

// One item of a cash register: the opening float or a withdrawal.
struct CaixaItemRow {
    QDateTime ECI_DATAHORA;
    QString ECI_DESCRICAO;
    Currency ECI_VALOR;
};

// The items of a cash register, in item order, as the movement window lists them.
class TCaixaItens : public TRowsModel<CaixaItemRow> {
    Q_OBJECT
public:
    enum Column { ECI_DATAHORA, ECI_DESCRICAO, ECI_VALOR, ColumnCount };

    explicit TCaixaItens(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Copies the rows of an open cash item record set.
    void load(RecordSet &caixaItem);
};

// The movements of the open cash register, read-only: the equipment's CaixaItem as it
// stands when the window opens (the caller selects the open register first).
class TTicketCaixaView : public TTicketBaseModalView {
    Q_OBJECT
public:
    // Its size on a screen with room for it; smaller screens get what they have.
    static QSize preferredSize() { return {800, 560}; }

    explicit TTicketCaixaView(QWidget *parent = nullptr);

    TCaixaItens &CaixaItens() { return *m_itens; }
    TQuilGridView *GrdMovimentacao() const { return m_grid; }
    QPushButton *BtnFechar() const { return m_btnFechar; }

private:
    TCaixaItens *m_itens;
    TQuilGridView *m_grid;
    QPushButton *m_btnFechar;
};

} // namespace quil
