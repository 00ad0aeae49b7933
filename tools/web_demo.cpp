/*
 * Runs a loopback HTTP service that answers the REST resources a terminal uses, reading them from
 * a local server database file, and stores the registers, sales and reprints that terminals send.
 * It also shows an HTML page at "/" listing what is stored and each terminal's last request.
 * WebDemo::Impl holds the server, the options, the installer bytes and their signature. install()
 * registers the routes. Each resource runs through one wrapper that turns refusals and exceptions
 * into status codes and records the outcome for the page. All database work passes through
 * withDatabase, which lets one request at a time attach to the file and detaches afterwards. Calls
 * go in this order: start() checks the file, configures and upgrades the schema, signs the
 * installer, installs the routes and binds; then run() blocks until stop(); RunWebDemo wraps this
 * for the command line.
 */
#include "tools/web_demo.h"

#include "base/exception.h"
#include "base/record_set.h"
#include "base/sql_backend.h"
#include "base/sql_connection.h"
#include "server/equipamento_dao.h"
#include "server/evento_dao.h"
#include "server/ficha_dao.h"
#include "server/reimpressao_bc.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "shell/helpful.h"
#include "update/update_signature.h"
#include "web/config.h"
#include "web/dto.h"
#include "web/json_mapping.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace quil {

namespace {

// The server binds only to this address, and the published download link uses it too, so only the
// same machine reaches the service.
constexpr const char *Loopback = "127.0.0.1";
constexpr const char *JsonType = "application/json;charset=utf-8";
// Used both as the download route and in the version link; the signature route appends ".sig" to
// it.
constexpr const char *InstallerName = "QuilTicketSetup.sh";
// A terminal synchronising in server mode holds the file for a moment; requests wait.
constexpr auto AttachPatience = std::chrono::seconds(15);

// A request the back end refuses: its status and the text the terminal shows.
struct Refusal {
    // Sent back as the HTTP status: 400 for what cannot be read, 422 for what is refused, 404 for
    // an unknown key or application. It is thrown by value and caught in install()'s answer
    // wrapper.
    int status;
    // Returned as the plain-text body and shown in the page's outcome column.
    QString message;
};

// What the page says about a terminal's last request.
struct LastRequest {
    // Local time of the request, set when remember() runs.
    QDateTime at;
    QString request;
    // Always overwritten by remember(); the 0 default is never shown.
    int status = 0;
    QString outcome;
};

// Goes through the plain text with two decimals, then a double, then the Brazilian locale. For
// example, 1234.5 becomes "1234.50" and then "R$ 1.234,50".
QString money(const Currency &value)
{
    // Static so the locale is built once and reused by every page.
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("R$ ") + br.toString(value.toPlainString(2).toDouble(), 'f', 2);
}

// A null column gives an empty string, so the page cell stays blank.
QString dateTimeText(const Field &field)
{
    return field.isNull() ? QString() : FormatDateTimeBR(field.asDateTime());
}

// Binary columns such as logos and ficha images reach the JSON as Base64 text; null gives an empty
// string.
QString base64(const Field &field)
{
    return field.isNull() ? QString() : QString::fromLatin1(field.asBytes().toBase64());
}

// Null text columns become empty strings in the DTOs instead of failing on asString().
QString nullableText(const Field &field)
{
    return field.isNull() ? QString() : field.asString();
}

// The stand-in installer the published version links to: it installs nothing and says so.
QByteArray standInInstaller()
{
    // A shell script that installs nothing and only prints a message. It is what /download serves
    // and what start() signs.
    return "#!/bin/sh\n"
           "# Instalador de demonstração do Quil Ticket: não instala nada.\n"
           "echo \"Instalador de demonstração do Quil Ticket: nada foi instalado.\"\n";
}

} // namespace

// State shared by every request handler. httplib answers on its own threads, so the two mutexes
// below guard the database and the page bookkeeping.
struct WebDemo::Impl {
    // start() replaces database with its absolute path, which the page then shows.
    WebDemoOptions options;
    httplib::Server server;
    // Stays 0 until start() binds. run() serves only when it is non-zero, and the address and
    // version link use it.
    quint16 boundPort = 0;
    // Filled in start() from the executable's file version and published by /rest/versao.
    QString version;
    QByteArray installer = standInInstaller();
    // Set only when the private key file could be opened; without it the ".sig" route answers 404.
    std::optional<QByteArray> installerSignature;

    // The destructor and start() also take it while closing or reconfiguring the connection, so
    // none of that happens during a request.
    std::mutex storeMutex; // one request at a time on the database
    // Guards lastRequests and terminalOfAddress, which handlers on different server threads update
    // through remember() and page() reads.
    std::mutex pageMutex;
    // Keys are equipment labels "nome (id)" or "cliente em <address>". The std::map orders the
    // page's last-request table by these keys.
    std::map<QString, LastRequest> lastRequests; // by terminal
    // Remembers the label each remote address last identified with, so its later requests that
    // carry no equipment key are credited to that terminal.
    std::map<std::string, QString> terminalOfAddress;

