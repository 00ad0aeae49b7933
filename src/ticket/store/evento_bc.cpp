#include "ticket/store/evento_bc.h"

#include "base/call_log.h"
#include "base/sql_connection.h"
#include "shell/helpful.h"
#include "server/evento_bc.h"
#include "ticket/store/equipamento.h"
#include "web/resource.h"

namespace quil {

TTicketEventoBC::~TTicketEventoBC()
{
    // The companions go first, in this order, before the base frees the event DAO.
    m_ticketCategoriaBC.reset();
    m_ticketOrganizadorBC.reset();
    m_ticketFichaBC.reset();
}

TTicketCategoriaBC &TTicketEventoBC::TicketCategoriaBC()
{
    if (!m_ticketCategoriaBC)
        m_ticketCategoriaBC = std::make_unique<TTicketCategoriaBC>();
    return *m_ticketCategoriaBC;
}

TTicketOrganizadorBC &TTicketEventoBC::TicketOrganizadorBC()
{
    if (!m_ticketOrganizadorBC)
        m_ticketOrganizadorBC = std::make_unique<TTicketOrganizadorBC>();
    return *m_ticketOrganizadorBC;
}

TTicketFichaBC &TTicketEventoBC::TicketFichaBC()
{
    if (!m_ticketFichaBC)
        m_ticketFichaBC = std::make_unique<TTicketFichaBC>();
    return *m_ticketFichaBC;
}

namespace {

// Events of the terminal's key; a 404 says the service assigns none.
std::vector<TEventoDTO> fetchEventos(const QString &apiKey)
{
    try {
        return EventoResource()->FindAllByEquipamento(apiKey);
    } catch (const EQuilWebContentNotFound &) {
        return {};
    }
}

} // namespace

void TTicketEventoBC::WebDownload()
{
    callLogged(*this, "WebDownload", {}, [&] {
        std::vector<TEventoDTO> eventos;
        try {
            const QString apiKey = TicketEquipamento::Instance().Persistence().EquipamentoEQP_APIKEY.asString();
            eventos = fetchEventos(apiKey);
        } catch (const std::exception &e) {
            throw ETicketEventoBCException(messageOf(e));
        }

        TTicketEventoDAO &dao = Persistence();
        runInTransaction<ETicketEventoBCException>(dao.Connection(), [&] {
            dao.UpdateTodosParaExcluido();
            TicketFichaBC().Persistence().UpdateFichasToExcluidas();
            for (const TEventoDTO &evento : eventos)
                saveEvento(evento);
        });
    });
}

void TTicketEventoBC::saveEvento(const TEventoDTO &evento)
{
    // Decoded before the row is touched.
    const bool hasLogo = evento.organizador && !isNullText(evento.organizador->impLogomarca);
    const QByteArray logo = hasLogo ? Base64ToStream(evento.organizador->impLogomarca) : QByteArray();

    TTicketEventoDAO &dao = Persistence();
    dao.FilterById(dao.Evento, evento.id);
    dao.Evento.edit(); // inserts when the event is new
    dao.EventoEVE_ID.set(evento.id);
    if (evento.categoria && evento.categoria->id > 0) {
        TicketCategoriaBC().Save(evento.categoria);
        dao.EventoEVE_CAT_ID.set(evento.categoria->id);
    }
    if (evento.organizador && evento.organizador->id > 0) {
        TicketOrganizadorBC().Save(evento.organizador);
        dao.EventoEVE_ORG_ID.set(evento.organizador->id);
    }
    dao.EventoEVE_LOGO_CABECALHO.set(hasLogo ? SqlValue(logo) : SqlValue());
    dao.EventoEVE_NOME.set(evento.nome);
    dao.EventoEVE_DESCRICAO.set(evento.descricao);
    dao.EventoEVE_LOCAL.set(evento.local);
    dao.EventoEVE_CEP.set(evento.cep);
    dao.EventoEVE_ENDERECO.set(evento.endereco);
    dao.EventoEVE_COMPLEMENTO.set(evento.complemento);
    dao.EventoEVE_BAIRRO.set(evento.bairro);
    dao.EventoEVE_CIDADE.set(evento.cidade);
    dao.EventoEVE_ENDNRO.set(evento.endnro);
    dao.EventoEVE_UF.set(evento.uf);
    dao.EventoEVE_SITUACAO.set(evento.situacao);
    dao.EventoEVE_DT_INICIO.set(evento.dtInicio.isEmpty() ? SqlValue() : SqlValue(StrToDateBR(evento.dtInicio)));
    dao.EventoEVE_HR_INICIO.set(evento.hrInicio.isEmpty() ? SqlValue() : SqlValue(StrToTimeBR(evento.hrInicio)));
    dao.EventoEVE_DT_FIM.set(evento.dtFim.isEmpty() ? SqlValue() : SqlValue(StrToDateBR(evento.dtFim)));
    dao.EventoEVE_HR_FIM.set(evento.hrFim.isEmpty() ? SqlValue() : SqlValue(StrToTimeBR(evento.hrFim)));
    dao.EventoEVE_EXCLUIDO.set(QStringLiteral("N"));
    dao.Evento.post();

    TicketFichaBC().Save(evento.fichas, evento.id);
}

void TTicketEventoBC::ServerDownload()
{
    callLogged(*this, "ServerDownload", {}, [&] {
        TServerEventoBC server;
        RowIterator eventos = [&] {
            try {
                return server.Persistence().FindAllEventos();
            } catch (const std::exception &e) {
                throw ETicketEventoBCException(messageOf(e));
            }
        }();
        // The withdrawal joins the transaction: an error leaves the catalogue as it was.
        TTicketEventoDAO &dao = Persistence();
        runInTransaction<ETicketEventoBCException>(dao.Connection(), [&] {
            dao.UpdateTodosParaExcluido();
            while (eventos.hasNext())
                saveServerEvento(eventos);
        });
    });
}

namespace {

// A server DATE as the terminal keeps it: the date editors' empty value is no date.
SqlValue serverDate(const Field &field)
{
    if (field.isNull())
        return {};
    const QDate date = field.asDate();
    return IsNullDate(date.startOfDay()) ? SqlValue() : SqlValue(date);
}

SqlValue serverTime(const Field &field)
{
    return field.isNull() ? SqlValue() : SqlValue(field.asTime());
}

} // namespace

void TTicketEventoBC::saveServerEvento(RowIterator &evento)
{
    const auto text = [&](const char *column) { return evento.field(QString::fromLatin1(column)).asString(); };
    const qint64 categoriaId = evento.field(QStringLiteral("EVE_CAT_ID")).asLargeInt();
    const qint64 organizadorId = evento.field(QStringLiteral("EVE_ORG_ID")).asLargeInt();

    TTicketEventoDAO &dao = Persistence();
    dao.FilterById(dao.Evento, evento.field(QStringLiteral("EVE_ID")).asLargeInt());
    dao.Evento.edit(); // inserts when the event is new
    dao.EventoEVE_ID.set(evento.field(QStringLiteral("EVE_ID")).value());
    if (categoriaId > 0) {
        TicketCategoriaBC().Save(TicketCategoriaRow{categoriaId, text("CAT_DESCRICAO")});
        dao.EventoEVE_CAT_ID.set(categoriaId);
    }
    if (organizadorId > 0) {
        TicketOrganizadorBC().Save(TicketOrganizadorRow{organizadorId, text("ORG_NOME"), text("ORG_CPFCNPJ"),
                                                        text("ORG_RESPONSAVEL"), text("ORG_EMAIL"), text("ORG_FONE"),
                                                        text("ORG_CABECALHO"),
                                                        evento.field(QStringLiteral("ORG_LOGO_CABECALHO")).asBytes()});
        dao.EventoEVE_ORG_ID.set(organizadorId);
    }
    dao.EventoEVE_NOME.set(text("EVE_NOME"));
    dao.EventoEVE_DESCRICAO.set(text("EVE_DESCRICAO"));
    dao.EventoEVE_DT_INICIO.set(serverDate(evento.field(QStringLiteral("EVE_DT_INICIO"))));
    dao.EventoEVE_HR_INICIO.set(serverTime(evento.field(QStringLiteral("EVE_HR_INICIO"))));
    dao.EventoEVE_DT_FIM.set(serverDate(evento.field(QStringLiteral("EVE_DT_FIM"))));
    dao.EventoEVE_HR_FIM.set(serverTime(evento.field(QStringLiteral("EVE_HR_FIM"))));
    dao.EventoEVE_LOCAL.set(text("EVE_LOCAL"));
    dao.EventoEVE_CEP.set(text("EVE_CEP"));
    dao.EventoEVE_ENDERECO.set(text("EVE_ENDERECO"));
    dao.EventoEVE_COMPLEMENTO.set(text("EVE_COMPLEMENTO"));
    dao.EventoEVE_BAIRRO.set(text("EVE_BAIRRO"));
    dao.EventoEVE_CIDADE.set(text("EVE_CIDADE"));
    dao.EventoEVE_ENDNRO.set(text("EVE_ENDNRO"));
    dao.EventoEVE_UF.set(text("EVE_UF"));
    dao.EventoEVE_SITUACAO.set(text("EVE_SITUACAO"));
    dao.EventoEVE_EXCLUIDO.set(evento.field(QStringLiteral("EVE_EXCLUIDO")).asInteger() != 0 ? QStringLiteral("S")
                                                                                             : QStringLiteral("N"));
    dao.Evento.post();
}

} // namespace quil
