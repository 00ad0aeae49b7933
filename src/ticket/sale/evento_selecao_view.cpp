/*
 * Lists the open events of the terminal store in a touch grid and turns a tap on a row's button
 * into the choice of the event for the sale. showEvent fills the TEventosTmp model through
 * LoadEventosAbertos, which reads the persistence object's open events into rows. Selecionar then
 * checks the row's start date with DataInicioConfere, makes the event current, closes this window
 * and opens the sale window, in that order. FindEventoSelecaoForm and ShowEventoSelecao reach the
 * window through the main window's MDI area and return null when there is no main window.
 */
#include "ticket/sale/evento_selecao_view.h"

#include "base/grid_view.h"
#include "base/message_context.h"
#include "base/record_set.h"
#include "shell/helpful.h"
#include "shell/principal_view.h"
#include "ticket/sale/app_logo.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/evento.h"
#include "ticket/store/evento_bc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace quil {

namespace {

// Builds a Tahoma font sized in pixels, not points, so the touch layout keeps the same size
// whatever the screen's dpi.
QFont tahoma(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A row's start date: none when missing or the editors' empty value.
QDateTime dataInicio(const Field &field)
{
    if (field.isNull())
        return {};
    const QDateTime value = field.asDateTime();
    return IsNullDate(value) ? QDateTime() : value;
}

// A row's start time, invalid when the field is null or its text is empty. The time is paired with
// the fixed date 1899-12-30, so only the time part carries meaning and the display shows it as
// "HH:mm".
QDateTime horaInicio(const Field &field)
{
    if (field.isNull() || field.asString().isEmpty())
        return {};
    return QDateTime(QDate(1899, 12, 30), field.asTime());
}

} // namespace

QVariant TEventosTmp::data(const QModelIndex &index, int role) const
{
    // rowOf yields null for an index outside the rows, and every role then gets an empty value.
    const EventoTmpRow *found = rowOf(index);
    if (!found)
        return {};
    const EventoTmpRow &r = *found;
    switch (role) {
    case Qt::DisplayRole:
        // The Selecione column has no text of its own; its button is painted by the delegate set
        // in the constructor.
        switch (index.column()) {
        case EVE_NOME: return r.EVE_NOME;
        case EVE_DT_INICIO: return r.EVE_DT_INICIO.isValid() ? r.EVE_DT_INICIO.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        case EVE_HR_INICIO: return r.EVE_HR_INICIO.isValid() ? r.EVE_HR_INICIO.toString(QStringLiteral("HH:mm")) : QString();
        default: return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == EVE_NOME ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    // The event id rides on the user role, so a caller can read it from any index of the row.
    case Qt::UserRole:
        return r.EVE_ID;
    default:
        return {};
    }
}

TEventosTmp::TEventosTmp(QObject *parent)
    : TRowsModel({QStringLiteral("Selecione"), QStringLiteral("Evento"), QStringLiteral("Data Início"),
                  QStringLiteral("Hora Início")},
                 parent)
{
    // The four header captions must match the Column enum, Selecione included; adding a column to
    // one without the other trips this assert.
    Q_ASSERT(columnCount() == ColumnCount);
}

TTicketEventoSelecaoView::TTicketEventoSelecaoView(QMdiArea *area)
    : TTicketBaseMDIChildView(area)
    , m_eventoBC(std::make_unique<TTicketEventoBC>())
    , m_eventosTmp(new TEventosTmp(this))
    , m_imgLogo(new QLabel)
    , m_grdEventos(new TQuilGridView)
{
    setObjectName(QStringLiteral("TTicketEventoSelecaoView"));
    setWindowTitle(QStringLiteral("Seleção de Evento"));
    setFont(tahoma(29));

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("PnlCabecalho"));
    header->setFixedHeight(80);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 7, 8, 7);
    m_imgLogo->setObjectName(QStringLiteral("ImgLogo"));
    m_imgLogo->setFixedSize(200, 66);
    m_imgLogo->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("SELEÇÃO DE EVENTO"));
    title->setObjectName(QStringLiteral("LblTitulo"));
    title->setFont(tahoma(27, true));
    title->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_imgLogo);
    headerLayout->addWidget(title, 1);
    // Balances the logo so that the title sits in the middle of the window.
    headerLayout->addSpacing(m_imgLogo->width());

    m_grdEventos->setObjectName(QStringLiteral("GrdEventos"));
    m_grdEventos->setModel(m_eventosTmp);
    m_grdEventos->setEmptyText(QStringLiteral("<Não existem dados para exibir>"));
    m_grdEventos->setMinimumRowHeight(80);
    // A long event name wraps onto a second line rather than being cut.
    m_grdEventos->setRowsGrowWithText(true);
    // The select button is a delegate on the first column, so each row gets a button without a
    // widget per row.
    auto *select = new TGridButtonDelegate(QStringLiteral("Selecionar"), style()->standardIcon(QStyle::SP_DialogApplyButton),
                                           QStringLiteral("Selecionar Evento"), m_grdEventos);
    m_grdEventos->setItemDelegateForColumn(TEventosTmp::Selecione, select);
    m_grdEventos->setColumnWidths({{200, select->minimumWidth(font())}, {500, 300}, {190, 190}, {180, 170}});
    // The delegate reports the index it was clicked on; only its row matters, and Selecionar
    // checks its range.
    connect(select, &TGridButtonDelegate::clicked, this, [this](const QModelIndex &index) { Selecionar(index.row()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_grdEventos, 1);
}

TTicketEventoSelecaoView::~TTicketEventoSelecaoView() = default;

void TTicketEventoSelecaoView::LoadEventosAbertos()
{
    // Every call rebuilds the whole list, so repeated loads replace the rows rather than adding to
    // them.
    RowIterator eventos = m_eventoBC->Persistence().FindEventosAbertos();
    std::vector<EventoTmpRow> rows;
    while (eventos.hasNext()) {
        EventoTmpRow row;
        row.EVE_ID = eventos.field(QStringLiteral("EVE_ID")).asLargeInt();
        row.EVE_NOME = eventos.field(QStringLiteral("EVE_NOME")).asString();
        row.EVE_DT_INICIO = dataInicio(eventos.field(QStringLiteral("EVE_DT_INICIO")));
        row.EVE_HR_INICIO = horaInicio(eventos.field(QStringLiteral("EVE_HR_INICIO")));
        row.EVE_LOCAL = eventos.field(QStringLiteral("EVE_LOCAL")).asString();
        rows.push_back(std::move(row));
    }
    m_eventosTmp->assign(std::move(rows));
    // The first row becomes current, in the name column, so the grid opens with a selection; an
    // empty list leaves no current index and shows the empty text.
    if (m_eventosTmp->rowCount() > 0)
        m_grdEventos->setCurrentIndex(m_eventosTmp->index(0, TEventosTmp::EVE_NOME));
}

bool TTicketEventoSelecaoView::DataInicioConfere(const QDateTime &inicio, const QDate &hoje)
{
    if (!inicio.isValid())
        return true;
    // Whole days between the start of today and the start, sign and fraction dropped; on
    // the wall clock, so a change of summer time does not move a day.
    const QDateTime from(hoje, QTime(0, 0), Qt::UTC);
    // Both moments are rebuilt as UTC from their dates and times, so the difference is counted on
    // the wall clock. Example: today the 10th, a start on the 11th at 23:00 is 47 hours away, 47 /
    // 24 = 1, accepted; the 12th at 00:00 is 48 hours, 2, refused; the 8th at 01:00 is -47 hours,
    // also accepted.
    const QDateTime to(inicio.date(), inicio.time(), Qt::UTC);
    return qAbs(from.msecsTo(to)) / (24LL * 60 * 60 * 1000) <= 1;
}

void TTicketEventoSelecaoView::Selecionar(int row)
{
    if (row < 0 || row >= m_eventosTmp->rowCount())
        return;
    // The row is copied before the window closes, so the event's id stays at hand for the calls
    // that follow.
    const EventoTmpRow evento = m_eventosTmp->row(row);
    if (!DataInicioConfere(evento.EVE_DT_INICIO, QDate::currentDate())) {
        MessageContext::Show(
            QStringLiteral("ATENÇÃO! A data de início do evento não confere com a data atual. Impossível continuar."),
            svWarn);
        return;
    }
    // The event is made current before this window closes and before the sale window opens.
    TicketEventoSelect(evento.EVE_ID);
    close();
    TTicketVendaView::ShowVenda();
}

void TTicketEventoSelecaoView::showEvent(QShowEvent *event)
{
    TTicketBaseMDIChildView::showEvent(event);
    // A spontaneous show, such as a restore by the window system, keeps the list as it is; only a
    // show the program asks for reloads it.
    if (event->spontaneous())
        return;
    LoadEventosAbertos();
    // Without a logo the label stays empty. The pixmap is scaled to the label's fixed 200 x 66
    // size, keeping its proportions.
    const QPixmap logo = TicketAppLogo();
    if (!logo.isNull())
        m_imgLogo->setPixmap(logo.scaled(m_imgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The grid takes the focus, so keys work on the list straight away.
    m_grdEventos->setFocus();
}

TTicketEventoSelecaoView *FindEventoSelecaoForm()
{
    TTicketPrincipalView *principal = TTicketPrincipalView::instance();
    return principal ? FindChildView<TTicketEventoSelecaoView>(*principal->mdiArea()) : nullptr;
}

TTicketEventoSelecaoView *ShowEventoSelecao()
{
    TTicketPrincipalView *principal = TTicketPrincipalView::instance();
    if (!principal)
        return nullptr;
    QMdiArea &area = *principal->mdiArea();
    // The area is captured by reference, so the factory is meant for use within this call.
    return ShowChildView<TTicketEventoSelecaoView>(area, [&] { return new TTicketEventoSelecaoView(&area); });
}

} // namespace quil