    // Runs `work` attached to the database, then detaches (whatever happens).
    template <class Work>
    auto withDatabase(Work work)
    {
        // The lock is held across attach, work and detach. Concurrent requests therefore never
        // share the single connection, and a request waiting to attach delays the others.
        std::lock_guard lock(storeMutex);
        // The shared server connection, configured by the TServerConfig instance that start()
        // installs.
        SqlConnection &db = ServerConnection();
        // Retries stop at this point: about 15 s after the first attempt, roughly 150 tries at 100
        // ms apart.
        const auto deadline = std::chrono::steady_clock::now() + AttachPatience;
        for (;;) {
            try {
                // Only the engine's exception is retried, as happens while a terminal holds the
                // file. Any other error propagates at once, and after the deadline the last one is
                // rethrown and becomes a 500.
                db.connect();
                break;
            } catch (const EQuilDBEngineException &) {
                if (std::chrono::steady_clock::now() >= deadline)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        // Runs when work returns or throws. It rolls back an open transaction, so a send refused
        // halfway keeps nothing, then disconnects so the file is free again. Its own errors are
        // swallowed because it is a destructor.
        struct Detach {
            SqlConnection &db;
            ~Detach()
            {
                try {
                    if (db.inTransaction())
                        db.rollback();
                    db.disconnect();
                } catch (...) {
                }
            }
        } detach{db};
        // The result is computed before Detach is destroyed, so work sees an attached connection
        // for its whole run.
        return work(db);
    }

    // The equipment row of a key that is registered and not withdrawn.
    std::optional<TEquipamentoDTO> equipamento(const QString &key)
    {
        // No key is longer than its column: another is simply unknown.
        if (key.size() > 32)
            return std::nullopt;
        // Looks up the row by its API key; at most the first row found is used.
        TServerEquipamentoDAO dao;
        dao.FilterEquipamentoByApiKey(key);
        // Unknown keys and withdrawn equipment (EQP_EXCLUIDO = 1) both give nullopt, which the
        // routes answer with 404 "equipamento desconhecido".
        if (dao.Equipamento.isEmpty() || dao.EquipamentoEQP_EXCLUIDO.asInteger() == 1)
            return std::nullopt;
        TEquipamentoDTO e;
        e.id = dao.EquipamentoEQP_ID.asLargeInt();
        e.nome = dao.EquipamentoEQP_NOME.asString();
        e.serial = nullableText(dao.EquipamentoEQP_SERIAL);
        e.apikey = dao.EquipamentoEQP_APIKEY.asString();
        return e;
    }

    // Open events, with their category, organiser and active fichas with their vias.
    std::vector<TEventoDTO> eventosAbertos()
    {
        // Filled from the event query first; fichas from the second query are then appended to
        // their event.
        std::vector<TEventoDTO> eventos;
        // Maps an event id to its index in eventos so each ficha finds its owner in constant time.
        std::map<qint64, size_t> byId;
        TServerEventoDAO eventoDao;
        RowIterator rows = eventoDao.FindAllEventos();
        while (rows.hasNext()) {
            // Only events not deleted and whose situation is exactly "Aberto" are sent; everything
            // else is skipped.
            if (rows.field(QStringLiteral("EVE_EXCLUIDO")).asInteger() == 1
                || rows.field(QStringLiteral("EVE_SITUACAO")).asString() != QLatin1String("Aberto"))
                continue;
            TEventoDTO e;
            e.id = rows.field(QStringLiteral("EVE_ID")).asLargeInt();
            // A category is sent only when both its id and its description are non-null; otherwise
            // the optional is left empty.
            if (const Field &cat = rows.field(QStringLiteral("EVE_CAT_ID")); !cat.isNull()
                && !rows.field(QStringLiteral("CAT_DESCRICAO")).isNull())
                e.categoria = TCategoriaDTO{cat.asLargeInt(), rows.field(QStringLiteral("CAT_DESCRICAO")).asString()};
            else
                e.categoria.reset();
            // The organiser likewise needs both its id and ORG_NOME. Its text fields may be null
            // and become empty strings.
            if (const Field &org = rows.field(QStringLiteral("EVE_ORG_ID")); !org.isNull()
                && !rows.field(QStringLiteral("ORG_NOME")).isNull()) {
                TOrganizadorDTO o;
                o.id = org.asLargeInt();
                o.nome = rows.field(QStringLiteral("ORG_NOME")).asString();
                o.cpfCnpj = nullableText(rows.field(QStringLiteral("ORG_CPFCNPJ")));
                o.responsavel = nullableText(rows.field(QStringLiteral("ORG_RESPONSAVEL")));
                o.email = nullableText(rows.field(QStringLiteral("ORG_EMAIL")));
                o.fone = nullableText(rows.field(QStringLiteral("ORG_FONE")));
                o.impCabecalho = nullableText(rows.field(QStringLiteral("ORG_CABECALHO")));
                o.impLogomarca = base64(rows.field(QStringLiteral("ORG_LOGO_CABECALHO")));
                e.organizador = o;
            } else {
                e.organizador.reset();
            }
            e.nome = rows.field(QStringLiteral("EVE_NOME")).asString();
            e.descricao = nullableText(rows.field(QStringLiteral("EVE_DESCRICAO")));
            // Dates go out as dd/MM/yyyy and times as HH:mm:ss, and a null column gives an empty
            // string.
            const auto date = [&](const char *name) {
                const Field &f = rows.field(QLatin1String(name));
                return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd/MM/yyyy"));
            };
            const auto time = [&](const char *name) {
                const Field &f = rows.field(QLatin1String(name));
                return f.isNull() ? QString() : f.asTime().toString(QStringLiteral("HH:mm:ss"));
            };
            e.dtInicio = date("EVE_DT_INICIO");
            e.dtFim = date("EVE_DT_FIM");
            e.hrInicio = time("EVE_HR_INICIO");
            e.hrFim = time("EVE_HR_FIM");
            e.local = nullableText(rows.field(QStringLiteral("EVE_LOCAL")));
            e.cep = nullableText(rows.field(QStringLiteral("EVE_CEP")));
            e.endereco = nullableText(rows.field(QStringLiteral("EVE_ENDERECO")));
            e.bairro = nullableText(rows.field(QStringLiteral("EVE_BAIRRO")));
            e.complemento = nullableText(rows.field(QStringLiteral("EVE_COMPLEMENTO")));
            e.cidade = nullableText(rows.field(QStringLiteral("EVE_CIDADE")));
            e.endnro = nullableText(rows.field(QStringLiteral("EVE_ENDNRO")));
            e.uf = nullableText(rows.field(QStringLiteral("EVE_UF")));
            e.situacao = rows.field(QStringLiteral("EVE_SITUACAO")).asString();
            // The index is recorded before push_back, so it equals the event's position in
            // eventos.
            byId[e.id] = eventos.size();
            eventos.push_back(std::move(e));
        }

        TServerFichaDAO fichaDao;
        // Loads fichas of open events. The check below still drops any whose event was not kept
        // above, and any deleted ficha.
        fichaDao.FilterFichasEventosAbertos();
        for (fichaDao.Ficha.first(); !fichaDao.Ficha.eof(); fichaDao.Ficha.next()) {
            const auto evento = byId.find(fichaDao.FichaFIC_EVE_ID.asLargeInt());
            if (evento == byId.end() || fichaDao.FichaFIC_EXCLUIDO.asInteger() == 1)
                continue;
            TFichaDTO f;
            f.id = fichaDao.FichaFIC_ID.asLargeInt();
            f.numero = fichaDao.FichaFIC_NUMERO.asLargeInt();
            f.descricao = fichaDao.FichaFIC_DESCRICAO.asString();
            f.vlr = fichaDao.FichaFIC_VALOR.asCurrency();
            f.img = base64(fichaDao.FichaFIC_IMG);
            // Each ficha runs its own vias query, so a response with N fichas makes N extra
            // queries within the same attachment.
            fichaDao.FilterViasByFichaId(f.id);
            for (fichaDao.Via.first(); !fichaDao.Via.eof(); fichaDao.Via.next()) {
                TFichaViaDTO v;
                v.id = fichaDao.ViaFIV_ID.asLargeInt();
                // A null via number is sent as 0 and a null value as a zero Currency.
                v.numero = fichaDao.ViaFIV_NUMERO.isNull() ? 0 : fichaDao.ViaFIV_NUMERO.asLargeInt();
                v.descricao = nullableText(fichaDao.ViaFIV_DESCRICAO);
                v.valor = fichaDao.ViaFIV_VALOR.isNull() ? Currency() : fichaDao.ViaFIV_VALOR.asCurrency();
                f.vias.push_back(std::move(v));
            }
            // The event is found through byId, so fichas keep the order of the ficha query within
            // each event.
            eventos[evento->second].fichas.push_back(std::move(f));
        }
        return eventos;
    }

    // Stores the registers it does not hold yet; answers how many.
    int storeCaixas(SqlConnection &db, const std::vector<TEquipamentoCaixaDTO> &caixas)
    {
        // Opens the registers dataset empty, only to insert new rows.
        TServerEquipamentoDAO dao;
        dao.OpenEmpty(dao.Caixa);
        int stored = 0;
        for (const TEquipamentoCaixaDTO &c : caixas) {
            // Times come in the Brazilian text format; an unreadable one throws, and answer()
            // reports it as 400.
            const QDateTime abertura = StrToDateTimeBR(c.dtHrAbertura);
            // An empty closing time stays invalid, and the column is then left unset (a register
            // still open).
            const QDateTime fechamento = c.dtHrFechamento.isEmpty() ? QDateTime() : StrToDateTimeBR(c.dtHrFechamento);
            // The natural key is equipment, event and opening time. A register already held is
            // skipped and not counted.
            const qint64 held = db.asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = ?"
                                                            " AND EQC_EVE_ID = ? AND EQC_DTHR_ABERTURA = ?"),
                                             {c.equipamentoId, c.eventoId, abertura});
            if (held > 0)
                continue;
            // Each posted row counts as stored. The caller commits all of them together or none.
            dao.Caixa.insert();
            dao.CaixaEQC_EQP_ID.set(c.equipamentoId);
            dao.CaixaEQC_EVE_ID.set(c.eventoId);
            dao.CaixaEQC_DTHR_ABERTURA.set(abertura);
            if (fechamento.isValid())
                dao.CaixaEQC_DTHR_FECHAMENTO.set(fechamento);
            dao.Caixa.post();
            ++stored;
        }
        return stored;
    }

