#pragma once

#include "base/rows_model.h"
#include "base/ticket_mdi_child_view.h"

#include <QDateTime>
#include <memory>
#include <vector>

class QLabel;

namespace quil {

class TQuilGridView;
class TTicketEventoBC;

// One open event as the selection lists it.
struct EventoTmpRow {
    qint64 EVE_ID = 0;
    QString EVE_NOME;
    QDateTime EVE_DT_INICIO; // invalid: no start date
    QDateTime EVE_HR_INICIO; // invalid: no start time
    QString EVE_LOCAL;
};

// The list of open events: one row per event, the first column holds its select button.
class TEventosTmp : public TRowsModel<EventoTmpRow> {
    Q_OBJECT
public:
    enum Column { Selecione, EVE_NOME, EVE_DT_INICIO, EVE_HR_INICIO, ColumnCount };

    explicit TEventosTmp(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The full-screen list of the open events of the terminal store, newest first. Touching the
// button of a row makes that event current, closes the list and opens the sale window.
class TTicketEventoSelecaoView : public TTicketBaseMDIChildView {
    Q_OBJECT
public:
    explicit TTicketEventoSelecaoView(QMdiArea *area);
    ~TTicketEventoSelecaoView() override;

    // (Re)fills the list from the terminal store (also after a synchronisation).
    void LoadEventosAbertos();

    // What the select button of a row does: refuses an event that does not start within a
    // day of today; otherwise makes it current, closes this window and opens the sale window.
    void Selecionar(int row);

    // An event without a start date can always be chosen; one with a start date only when
    // it lies less than two whole days from the start of today, either way.
    static bool DataInicioConfere(const QDateTime &inicio, const QDate &hoje);

    TEventosTmp &EventosTmp() { return *m_eventosTmp; }
    TQuilGridView *GrdEventos() const { return m_grdEventos; }
    QLabel *ImgLogo() const { return m_imgLogo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<TTicketEventoBC> m_eventoBC;
    TEventosTmp *m_eventosTmp;
    QLabel *m_imgLogo;
    TQuilGridView *m_grdEventos;
};

// The open selection window, or null.
TTicketEventoSelecaoView *FindEventoSelecaoForm();
// Brings the open selection window to the front, or opens one in the main window.
TTicketEventoSelecaoView *ShowEventoSelecao();

} // namespace quil