    // Stores the sales whose ean it does not hold yet, each under the register of its
    // equipment and event that was open at its time; answers how many.
    int storeVendas(SqlConnection &db, const std::vector<TFichaVendaDTO> &vendas)
    {
        // Opens the sales dataset empty, only to insert new rows.
        TServerFichaDAO dao;
        dao.OpenEmpty(dao.Venda);
        // Catches an ean repeated within the same list, so it is stored once.
        QSet<QString> seen;
        int stored = 0;
        for (const TFichaVendaDTO &v : vendas) {
            // One sale without an ean refuses the whole send with 400. The open transaction is
            // then rolled back, discarding sales already inserted from the same list.
            if (v.ean.isEmpty())
                throw Refusal{400, QStringLiteral("Venda sem o código de barras (ean).")};
            // A sale whose ean was seen in this list or is already stored is skipped before any
            // register check.
            if (seen.contains(v.ean)
                || db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EAN = ?"), {v.ean}) > 0)
                continue;
            seen.insert(v.ean);
            const QDateTime at = StrToDateTimeBR(v.dtHr);
            // Picks the latest register of this equipment and event opened at or before the sale
            // time. With registers opened at 08:00 and 14:00, a 15:30 sale goes to the 14:00 one;
            // a 07:00 sale finds none.
            const SqlValue caixa = db.asValue(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = ?"
                                                             " AND EQC_EVE_ID = ? AND EQC_DTHR_ABERTURA <= ?"
                                                             " ORDER BY EQC_DTHR_ABERTURA DESC ROWS 1"),
                                              {v.equipamentoId, v.eventoId, at});
            // No matching register refuses the whole send with 422, because registers must be sent
            // before their sales.
            if (caixa.isNull()) {
                throw Refusal{422, QStringLiteral("A venda %1 não pertence a nenhum caixa deste equipamento e evento: envie "
                                                  "os caixas antes das vendas.")
                                       .arg(v.ean)};
            }
            dao.Venda.insert();
            dao.VendaFVE_FIC_ID.set(v.fichaId);
            dao.VendaFVE_VALOR.set(v.valor);
            dao.VendaFVE_DTHR.set(at);
            dao.VendaFVE_EAN.set(v.ean);
            dao.VendaFVE_EQP_ID.set(v.equipamentoId);
            // The register id found above links the sale to its register.
            dao.VendaFVE_EQC_ID.set(caixa);
            dao.Venda.post();
            ++stored;
        }
        return stored;
    }

    // Keeps the reprints not yet held, judged by ficha, equipment and time. All of them are saved
    // in a single call, and the count of new ones is returned.
    int storeReimpressoes(SqlConnection &db, const std::vector<TFichaReimpressaoDTO> &reimpressoes)
    {
        std::vector<TFichaReimpressaoDTO> novas;
        QSet<QString> seen;
        for (const TFichaReimpressaoDTO &r : reimpressoes) {
            const QDateTime at = StrToDateTimeBR(r.dataHora);
            // The in-list duplicate key is built from ficha id, equipment id and the time text as
            // sent, joined by "/".
            const QString key = QStringLiteral("%1/%2/%3").arg(r.fichaId).arg(r.equipamentoId).arg(r.dataHora);
            if (seen.contains(key)
                || db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_FIC_ID = ?"
                                               " AND FRE_EQP_ID = ? AND FRE_DATA_HORA = ?"),
                                {r.fichaId, r.equipamentoId, at})
                       > 0)
                continue;
            seen.insert(key);
            novas.push_back(r);
        }
        // Called even when nothing is new, with an empty list.
        TServerReimpressaoBC().Save(novas);
        return int(novas.size());
    }

    // Builds the HTML status page.
    QString page();
    // Registers every route on the server; start() calls it before binding.
    void install();
    // Records a request's outcome for the page under its terminal's label.
    void remember(const httplib::Request &req, const QString &terminal, int status, const QString &outcome);
};

namespace {

// Every database value and label written to the page passes through this, so text from the
// database is never read as markup.
QString escape(const QString &text)
{
    return text.toHtmlEscaped();
}

// The request as the page shows it: the equipment key stays out of it.
QString describe(const httplib::Request &req)
{
    // Paths carrying an equipment key lose the key: "GET /rest/equipamento/abc" is shown as "GET
    // /rest/equipamento/…". The registers send path is kept whole because it holds no key.
    QString path = QString::fromStdString(req.path);
    for (const char *keyed : {"/rest/eventos/equipamento/", "/rest/equipamento/"}) {
        if (path.startsWith(QLatin1String(keyed)) && path != QLatin1String("/rest/equipamento/caixas/add"))
            path = QLatin1String(keyed) + QStringLiteral("…");
    }
    return QString::fromStdString(req.method) + QLatin1Char(' ') + path;
}

} // namespace

// Only routes that looked up an equipment pass a label; the rest pass an empty one.
void WebDemo::Impl::remember(const httplib::Request &req, const QString &terminal, int status, const QString &outcome)
{
    std::lock_guard lock(pageMutex);
    QString who = terminal;
    // With no label, the request is credited to the terminal last seen at this address, or else to
    // "cliente em <address>".
    if (who.isEmpty()) {
        const auto known = terminalOfAddress.find(req.remote_addr);
        who = known != terminalOfAddress.end() ? known->second
                                               : QStringLiteral("cliente em %1").arg(QString::fromStdString(req.remote_addr));
    } else {
        // What this address asked before it said who it is was this terminal's.
        lastRequests.erase(QStringLiteral("cliente em %1").arg(QString::fromStdString(req.remote_addr)));
        // Later requests from this address are credited to this label.
        terminalOfAddress[req.remote_addr] = who;
    }
    // One entry per label, overwritten each time, so the page shows only the latest request.
    lastRequests[who] = LastRequest{QDateTime::currentDateTime(), describe(req), status, outcome};
}

// Writes the whole document into a string. The stored tables are read under storeMutex and the
// last requests under pageMutex, one after the other, never both at once.
QString WebDemo::Impl::page()
{
    QString html;
    QTextStream out(&html);
    out << "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Quil Ticket - serviço de "
           "demonstração</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:"
           "2em}td,th{border:1px solid #999;padding:4px 10px}td.n{text-align:right}</style></head><body>\n"
        << "<h1>Serviço web de demonstração</h1>\n<p>Banco: " << escape(QFileInfo(options.database).absoluteFilePath())
        << " &mdash; atualizado em " << escape(FormatDateTimeBR(QDateTime::currentDateTime())) << "</p>\n";
    // An empty table prints its empty message instead of headers.
    const auto table = [&](const QString &title, const QStringList &head, const QList<QStringList> &rows,
                           const QString &empty) {
        out << "<h2>" << escape(title) << "</h2>\n";
        if (rows.isEmpty()) {
            out << "<p>" << escape(empty) << "</p>\n";
            return;
        }
        out << "<table><tr>";
        for (const QString &h : head)
            out << "<th>" << escape(h) << "</th>";
        out << "</tr>\n";
        for (const QStringList &row : rows) {
            out << "<tr>";
            for (const QString &cell : row) {
                // Cells starting with a digit or "R$" get the right-aligned class, for example
                // "12" or "R$ 3,00". Dates start with a digit, so they are right-aligned too.
                const bool number = !cell.isEmpty() && (cell.front().isDigit() || cell.startsWith(QLatin1String("R$")));
                out << (number ? "<td class=\"n\">" : "<td>") << escape(cell) << "</td>";
            }
            out << "</tr>\n";
        }
        out << "</table>\n";
    };

    // All four queries share one attachment. The lambda returns 0 only because withDatabase
    // returns what the work returns.
    withDatabase([&](SqlConnection &db) {
        QList<QStringList> porFicha;
        // Sales grouped by event and ficha. Only fichas with at least one sale appear.
        for (RowIterator r = db.asIterator(QStringLiteral(
                 "SELECT EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, COUNT(*) AS QTDE, SUM(FVE_VALOR) AS TOTAL FROM FICHA_VENDA"
                 " JOIN FICHA ON FVE_FIC_ID = FIC_ID JOIN EVENTO ON FIC_EVE_ID = EVE_ID"
                 " GROUP BY EVE_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO ORDER BY EVE_ID, FIC_NUMERO"));
             r.hasNext();) {
            porFicha << QStringList{r.field(QStringLiteral("EVE_NOME")).asString(),
                                    r.field(QStringLiteral("FIC_NUMERO")).asString(),
                                    r.field(QStringLiteral("FIC_DESCRICAO")).asString(),
                                    r.field(QStringLiteral("QTDE")).asString(),
                                    money(r.field(QStringLiteral("TOTAL")).asCurrency())};
        }
        table(QStringLiteral("Vendas por ficha"), {QStringLiteral("Evento"), QStringLiteral("Nº"), QStringLiteral("Ficha"),
                                                   QStringLiteral("Vendidas"), QStringLiteral("Total")},
              porFicha, QStringLiteral("Nenhuma venda recebida ainda."));

        QList<QStringList> porEquipamento;
        // Sales grouped by equipment. Equipment without sales does not appear.
        for (RowIterator r = db.asIterator(QStringLiteral(
                 "SELECT EQP_ID, EQP_NOME, COUNT(*) AS QTDE, SUM(FVE_VALOR) AS TOTAL FROM FICHA_VENDA"
                 " JOIN EQUIPAMENTO ON FVE_EQP_ID = EQP_ID GROUP BY EQP_ID, EQP_NOME ORDER BY EQP_ID"));
             r.hasNext();) {
            porEquipamento << QStringList{r.field(QStringLiteral("EQP_ID")).asString(),
                                          r.field(QStringLiteral("EQP_NOME")).asString(),
                                          r.field(QStringLiteral("QTDE")).asString(),
                                          money(r.field(QStringLiteral("TOTAL")).asCurrency())};
        }
        table(QStringLiteral("Vendas por equipamento"),
              {QStringLiteral("Id"), QStringLiteral("Equipamento"), QStringLiteral("Vendidas"), QStringLiteral("Total")},
              porEquipamento, QStringLiteral("Nenhuma venda recebida ainda."));

        QList<QStringList> caixas;
        // The LEFT JOIN keeps registers without sales: COUNT(FVE_ID) gives 0 and COALESCE turns
        // the missing sum into 0.
        for (RowIterator r = db.asIterator(QStringLiteral(
                 "SELECT EQC_ID, EQP_NOME, EVE_NOME, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO, COUNT(FVE_ID) AS QTDE,"
                 " COALESCE(SUM(FVE_VALOR), 0) AS TOTAL FROM EQUIPAMENTO_CAIXA"
                 " JOIN EQUIPAMENTO ON EQC_EQP_ID = EQP_ID JOIN EVENTO ON EQC_EVE_ID = EVE_ID"
                 " LEFT JOIN FICHA_VENDA ON FVE_EQC_ID = EQC_ID"
                 " GROUP BY EQC_ID, EQP_NOME, EVE_NOME, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO ORDER BY EQC_ID"));
             r.hasNext();) {
            caixas << QStringList{r.field(QStringLiteral("EQC_ID")).asString(),
                                  r.field(QStringLiteral("EQP_NOME")).asString(),
                                  r.field(QStringLiteral("EVE_NOME")).asString(),
                                  dateTimeText(r.field(QStringLiteral("EQC_DTHR_ABERTURA"))),
                                  dateTimeText(r.field(QStringLiteral("EQC_DTHR_FECHAMENTO"))),
                                  r.field(QStringLiteral("QTDE")).asString(),
                                  money(r.field(QStringLiteral("TOTAL")).asCurrency())};
        }
        table(QStringLiteral("Caixas"),
              {QStringLiteral("Caixa"), QStringLiteral("Equipamento"), QStringLiteral("Evento"), QStringLiteral("Abertura"),
               QStringLiteral("Fechamento"), QStringLiteral("Vendas"), QStringLiteral("Total")},
              caixas, QStringLiteral("Nenhum caixa recebido ainda."));

        QList<QStringList> reimpressoes;
        // One row per reprint, in id order.
        for (RowIterator r = db.asIterator(QStringLiteral(
                 "SELECT FRE_ID, FIC_DESCRICAO, EQP_NOME, FRE_DATA_HORA FROM FICHA_REIMPRESSAO"
                 " JOIN FICHA ON FRE_FIC_ID = FIC_ID JOIN EQUIPAMENTO ON FRE_EQP_ID = EQP_ID ORDER BY FRE_ID"));
             r.hasNext();) {
            reimpressoes << QStringList{r.field(QStringLiteral("FRE_ID")).asString(),
                                        r.field(QStringLiteral("FIC_DESCRICAO")).asString(),
                                        r.field(QStringLiteral("EQP_NOME")).asString(),
                                        dateTimeText(r.field(QStringLiteral("FRE_DATA_HORA")))};
        }
        table(QStringLiteral("Reimpressões"),
              {QStringLiteral("Id"), QStringLiteral("Ficha"), QStringLiteral("Equipamento"), QStringLiteral("Data e hora")},
              reimpressoes, QStringLiteral("Nenhuma reimpressão recebida ainda."));
        return 0;
    });

    // Copied under pageMutex so handlers can keep calling remember() while the table is written.
    QList<QStringList> ultimas;
    {
        std::lock_guard lock(pageMutex);
        for (const auto &[terminal, last] : lastRequests)
            ultimas << QStringList{terminal, FormatDateTimeBR(last.at), last.request,
                                   QStringLiteral("HTTP %1").arg(last.status), last.outcome};
    }
    table(QStringLiteral("Última requisição de cada terminal"),
          {QStringLiteral("Terminal"), QStringLiteral("Quando"), QStringLiteral("Requisição"), QStringLiteral("Resposta"),
           QStringLiteral("Resultado")},
          ultimas, QStringLiteral("Nenhum terminal falou com este serviço ainda."));
    out << "</body></html>\n";
    // The stream buffers text, so it must be flushed before html holds the whole page.
    out.flush();
    return html;
}

void WebDemo::Impl::install()
{
    // An empty option falls back to the terminal's configured service key.
    const std::string serviceKey =
        (options.serviceKey.isEmpty() ? TWebConfig().ServiceKey : options.serviceKey).toStdString();

    // Every resource of the service checks the key first.
    server.set_pre_routing_handler([this, serviceKey](const httplib::Request &req, httplib::Response &res) {
        // rfind(..., 0) is a prefix test. The page and the downloads pass without a key, and
        // /rest/ paths pass only when the serviceKey header matches exactly.
        if (req.path.rfind("/rest/", 0) != 0 || req.get_header_value("serviceKey") == serviceKey)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_content("Chave de serviço inválida.", "text/plain;charset=utf-8");
        // The 401 is recorded with no label, so it is credited through the address.
        remember(req, {}, 401, QStringLiteral("chave de serviço inválida"));
        return httplib::Server::HandlerResponse::Handled;
    });

    // Runs a resource: its outcome, or the refusal / failure as status and text.
    const auto answer = [this](const httplib::Request &req, httplib::Response &res, auto resource) {
        // Set by resources that identified an equipment, and read by remember() below.
        QString terminal;
        QString outcome;
        try {
            outcome = resource(terminal);
            // httplib leaves the status at -1 when unset. A status a resource set itself, such as
            // 409, is kept.
            if (res.status == -1)
                res.status = 200;
        } catch (const Refusal &r) {
            res.status = r.status;
            outcome = r.message;
        } catch (const EQuilJsonException &e) {
            res.status = 400;
            outcome = QStringLiteral("JSON inválido: ") + e.message();
        } catch (const EConvertError &e) {
            res.status = 400;
            outcome = e.message();
        } catch (const std::exception &e) {
            res.status = 500;
            outcome = messageOf(e);
        }
        // Error replies are replaced by the plain-text outcome; successful replies keep the JSON
        // the resource set.
        if (res.status >= 400)
            res.set_content(outcome.toStdString(), "text/plain;charset=utf-8");
        remember(req, terminal, res.status, outcome);
    };
    // The label "nome (id)" is used on the page and as the key of lastRequests.
    const auto equipamentoLabel = [](const TEquipamentoDTO &e) { return QStringLiteral("%1 (%2)").arg(e.nome).arg(e.id); };

    server.Get("/rest/status", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &) {
            res.set_content("{\"status\":\"online\"}", JsonType);
            return QStringLiteral("online");
        });
    });

    // The key is one path segment, because [^/] stops at a slash.
    server.Get(R"(/rest/equipamento/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &terminal) {
            const QString key = QString::fromStdString(req.matches[1].str());
            // The lookup runs attached. Unknown or withdrawn keys give a 404, and the terminal
            // stays unlabelled.
            const auto e = withDatabase([&](SqlConnection &) { return equipamento(key); });
            if (!e)
                throw Refusal{404, QStringLiteral("equipamento desconhecido")};
            terminal = equipamentoLabel(*e);
            res.set_content(json::writeRecord(*e), JsonType);
            return QStringLiteral("equipamento enviado");
        });
    });

    server.Get(R"(/rest/eventos/equipamento/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &terminal) {
            const QString key = QString::fromStdString(req.matches[1].str());
            // Events are loaded only when the equipment exists, in the same attachment as the
            // lookup.
            const auto [e, eventos] = withDatabase([&](SqlConnection &) {
                auto found = equipamento(key);
                return std::pair(found, found ? eventosAbertos() : std::vector<TEventoDTO>());
            });
            if (!e)
                throw Refusal{404, QStringLiteral("equipamento desconhecido")};
            terminal = equipamentoLabel(*e);
            res.set_content(json::writeList(eventos), JsonType);
            return QStringLiteral("%1 evento(s) enviado(s)").arg(eventos.size());
        });
    });

    server.Get(R"(/rest/versao/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &) {
            // Only the ticket application has a published version; any other name gets 404.
            if (req.matches[1].str() != applicationName(TQuilAplicacao::appTicket).toStdString())
                throw Refusal{404, QStringLiteral("aplicação sem versão publicada")};
            TVersaoDTO v;
            v.versao = version;
            // The link points at this server's own download route on the bound port.
            v.link = QStringLiteral("http://%1:%2/download/%3").arg(QLatin1String(Loopback)).arg(boundPort).arg(QLatin1String(InstallerName));
            res.set_content(json::writeRecord(v), JsonType);
            return QStringLiteral("versão %1").arg(version);
        });
    });

    // The installer and its signature are public, as on any download server: no key.
    server.Get(std::string("/download/") + InstallerName, [this](const httplib::Request &, httplib::Response &res) {
        // Served byte for byte from the installer held in memory.
        res.set_content(std::string(installer.constData(), size_t(installer.size())), "application/octet-stream");
    });
    server.Get(std::string("/download/") + InstallerName + ".sig", [this](const httplib::Request &, httplib::Response &res) {
        // Without a signature from start(), the route answers 404 with no body.
        if (!installerSignature) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(installerSignature->constData(), size_t(installerSignature->size())),
                        "application/octet-stream");
    });

    // The sends: all of a request or nothing of it, 409 when it holds nothing new.
    const auto send = [=, this](const char *path, auto store) {
        server.Post(path, [=, this](const httplib::Request &req, httplib::Response &res) {
            answer(req, res, [&](QString &terminal) {
                const auto [records, stored] = store(req.body);
                // An empty list is refused with 400. stored() did not attach for it.
                if (records == 0)
                    throw Refusal{400, QStringLiteral("A lista enviada está vazia.")};
                // 409 tells the terminal everything it sent was already held.
                res.status = stored > 0 ? 200 : 409;
                (void)terminal;
                return stored > 0 ? QStringLiteral("%1 de %2 novo(s)").arg(stored).arg(records)
                                  : QStringLiteral("nada novo em %1").arg(records);
            });
        });
    };
    // The body is parsed before attaching, so unreadable JSON gets a 400 without taking the
    // database lock. If store throws, commit is skipped and Detach rolls back. For example, three
    // sales whose third lacks an ean leave nothing stored.
    const auto stored = [this](const std::string &body, auto read, auto store) {
        const auto records = read(body);
        const int count = records.empty() ? 0 : withDatabase([&](SqlConnection &db) {
            Transaction tx(db);
            const int n = store(db, records);
            tx.commit();
            return n;
        });
        return std::pair(records.size(), count);
    };
    // Registers, deduplicated by equipment, event and opening time.
    send("/rest/equipamento/caixas/add", [=, this](const std::string &body) {
        return stored(body, [](const std::string &b) { return json::readList<TEquipamentoCaixaDTO>(b); },
                      [this](SqlConnection &db, const auto &r) { return storeCaixas(db, r); });
    });
    // Sales; their registers must already be stored.
    send("/rest/ficha-venda/add", [=, this](const std::string &body) {
        return stored(body, [](const std::string &b) { return json::readList<TFichaVendaDTO>(b); },
                      [this](SqlConnection &db, const auto &r) { return storeVendas(db, r); });
    });
    // Reprints, deduplicated by ficha, equipment and time.
    send("/rest/ficha-reimpressao", [=, this](const std::string &body) {
        return stored(body, [](const std::string &b) { return json::readList<TFichaReimpressaoDTO>(b); },
                      [this](SqlConnection &db, const auto &r) { return storeReimpressoes(db, r); });
    });

    // The page needs no key; a failure while building it is answered 500 with the message as text.
    server.Get("/", [this](const httplib::Request &, httplib::Response &res) {
        try {
            res.set_content(page().toStdString(), "text/html;charset=utf-8");
        } catch (const std::exception &e) {
            res.status = 500;
            res.set_content(messageOf(e).toStdString(), "text/plain;charset=utf-8");
        }
    });
}

// Impl is default-constructed first, so installer already holds the script; the options are moved
// in afterwards.
WebDemo::WebDemo(WebDemoOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
}

WebDemo::~WebDemo()
{
    // Stops the server first. Closing the connection and clearing the config under storeMutex then
    // waits for any request still attached.
    stop();
    std::lock_guard lock(d->storeMutex);
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

void WebDemo::start()
{
    // Only an existing file is accepted; the message says how to create it.
    const QFileInfo file(d->options.database);
    if (!file.isFile())
        throw Exception(QStringLiteral("O banco %1 não existe: crie-o com quil-ticket-admin init-server %1 --demo.")
                            .arg(d->options.database));
    TServerConfig config;
    config.Database = file.absoluteFilePath();
    // Stored as an absolute path so the page shows where the database lies.
    d->options.database = config.Database;
    {
        // Any earlier connection is closed before the configuration it used is replaced.
        std::lock_guard lock(d->storeMutex);
        CloseServerConnection();
        TServerConfig::SetInstance(config);
    }
    // The first attachment runs the terminal's upgrade of the server schema.
    d->withDatabase([](SqlConnection &) { return 0; });

    // The published version is the executable's own file version.
    d->version = FileVersionString(QCoreApplication::applicationFilePath());
    const QString keyFile = d->options.updatePrivateKey.isEmpty()
        ? QStringLiteral(QUIL_DEMO_KEYS_DIR "/update_private_key.pem")
        : d->options.updatePrivateKey;
    // A key file that cannot be opened simply leaves the installer unsigned; it is not an error.
    if (QFile keyPem(keyFile); keyPem.open(QIODevice::ReadOnly))
        d->installerSignature = SignUpdate(d->installer, keyPem.readAll());

    // Routes are registered before binding, so no request arrives before its route exists.
    d->install();
    // Port 0 lets bind_to_any_port choose and return the port, or -1. Otherwise the requested port
    // is used, or -1 when the bind fails.
    const int port = d->options.port == 0 ? d->server.bind_to_any_port(Loopback)
                                          : (d->server.bind_to_port(Loopback, d->options.port) ? d->options.port : -1);
    // The message shows the requested port, which is 0 when any port was asked for.
    if (port <= 0) {
        throw Exception(QStringLiteral("Não foi possível escutar em %1:%2 (a porta está em uso?).")
                            .arg(QLatin1String(Loopback))
                            .arg(d->options.port));
    }
    // From here on, address(), the version link and run() use the bound port.
    d->boundPort = quint16(port);
}

QString WebDemo::address() const
{
    // Gives port 0 before start() has bound.
    return QStringLiteral("http://%1:%2").arg(QLatin1String(Loopback)).arg(d->boundPort);
}

quint16 WebDemo::port() const
{
    return d->boundPort;
}

void WebDemo::run()
{
    // listen_after_bind blocks on this thread until stop().
    if (d->boundPort != 0)
        d->server.listen_after_bind();
}

void WebDemo::stop()
{
    // Called by the destructor, by the signal handler and from other threads.
    d->server.stop();
}

namespace {

// Points at the demo only while run() blocks, so a signal arriving outside that window does
// nothing.
WebDemo *runningDemo = nullptr;

void stopOnSignal(int)
{
    if (runningDemo)
        runningDemo->stop();
}

// Printed for -h/--help and after every usage error.
const char WebDemoUsage[] =
    "Uso: quil-web-demo --database ARQUIVO [--port N] [--service-key CHAVE] [--update-key ARQUIVO]\n"
    "\n"
    "Serviço web de demonstração para terminais Quil Ticket, em 127.0.0.1: responde aos\n"
    "recursos que o terminal usa a partir do banco do servidor local ARQUIVO (Firebird,\n"
    "criado por quil-ticket-admin init-server ARQUIVO --demo ou demo PASTA) e guarda o que\n"
    "os terminais enviam. A página http://127.0.0.1:PORTA/ mostra o que ele guarda.\n"
    "\n"
    "  --database ARQUIVO   banco do servidor local\n"
    "  --port N             porta (padrão 8585; 0 escolhe uma livre)\n"
    "  --service-key CHAVE  chave de serviço exigida dos terminais (padrão: a do terminal)\n"
    "  --update-key ARQUIVO chave privada que assina o instalador publicado (padrão:\n"
    "                       " QUIL_DEMO_KEYS_DIR "/update_private_key.pem)\n"
    "\n"
    "A primeira linha escrita é o endereço em que ele escuta. Termina com Ctrl+C.\n";

} // namespace

// Options are accepted as "--name value" or "--name=value". Usage errors return 2, a failed start
// returns 1, and a normal stop returns 0.
int RunWebDemo(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    WebDemoOptions options;
    bool portGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Help is printed and 0 returned as soon as it is reached, ignoring later arguments.
        if (arg == u"-h" || arg == u"--help") {
            out << WebDemoUsage;
            return 0;
        }
        // The part before '=', or the whole argument when there is none.
        const QString name = arg.section(u'=', 0, 0);
        QString value;
        if (name != u"--database" && name != u"--port" && name != u"--service-key" && name != u"--update-key") {
            err << "Opção desconhecida: " << arg << "\n\n" << WebDemoUsage;
            return 2;
        }
        // "--port=0" and "--port 0" both give "0"; a name with no value after it is an error.
        if (arg.contains(u'='))
            value = arg.section(u'=', 1);
        else if (i + 1 < arguments.size())
            value = arguments.at(++i);
        else {
            err << "Falta o valor da opção " << name << "\n\n" << WebDemoUsage;
            return 2;
        }
        if (name == u"--database") {
            options.database = value;
        } else if (name == u"--update-key") {
            options.updatePrivateKey = value;
        } else if (name == u"--port") {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            // Rejects text that is not a number or exceeds 65535; 0 is accepted and picks a free
            // port.
            if (!ok || port > 65535) {
                err << "Porta inválida: " << value << "\n";
                return 2;
            }
            options.port = quint16(port);
            portGiven = true;
        } else {
            // The service key must be non-empty and one line, since it is compared with a single
            // header value.
            if (value.isEmpty() || value.contains(u'\r') || value.contains(u'\n')) {
                err << "Chave de serviço inválida.\n";
                return 2;
            }
            options.serviceKey = value;
        }
    }
    (void)portGiven;
    // --database is the only required option.
    if (options.database.isEmpty()) {
        err << "Falta a opção --database.\n\n" << WebDemoUsage;
        return 2;
    }
    WebDemo demo(options);
    try {
        demo.start();
    } catch (const std::exception &e) {
        err << messageOf(e) << "\n";
        return 1;
    }
    // The address is the first line written and is flushed before run() blocks, so a caller
    // reading the output sees it at once.
    out << demo.address() << "\n";
    out.flush();
    // Must be set before the handlers are installed, so a signal can reach stop().
    runningDemo = &demo;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    demo.run();
    // Cleared before demo is destroyed, so the handler never touches a destroyed object.
    runningDemo = nullptr;
    return 0;
}

} // namespace quil
