#include "tools/web_backend.h"

#include "tools/back_office.h"

#include "base/exception.h"
#include "base/record_set.h"
#include "base/sql_backend.h"
#include "base/sql_connection.h"
#include "server/equipamento_dao.h"
#include "server/firebird_backend.h"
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
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace quil {

namespace {

// The only address the service binds. The version link and address() also use it.
constexpr const char *Loopback = "127.0.0.1";
constexpr const char *JsonType = "application/json;charset=utf-8";
constexpr const char *TextType = "text/plain;charset=utf-8";
constexpr const char *InstallerName = "QuilTicketSetup.sh";
constexpr const char *EquipamentoHeader = "X-Quil-Equipamento";
// A terminal synchronising in server mode holds an embedded file for a moment; requests wait.
constexpr auto AttachPatience = std::chrono::seconds(15);
// Two sends of one equipment at once: the second waits for the first and then runs again.
constexpr int ConflictAttempts = 5;
// The widest barcode column of the server database.
constexpr qsizetype MaxEanLength = 128;

// A request the back end refuses: its status and the reason the terminal shows.
struct Refusal {
    // An HTTP status, 400 for malformed input, 403 for authorisation and 422 for inconsistent
    // records. Thrown as a value and caught by answer(), it never counts as an engine failure, so
    // Attachments keeps the connection.
    int status;
    QString message;
};

// What the page says about a terminal's last request.
struct LastRequest {
    // The time the request was recorded, its method and path through describe(), and the status
    // and outcome text that answer() produced.
    QDateTime at;
    QString request;
    int status = 0;
    QString outcome;
};

QString money(const Currency &value)
{
    // The amount goes through its two-decimal text to cents, so messages show it in the same
    // format as the page.
    return MoneyText(CentsOfDecimal(value.toPlainString(2)));
}

QString dateTimeText(const SqlValue &value)
{
    return value.isNull() ? QString() : FormatDateTimeBR(value.toDateTime());
}

QString nullableText(const Field &field)
{
    return field.isNull() ? QString() : field.asString();
}

QString base64(const Field &field)
{
    return field.isNull() ? QString() : QString::fromLatin1(field.asBytes().toBase64());
}

// The stand-in installer the published version links to: it installs nothing and says so.
QByteArray standInInstaller()
{
    // Served at /download/QuilTicketSetup.sh unless start() reads a published installer in its
    // place. start() may sign this script with the demo key.
    return "#!/bin/sh\n"
           "# Instalador de demonstração do Quil Ticket: não instala nada.\n"
           "echo \"Instalador de demonstração do Quil Ticket: nada foi instalado.\"\n";
}

bool isConflict(const EQuilDBEngineException &e)
{
    // Matched on the engine's message text, lower-cased. Only these four kinds make inTransaction
    // try the send again.
    const QString m = e.message().toLower();
    return m.contains(QLatin1String("update conflicts")) || m.contains(QLatin1String("deadlock"))
        || m.contains(QLatin1String("lock conflict")) || m.contains(QLatin1String("lock time-out"));
}

// A date-time of a record; what does not read is the sender's fault.
QDateTime dateTimeOf(const QString &text, const QString &what)
{
    // A conversion error becomes a 400 Refusal that names the record. Other exceptions pass
    // through unchanged.
    try {
        return StrToDateTimeBR(text);
    } catch (const EConvertError &e) {
        throw Refusal{400, QStringLiteral("%1: %2").arg(what, e.message())};
    }
}

// Attachments to the server database. An embedded file is attached for one request at a
// time and detached after it; a Firebird server's attachments stay open between requests.
class Attachments {
public:
    void configure(const QString &database, const QString &user, const QString &password, int size)
    {
        // An embedded file gets exactly one slot, so its requests run one at a time. A server gets
        // max(1, size) slots: 0 gives 1 and 4 gives 4.
        m_embedded = !IsFirebirdServerDatabase(database);
        const int count = m_embedded ? 1 : std::max(1, size);
        for (int i = 0; i < count; ++i)
            m_slots.push_back({std::make_unique<SqlConnection>(std::make_unique<FirebirdBackend>(database, user, password)), false});
    }

    ~Attachments()
    {
        for (Slot &slot : m_slots)
            slot.db->disconnect();
    }

    // A free slot is taken, attached if needed and handed to `work`. Release's destructor returns
    // the slot on every exit path. keep becomes true only when `work` returns or throws a Refusal.
    // Any other exception leaves keep false, and a server attachment is then dropped instead of
    // being reused.
    template <class Work>
    auto with(Work work)
    {
        Slot &slot = acquire();
        SqlConnection &db = *slot.db;
        bool keep = false;
        struct Release {
            Attachments &self;
            Slot &slot;
            bool &keep;
            ~Release() { self.release(slot, keep); }
        } release{*this, slot, keep};
        attach(db);
        try {
            auto result = work(db);
            keep = true;
            return result;
        } catch (const Refusal &) {
            keep = true;
            throw;
        }
    }

private:
    struct Slot {
        std::unique_ptr<SqlConnection> db;
        bool busy;
    };

    Slot &acquire()
    {
        // This blocks on m_free until release() marks a slot free and notifies. Slots are never
        // added after configure().
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (Slot &slot : m_slots) {
                if (!slot.busy) {
                    slot.busy = true;
                    return slot;
                }
            }
            m_free.wait(lock);
        }
    }

    void release(Slot &slot, bool keep)
    {
        // An open transaction is rolled back before the slot is reused, whatever `work` left
        // behind. If the rollback fails, the attachment is dropped as well.
        try {
            if (slot.db->inTransaction())
                slot.db->rollback();
        } catch (...) {
            keep = false;
        }
        // After an engine failure the attachment may be lost: the next request attaches anew.
        if (m_embedded || !keep)
            slot.db->disconnect();
        {
            std::lock_guard lock(m_mutex);
            slot.busy = false;
        }
        m_free.notify_one();
    }

    void attach(SqlConnection &db)
    {
        // A server attachment kept from an earlier request is reused as it is.
        if (db.isConnected())
            return;
        const auto deadline = std::chrono::steady_clock::now() + AttachPatience;
        for (;;) {
            try {
                db.connect();
                return;
            } catch (const EQuilDBEngineException &) {
                // A server's refusal is thrown at once. Only an embedded file, which a terminal
                // may be holding, is retried until the deadline.
                if (!m_embedded || std::chrono::steady_clock::now() >= deadline)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    // True until configure(). With it, release() detaches after every request.
    bool m_embedded = true;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_free;
};

// A register of an equipment, as sales are filed under it.
struct CaixaWindow {
    // Opening and closing times decide which sales the register covers. An invalid closing time
    // makes the window open-ended.
    qint64 id;
    qint64 evento;
    QDateTime abertura;
    QDateTime fechamento; // invalid: still open
};

// The register a sale at `at` of event `evento` is filed under: the one open at that moment
// (of the sale's event first), else the nearest in time.
std::optional<qint64> caixaFor(const std::vector<CaixaWindow> &caixas, qint64 evento, const QDateTime &at)
{
    // Ranks are compared as tuples, smallest first: containing the sale before not containing it,
    // the sale's event before another, shorter distance, then the later opening. Example: a sale
    // of event 2 at 10:00, with A of event 1 open from 09:00 to 11:00 and B of event 2 open since
    // 09:30, picks B.
    std::optional<qint64> best;
    std::tuple<int, int, qint64, qint64> bestRank{};
    for (const CaixaWindow &c : caixas) {
        qint64 distance = 0;
        // The distance is 0 inside the window. Before the opening it is the time up to the
        // opening; after a closing it is the time since the closing.
        if (at < c.abertura)
            distance = at.msecsTo(c.abertura);
        else if (c.fechamento.isValid() && at > c.fechamento)
            distance = c.fechamento.msecsTo(at);
        const std::tuple<int, int, qint64, qint64> rank{distance == 0 ? 0 : 1, c.evento == evento ? 0 : 1, distance,
                                                        -c.abertura.toMSecsSinceEpoch()};
        if (!best || rank < bestRank) {
            best = c.id;
            bestRank = rank;
        }
    }
    // This is empty only when `caixas` is empty.
    return best;
}

QString escape(const QString &text)
{
    // Every text put into the page's HTML passes through this.
    return text.toHtmlEscaped();
}

} // namespace

bool IsFirebirdServerDatabase(const QString &database)
{
    // "host:path" or "host/port:path"; a drive letter ("C:") or a path is a file.
    static const QRegularExpression server(QStringLiteral("^[^/\\\\:]{2,}(/[0-9A-Za-z_-]+)?:."));
    // The host part needs at least two characters without a slash, backslash or colon, so
    // "C:/x.fdb" and "/data/x.fdb" are files. "server/3050:/data/quil.fdb" and
    // "server:/data/quil.fdb" name a server.
    return server.match(database).hasMatch();
}

struct WebBackend::Impl {
    WebBackendOptions options;
    GatedHttpServer server;
    // This stays 0 until start() binds a port. run() serves only when it is set, and the version
    // link uses it.
    quint16 boundPort = 0;
    QString version;
    // Replaced by a published installer in start(). The download route is registered under
    // installerName, so install() must run after start() settles both.
    QByteArray installer = standInInstaller();
    std::string installerName = InstallerName;
    // When this is empty, the .sig download answers 404.
    std::optional<QByteArray> installerSignature;
    Attachments attachments;

    // Guards lastRequests, terminalOfAddress and lastContacts, which request threads and the page
    // read and write concurrently.
    std::mutex pageMutex;
    std::map<QString, LastRequest> lastRequests; // by terminal
    // Once an address has identified its terminal, its later anonymous requests, such as a failed
    // service key, are listed under that terminal.
    std::map<std::string, QString> terminalOfAddress;
    // The time of the latest identified request from each equipment, handed to the back office
    // through hooks.lastContacts.
    std::map<qint64, QDateTime> lastContacts; // by equipment
    std::unique_ptr<BackOffice> backOffice;

    explicit Impl(WebBackendOptions o) : options(std::move(o)), server(options.limits) {}

    // The equipment row of a key that is registered and not withdrawn.
    static std::optional<TEquipamentoDTO> equipamento(SqlConnection &db, const QString &key)
    {
        // No key is longer than its column: another is simply unknown.
        if (key.isEmpty() || key.size() > 32)
            return std::nullopt;
        // Only the first matching row is used. A withdrawn row (EQP_EXCLUIDO = 1) counts as
        // unknown, as does a key with no row.
        const SqlResult rows = db.fetch(QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_SERIAL, EQP_APIKEY, EQP_EXCLUIDO"
                                                       " FROM EQUIPAMENTO WHERE EQP_APIKEY = ?"),
                                        {key});
        if (rows.rows.empty() || rows.rows[0][4].toInt64() == 1)
            return std::nullopt;
        const auto &r = rows.rows[0];
        TEquipamentoDTO e;
        e.id = r[0].toInt64();
        e.nome = r[1].toText();
        e.serial = r[2].isNull() ? QString() : r[2].toText();
        e.apikey = r[3].toText();
        return e;
    }

    // How the page names a terminal; a terminal named is one that reached the service now.
    QString label(const TEquipamentoDTO &e)
    {
        {
            std::lock_guard lock(pageMutex);
            // The contact is recorded even when the request later fails, since the key has already
            // been accepted.
            lastContacts[e.id] = QDateTime::currentDateTime();
        }
        return QStringLiteral("%1 (%2)").arg(e.nome).arg(e.id);
    }

    // Which equipment may send these records: the one the equipment key names, when the
    // terminal sends it; every record must be that equipment's.
    void authorise(SqlConnection &db, const httplib::Request &req, QString &terminal, const std::set<qint64> &equipamentos)
    {
        // With the header, the key must name an active equipment, and every record must carry that
        // equipment's id. One foreign record refuses the whole send with 403.
        if (req.has_header(EquipamentoHeader)) {
            const auto e = equipamento(db, QString::fromStdString(req.get_header_value(EquipamentoHeader)));
            if (!e) {
                throw Refusal{403, QStringLiteral("A chave de equipamento enviada (%1) não é de um equipamento ativo deste "
                                                  "serviço.")
                                       .arg(QLatin1String(EquipamentoHeader))};
            }
            terminal = label(*e);
            for (qint64 id : equipamentos) {
                if (id != e->id) {
                    throw Refusal{403, QStringLiteral("O equipamento %1 enviou registros do equipamento %2: cada terminal envia "
                                                      "apenas os seus. Nada foi gravado.")
                                           .arg(e->id)
                                           .arg(id)};
                }
            }
            return;
        }
        // Without the header, a send is accepted only when the service was started to allow it.
        if (!options.allowSendsWithoutEquipmentKey) {
            throw Refusal{403, QStringLiteral("Envio sem a chave do equipamento (cabeçalho %1): atualize o terminal ou inicie "
                                              "o serviço com --allow-sends-without-equipment-key.")
                                   .arg(QLatin1String(EquipamentoHeader))};
        }
        // Each id is checked on its own. A missing or withdrawn equipment refuses the send with
        // 422, not 403.
        for (qint64 id : equipamentos) {
            const SqlResult rows = db.fetch(QStringLiteral("SELECT EQP_EXCLUIDO FROM EQUIPAMENTO WHERE EQP_ID = ?"), {id});
            if (rows.rows.empty() || rows.rows[0][0].toInt64() == 1)
                throw Refusal{422, QStringLiteral("O equipamento %1 não está cadastrado neste serviço (ou foi excluído).").arg(id)};
        }
    }

    // Sends of one equipment run one after the other, also across several back ends on
    // one database: each holds its equipment rows until it commits.
    static void lockEquipamentos(SqlConnection &db, const std::set<qint64> &equipamentos)
    {
        // The rows stay locked until the transaction ends. A second send touching the same
        // equipment meets a lock conflict, and inTransaction runs it again. The set is ascending,
        // so every send locks in the same order.
        for (qint64 id : equipamentos)
            db.fetch(QStringLiteral("SELECT EQP_ID FROM EQUIPAMENTO WHERE EQP_ID = ? WITH LOCK"), {id});
    }

    static void requireEvento(SqlConnection &db, std::map<qint64, bool> &known, qint64 evento, const QString &what)
    {
        // The answer for each event, existing or not, is cached for the rest of the list, so the
        // event is counted only once.
        auto found = known.find(evento);
        if (found == known.end())
            found = known.emplace(evento, db.asInteger(QStringLiteral("SELECT COUNT(*) FROM EVENTO WHERE EVE_ID = ?"), {evento}) > 0).first;
        if (!found->second)
            throw Refusal{422, QStringLiteral("%1: o evento %2 não existe neste serviço.").arg(what).arg(evento)};
    }

    // The event of a ficha; std::nullopt when the ficha does not exist.
    static std::optional<qint64> eventoDaFicha(SqlConnection &db, std::map<qint64, std::optional<qint64>> &known, qint64 ficha)
    {
        auto found = known.find(ficha);
        // A missing ficha is cached as an empty optional, so repeated references to it cost one
        // query.
        if (found == known.end()) {
            const SqlResult rows = db.fetch(QStringLiteral("SELECT FIC_EVE_ID FROM FICHA WHERE FIC_ID = ?"), {ficha});
            found = known.emplace(ficha, rows.rows.empty() ? std::nullopt : std::optional<qint64>(rows.rows[0][0].toInt64())).first;
        }
        return found->second;
    }

    static std::vector<CaixaWindow> caixasOf(SqlConnection &db, qint64 equipamento)
    {
        std::vector<CaixaWindow> caixas;
        // Every register of the equipment is loaded, whatever its event or state, because caixaFor
        // weighs them all.
        const SqlResult rows = db.fetch(QStringLiteral("SELECT EQC_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO"
                                                       " FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = ?"),
                                        {equipamento});
        for (const auto &r : rows.rows)
            caixas.push_back({r[0].toInt64(), r[1].toInt64(), r[2].toDateTime(), r[3].isNull() ? QDateTime() : r[3].toDateTime()});
        return caixas;
    }

    // Open events, with their category, organiser and active fichas with their vias.
    static std::vector<TEventoDTO> eventosAbertos(SqlConnection &db)
    {
        std::vector<TEventoDTO> eventos;
        std::map<qint64, size_t> byId;
        RowIterator rows = db.asIterator(QStringLiteral(
            "SELECT * FROM EVENTO LEFT JOIN CATEGORIA ON (EVENTO.EVE_CAT_ID = CATEGORIA.CAT_ID)"
            " LEFT JOIN ORGANIZADOR ON (EVENTO.EVE_ORG_ID = ORGANIZADOR.ORG_ID) ORDER BY EVENTO.EVE_ID DESC"));
        while (rows.hasNext()) {
            // Withdrawn events and those whose situation is not "Aberto" are skipped here. Their
            // fichas are dropped later because byId does not hold them.
            if (rows.field(QStringLiteral("EVE_EXCLUIDO")).asInteger() == 1
                || rows.field(QStringLiteral("EVE_SITUACAO")).asString() != QLatin1String("Aberto"))
                continue;
            TEventoDTO e;
            e.id = rows.field(QStringLiteral("EVE_ID")).asLargeInt();
            // A category is sent only when the event names one and the LEFT JOIN found its
            // description. Otherwise the field is cleared.
            if (const Field &cat = rows.field(QStringLiteral("EVE_CAT_ID")); !cat.isNull()
                && !rows.field(QStringLiteral("CAT_DESCRICAO")).isNull())
                e.categoria = TCategoriaDTO{cat.asLargeInt(), rows.field(QStringLiteral("CAT_DESCRICAO")).asString()};
            else
                e.categoria.reset();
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
            // Dates go out as dd/MM/yyyy and times as HH:mm:ss, and a null column becomes an empty
            // text.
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
            // The index of each event in the result, used to attach fichas read by the later
            // query.
            byId[e.id] = eventos.size();
            eventos.push_back(std::move(e));
        }

        // Vias are grouped by ficha, in id order, before the fichas are read. A ficha that has
        // none keeps an empty list.
        std::map<qint64, std::vector<TFichaViaDTO>> vias;
        for (RowIterator v = db.asIterator(QStringLiteral(
                 "SELECT FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR FROM FICHA_VIA ORDER BY FIV_FIC_ID, FIV_ID"));
             v.hasNext();) {
            TFichaViaDTO via;
            via.id = v.field(QStringLiteral("FIV_ID")).asLargeInt();
            via.numero = v.field(QStringLiteral("FIV_NUMERO")).isNull() ? 0 : v.field(QStringLiteral("FIV_NUMERO")).asLargeInt();
            via.descricao = nullableText(v.field(QStringLiteral("FIV_DESCRICAO")));
            via.valor = v.field(QStringLiteral("FIV_VALOR")).isNull() ? Currency() : v.field(QStringLiteral("FIV_VALOR")).asCurrency();
            vias[v.field(QStringLiteral("FIV_FIC_ID")).asLargeInt()].push_back(std::move(via));
        }
        for (RowIterator f = db.asIterator(QStringLiteral(
                 "SELECT FICHA.FIC_ID, FICHA.FIC_EVE_ID, FICHA.FIC_NUMERO, FICHA.FIC_DESCRICAO, FICHA.FIC_VALOR,"
                 " FICHA.FIC_IMG, FICHA.FIC_EXCLUIDO FROM FICHA JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)"
                 " WHERE EVENTO.EVE_EXCLUIDO = ? AND EVENTO.EVE_SITUACAO = ? ORDER BY FICHA.FIC_ID"),
                 {0, QStringLiteral("Aberto")});
             f.hasNext();) {
            const auto evento = byId.find(f.field(QStringLiteral("FIC_EVE_ID")).asLargeInt());
            // The SQL already filters open, non-withdrawn events. byId also drops fichas of events
            // skipped above, and withdrawn fichas are skipped here.
            if (evento == byId.end() || f.field(QStringLiteral("FIC_EXCLUIDO")).asInteger() == 1)
                continue;
            TFichaDTO ficha;
            ficha.id = f.field(QStringLiteral("FIC_ID")).asLargeInt();
            ficha.numero = f.field(QStringLiteral("FIC_NUMERO")).asLargeInt();
            ficha.descricao = f.field(QStringLiteral("FIC_DESCRICAO")).asString();
            ficha.vlr = f.field(QStringLiteral("FIC_VALOR")).asCurrency();
            ficha.img = base64(f.field(QStringLiteral("FIC_IMG")));
            if (auto found = vias.find(ficha.id); found != vias.end())
                ficha.vias = std::move(found->second);
            eventos[evento->second].fichas.push_back(std::move(ficha));
        }
        return eventos;
    }

    // Stores the registers it does not hold yet (by equipment and opening time); answers how
    // many. Sales that arrived before their register and were filed under another one move to it.
    static int storeCaixas(SqlConnection &db, const std::vector<TEquipamentoCaixaDTO> &caixas)
    {
        std::map<qint64, bool> eventos;
        std::set<std::pair<qint64, QDateTime>> seen;
        int stored = 0;
        for (size_t i = 0; i < caixas.size(); ++i) {
            const TEquipamentoCaixaDTO &c = caixas[i];
            const QString what = QStringLiteral("Caixa %1 da lista").arg(i + 1);
            // A date that does not parse refuses the whole list with 400, and nothing of it is
            // stored.
            const QDateTime abertura = dateTimeOf(c.dtHrAbertura, what);
            const QDateTime fechamento = c.dtHrFechamento.isEmpty() ? QDateTime() : dateTimeOf(c.dtHrFechamento, what);
            if (fechamento.isValid() && fechamento < abertura)
                throw Refusal{422, QStringLiteral("%1: o fechamento (%2) é anterior à abertura (%3).")
                                       .arg(what, c.dtHrFechamento, c.dtHrAbertura)};
            requireEvento(db, eventos, c.eventoId, what);
            // The same register twice in the list, or one already in the database (same equipment
            // and opening), is skipped and not counted.
            if (!seen.insert({c.equipamentoId, abertura}).second
                || db.asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = ?"
                                               " AND EQC_DTHR_ABERTURA = ?"),
                                {c.equipamentoId, abertura})
                       > 0)
                continue;
            const qint64 id = db.nextSequenceValue(QStringLiteral("SEQ_EQC_ID"));
            db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                      " EQC_DTHR_FECHAMENTO, EQC_ONLINE) VALUES (?, ?, ?, ?, ?, 0)"),
                       {id, c.equipamentoId, c.eventoId, abertura, fechamento});
            // Sales qualify only when they are filed under another register whose own window does
            // not contain them. Example: a sale at 13:00 was filed under A (08:00 to 12:00) as the
            // nearest register. When B (12:30 to 18:00) arrives, the sale moves to B. A sale at
            // 10:00 stays under A.
            const QString outside = QStringLiteral(
                " AND FVE_EQC_ID <> ? AND NOT EXISTS (SELECT 1 FROM EQUIPAMENTO_CAIXA C WHERE C.EQC_ID = FICHA_VENDA.FVE_EQC_ID"
                " AND FICHA_VENDA.FVE_DTHR >= C.EQC_DTHR_ABERTURA"
                " AND (C.EQC_DTHR_FECHAMENTO IS NULL OR FICHA_VENDA.FVE_DTHR <= C.EQC_DTHR_FECHAMENTO))");
            if (fechamento.isValid()) {
                db.execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_EQC_ID = ? WHERE FVE_EQP_ID = ? AND FVE_DTHR >= ?"
                                          " AND FVE_DTHR <= ?")
                               + outside,
                           {id, c.equipamentoId, abertura, fechamento, id});
            } else {
                // An open register takes every qualifying sale from its opening onward.
                db.execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_EQC_ID = ? WHERE FVE_EQP_ID = ? AND FVE_DTHR >= ?") + outside,
                           {id, c.equipamentoId, abertura, id});
            }
            ++stored;
        }
        return stored;
    }

    // Stores the sales it does not hold yet (by barcode, equipment and ficha), each under the
    // register of its equipment open at its time, or the nearest one; answers how many.
    int storeVendas(SqlConnection &db, const std::vector<TFichaVendaDTO> &vendas) const
    {
        static const QString Exists = QStringLiteral(
            "SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EAN = ? AND FVE_EQP_ID = ? AND FVE_FIC_ID = ?");
        static const QString Insert = QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN,"
                                                     " FVE_ONLINE, FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID)"
                                                     " VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?)");
        std::map<qint64, std::optional<qint64>> fichas;
        std::map<qint64, std::vector<CaixaWindow>> caixas;
        std::set<std::tuple<QString, qint64, qint64>> seen;
        int stored = 0;
        for (size_t i = 0; i < vendas.size(); ++i) {
            const TFichaVendaDTO &v = vendas[i];
            const QString what = QStringLiteral("Venda %1 da lista").arg(i + 1);
            // Every sale is validated before duplicates are skipped, so a duplicate that names a
            // wrong ficha or event still refuses the list.
            const QDateTime at = dateTimeOf(v.dtHr, what);
            const std::optional<qint64> evento = eventoDaFicha(db, fichas, v.fichaId);
            if (!evento)
                throw Refusal{422, QStringLiteral("%1: a ficha %2 não existe neste serviço.").arg(what).arg(v.fichaId)};
            if (*evento != v.eventoId)
                throw Refusal{422, QStringLiteral("%1: a ficha %2 não é do evento %3.").arg(what).arg(v.fichaId).arg(v.eventoId)};
            // Duplicates are found by barcode, equipment and ficha, both within the list and
            // against the stored sales.
            if (!seen.insert({v.ean, v.equipamentoId, v.fichaId}).second
                || db.asInteger(Exists, {v.ean, v.equipamentoId, v.fichaId}) > 0)
                continue;
            auto held = caixas.find(v.equipamentoId);
            // Registers are read once per equipment per request. Registers sent in the same
            // transaction are not part of this path, since they arrive in their own send.
            if (held == caixas.end())
                held = caixas.emplace(v.equipamentoId, caixasOf(db, v.equipamentoId)).first;
            const std::optional<qint64> caixa = caixaFor(held->second, v.eventoId, at);
            // An equipment with no register at all refuses the list. Otherwise caixaFor always
            // picks one, however far its window lies from the sale.
            if (!caixa) {
                throw Refusal{422, QStringLiteral("%1: nenhum caixa do equipamento %2 foi recebido ainda; envie os caixas "
                                                  "antes das vendas.")
                                       .arg(what)
                                       .arg(v.equipamentoId)};
            }
            db.executeRepeated(Insert, {db.nextSequenceValue(QStringLiteral("SEQ_FVE_ID")), v.fichaId, v.valor, at, v.ean,
                                        v.equipamentoId, *caixa});
            ++stored;
        }
        return stored;
    }

    // Stores the reprints it does not hold yet (by ficha, equipment and time); answers how many.
    static int storeReimpressoes(SqlConnection &db, const std::vector<TFichaReimpressaoDTO> &reimpressoes)
    {
        std::map<qint64, std::optional<qint64>> fichas;
        std::set<std::tuple<qint64, qint64, QDateTime>> seen;
        int stored = 0;
        for (size_t i = 0; i < reimpressoes.size(); ++i) {
            const TFichaReimpressaoDTO &r = reimpressoes[i];
            const QString what = QStringLiteral("Reimpressão %1 da lista").arg(i + 1);
            const QDateTime at = dateTimeOf(r.dataHora, what);
            // The reprint's event is not compared, because it carries no event id. Only the
            // ficha's existence is checked.
            if (!eventoDaFicha(db, fichas, r.fichaId))
                throw Refusal{422, QStringLiteral("%1: a ficha %2 não existe neste serviço.").arg(what).arg(r.fichaId)};
            // Duplicates are found by ficha, equipment and the time of the reprint.
            if (!seen.insert({r.fichaId, r.equipamentoId, at}).second
                || db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_FIC_ID = ?"
                                               " AND FRE_EQP_ID = ? AND FRE_DATA_HORA = ?"),
                                {r.fichaId, r.equipamentoId, at})
                       > 0)
                continue;
            db.execute(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_ONLINE, FRE_DATA_HORA)"
                                      " VALUES (?, ?, ?, 0, ?)"),
                       {db.nextSequenceValue(QStringLiteral("SEQ_FRE_ID")), r.fichaId, r.equipamentoId, at});
            ++stored;
        }
        return stored;
    }

    // Stores the items of registers it holds (by equipment and the second of their opening)
    // that the register does not hold yet (by type, time, value and description); answers how
    // many. An item of a register the service does not hold is refused: the terminal sends
    // a register's items only after the register was taken.
    static int storeCaixaItens(SqlConnection &db, const std::vector<TEquipamentoCaixaItemDTO> &itens)
    {
        std::map<std::pair<qint64, QDateTime>, qint64> caixas;
        std::set<std::tuple<qint64, int, QDateTime, Currency, QString>> seen;
        int stored = 0;
        for (size_t i = 0; i < itens.size(); ++i) {
            const TEquipamentoCaixaItemDTO &item = itens[i];
            const QString what = QStringLiteral("Movimentação %1 da lista").arg(i + 1);
            const QDateTime abertura = dateTimeOf(item.dtHrAbertura, what);
            const QDateTime at = item.dataHora.isEmpty() ? QDateTime() : dateTimeOf(item.dataHora, what);
            auto caixa = caixas.find({item.equipamentoId, abertura});
            // The opening is matched to the second. A register stored at 10:15:30.250 is found for
            // an item saying 10:15:30 through [10:15:30, 10:15:31). The lowest id wins when
            // several match. The result is cached for the request.
            if (caixa == caixas.end()) {
                // A register of a server-mode terminal keeps the milliseconds of its opening.
                const qint64 id = db.asInteger(QStringLiteral("SELECT FIRST 1 EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_EQP_ID = ?"
                                                              " AND EQC_DTHR_ABERTURA >= ? AND EQC_DTHR_ABERTURA < ? ORDER BY EQC_ID"),
                                               {item.equipamentoId, abertura, abertura.addSecs(1)});
                caixa = caixas.emplace(std::pair(item.equipamentoId, abertura), id).first;
            }
            // An id of 0 is treated as "no register". The cache keeps that too, so later items of
            // the same register are refused without another query.
            if (caixa->second == 0) {
                throw Refusal{422, QStringLiteral("%1: o caixa do equipamento %2 aberto em %3 não foi recebido por este serviço; "
                                                  "envie o caixa antes das suas movimentações.")
                                       .arg(what)
                                       .arg(item.equipamentoId)
                                       .arg(item.dtHrAbertura)};
            }
            // An item without a time is stored with a null time, and duplicate detection treats
            // all such items of one register as the same time.
            const ServerCaixaItemRow row{item.tipo, at.isValid() ? SqlValue(at) : SqlValue(), item.valor, item.descricao};
            if (!seen.insert({caixa->second, item.tipo, at, item.valor, item.descricao}).second
                || ServerCaixaItemHeld(db, caixa->second, row))
                continue;
            InsertServerCaixaItem(db, caixa->second, row);
            ++stored;
        }
        return stored;
    }

    // What can be told without the database: the type, value and description of register items.
    static void checkCaixaItens(const std::vector<TEquipamentoCaixaItemDTO> &itens)
    {
        // The widest amount NUMERIC(15,2) keeps.
        static const Currency MaxValor = Currency::fromCents(999'999'999'999'999);
        // Everything here runs before any attachment is taken, so a malformed list costs no
        // database work.
        for (size_t i = 0; i < itens.size(); ++i) {
            const TEquipamentoCaixaItemDTO &item = itens[i];
            const QString what = QStringLiteral("Movimentação %1 da lista").arg(i + 1);
            // Only 1 and -1 are accepted, and the value itself must not be negative, so the type
            // alone gives the direction.
            if (item.tipo != 1 && item.tipo != -1)
                throw Refusal{422, QStringLiteral("%1: o tipo %2 não é 1 (abertura, crédito) nem -1 (retirada, débito).")
                                       .arg(what)
                                       .arg(item.tipo)};
            if (item.valor < Currency())
                throw Refusal{422, QStringLiteral("%1: o valor %2 é negativo; o tipo dá o sentido da movimentação.")
                                       .arg(what, money(item.valor))};
            // The limit is the largest amount a NUMERIC(15,2) column holds: 15 digits of cents.
            if (item.valor > MaxValor)
                throw Refusal{422, QStringLiteral("%1: o valor %2 passa do limite de %3.").arg(what, money(item.valor), money(MaxValor))};
            if (item.descricao.isEmpty())
                throw Refusal{400, QStringLiteral("%1: falta a descrição.").arg(what)};
            // A description is 1 to 20 characters, counted in UTF-16 units.
            if (item.descricao.size() > 20)
                throw Refusal{400, QStringLiteral("%1: a descrição tem %2 caracteres; o limite é 20.").arg(what).arg(item.descricao.size())};
        }
    }

    // What can be told without the database: barcodes and values of sales.
    void checkVendas(const std::vector<TFichaVendaDTO> &vendas) const
    {
        for (size_t i = 0; i < vendas.size(); ++i) {
            const TFichaVendaDTO &v = vendas[i];
            const QString what = QStringLiteral("Venda %1 da lista").arg(i + 1);
            if (v.ean.isEmpty())
                throw Refusal{400, QStringLiteral("%1: falta o código de barras (ean).").arg(what)};
            if (v.ean.size() > MaxEanLength)
                throw Refusal{400, QStringLiteral("%1: o código de barras tem %2 caracteres; o limite é %3.")
                                       .arg(what)
                                       .arg(v.ean.size())
                                       .arg(MaxEanLength)};
            if (v.valor < Currency())
                throw Refusal{422, QStringLiteral("%1: o valor %2 é negativo.").arg(what, money(v.valor))};
            // The limit comes from the service's options, and the back office receives the same
            // value through hooks.maxPrice.
            if (v.valor > options.maxSaleValue)
                throw Refusal{422, QStringLiteral("%1: o valor %2 passa do limite de %3 por ficha.")
                                       .arg(what, money(v.valor), money(options.maxSaleValue))};
        }
    }

    // Runs a send's work in one transaction with its equipment rows held; a send of the same
    // equipment that ran at the same moment makes it run again.
    template <class Work>
    int inTransaction(const std::set<qint64> &equipamentos, Work work)
    {
        // Each attempt takes a fresh slot and transaction through attachments.with. A non-conflict
        // engine error, or the fifth conflict, is thrown on to answer(). A Refusal is not caught
        // here and ends the send at once.
        for (int attempt = 1;; ++attempt) {
            try {
                return attachments.with([&](SqlConnection &db) {
                    Transaction tx(db);
                    // The rows are locked before `work`, so authorisation and storing see the
                    // equipment rows while this transaction holds them.
                    lockEquipamentos(db, equipamentos);
                    const int n = work(db);
                    tx.commit();
                    return n;
                });
            } catch (const EQuilDBEngineException &e) {
                if (attempt >= ConflictAttempts || !isConflict(e))
                    throw;
            }
        }
    }

    // Every sale, register and reprint since the start, and the last request of each terminal.
    QString allTimeTables();
    void install();
    void remember(const httplib::Request &req, const QString &terminal, int status, const QString &outcome);
};

namespace {

// The request as the page shows it: the equipment key stays out of it.
QString describe(const httplib::Request &req)
{
    // Paths that carry an equipment key are cut after their prefix. "/rest/equipamento/ABC" shows
    // as "/rest/equipamento/…", while the two record sends under the same prefix keep their full
    // path.
    QString path = QString::fromStdString(req.path);
    for (const char *keyed : {"/rest/eventos/equipamento/", "/rest/equipamento/"}) {
        if (path.startsWith(QLatin1String(keyed)) && path != QLatin1String("/rest/equipamento/caixas/add")
            && path != QLatin1String("/rest/equipamento/caixas/itens/add"))
            path = QLatin1String(keyed) + QStringLiteral("…");
    }
    return QString::fromStdString(req.method) + QLatin1Char(' ') + path;
}

// Sums of the page, added up here: the engine adds at most a thousand sales at a time.
struct Tally {
    // cells holds the leading columns of a group; count and total are summed across its blocks in
    // tallies().
    QStringList cells;
    qint64 count = 0;
    Cents total = 0;
};

} // namespace

void WebBackend::Impl::remember(const httplib::Request &req, const QString &terminal, int status, const QString &outcome)
{
    std::lock_guard lock(pageMutex);
    QString who = terminal;
    if (who.isEmpty()) {
        const auto known = terminalOfAddress.find(req.remote_addr);
        who = known != terminalOfAddress.end() ? known->second
                                               : QStringLiteral("cliente em %1").arg(QString::fromStdString(req.remote_addr));
    } else {
        // What this address asked before it said who it is was this terminal's.
        lastRequests.erase(QStringLiteral("cliente em %1").arg(QString::fromStdString(req.remote_addr)));
        terminalOfAddress[req.remote_addr] = who;
    }
    lastRequests[who] = LastRequest{QDateTime::currentDateTime(), describe(req), status, outcome};
}

QString WebBackend::Impl::allTimeTables()
{
    QString html;
    QTextStream out(&html);
    const auto table = [&](const QString &title, const QStringList &head, const QList<QStringList> &rows,
                           const QString &empty) {
        out << "<h2>" << escape(title) << "</h2>\n";
        if (rows.isEmpty()) {
            out << "<p class=\"vazio\">" << escape(empty) << "</p>\n";
            return;
        }
        out << "<div class=\"rolagem\"><table><tr>";
        for (const QString &h : head)
            out << "<th>" << escape(h) << "</th>";
        out << "</tr>\n";
        for (const QStringList &row : rows) {
            out << "<tr>";
            for (const QString &cell : row) {
                // A cell starting with a digit or "R$" gets the numeric class, so counts, ids and
                // amounts line up on the right.
                const bool number = !cell.isEmpty() && (cell.front().isDigit() || cell.startsWith(QLatin1String("R$")));
                out << (number ? "<td class=\"n\">" : "<td>") << escape(cell) << "</td>";
            }
            out << "</tr>\n";
        }
        out << "</table></div>\n";
    };
    // Rows of a grouped query whose last two columns are a count and a sum (as text), the
    // groups split in blocks of sales: consecutive rows of one group are added up here.
    const auto tallies = [](SqlConnection &db, const QString &sql, int keyColumns, const std::function<QStringList(const std::vector<SqlValue> &)> &cells) {
        std::vector<Tally> result;
        std::vector<SqlValue> lastKey;
        for (const auto &row : db.fetch(sql).rows) {
            const std::vector<SqlValue> key(row.begin(), row.begin() + keyColumns);
            if (result.empty() || key != lastKey) {
                result.push_back({cells(row), 0, 0});
                lastKey = key;
            }
            result.back().count += row[row.size() - 2].toInt64();
            // The sum arrives as text and is added in cents through AddCents, not in floating
            // point.
            result.back().total = AddCents(result.back().total, CentsOfDecimal(row.back().toText()));
        }
        return result;
    };
    const auto rowsOf = [](const std::vector<Tally> &all) {
        QList<QStringList> rows;
        for (const Tally &t : all)
            rows << (t.cells + QStringList{QString::number(t.count), MoneyText(t.total)});
        return rows;
    };

    // The work returns 0 only because with() needs a result. The four tables are read through one
    // attachment.
    attachments.with([&](SqlConnection &db) {
        const auto porFicha = tallies(
            db,
            QStringLiteral("SELECT EVE_ID, FIC_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, COUNT(*) AS QTDE,"
                           " CAST(SUM(FVE_VALOR) AS VARCHAR(40)) AS TOTAL FROM FICHA_VENDA"
                           " JOIN FICHA ON FVE_FIC_ID = FIC_ID JOIN EVENTO ON FIC_EVE_ID = EVE_ID"
                           " GROUP BY EVE_ID, FIC_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, FVE_ID / 1000"
                           " ORDER BY EVE_ID, FIC_NUMERO, FIC_ID"),
            2, [](const auto &r) { return QStringList{r[2].toText(), r[3].toText(), r[4].toText()}; });
        table(QStringLiteral("Vendas por ficha"), {QStringLiteral("Evento"), QStringLiteral("Nº"), QStringLiteral("Ficha"),
                                                   QStringLiteral("Vendidas"), QStringLiteral("Total")},
              rowsOf(porFicha), QStringLiteral("Nenhuma venda recebida ainda."));

        const auto porEquipamento = tallies(
            db,
            QStringLiteral("SELECT EQP_ID, EQP_NOME, COUNT(*) AS QTDE, CAST(SUM(FVE_VALOR) AS VARCHAR(40)) AS TOTAL"
                           " FROM FICHA_VENDA JOIN EQUIPAMENTO ON FVE_EQP_ID = EQP_ID"
                           " GROUP BY EQP_ID, EQP_NOME, FVE_ID / 1000 ORDER BY EQP_ID"),
            1, [](const auto &r) { return QStringList{r[0].toText(), r[1].toText()}; });
        table(QStringLiteral("Vendas por equipamento"),
              {QStringLiteral("Id"), QStringLiteral("Equipamento"), QStringLiteral("Vendidas"), QStringLiteral("Total")},
              rowsOf(porEquipamento), QStringLiteral("Nenhuma venda recebida ainda."));

        // The LEFT JOIN keeps registers without sales. COUNT(FVE_ID) then gives 0 and COALESCE a
        // total of 0.
        const auto caixas = tallies(
            db,
            QStringLiteral("SELECT EQC_ID, EQP_NOME, EVE_NOME, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO, COUNT(FVE_ID) AS QTDE,"
                           " CAST(COALESCE(SUM(FVE_VALOR), 0) AS VARCHAR(40)) AS TOTAL FROM EQUIPAMENTO_CAIXA"
                           " JOIN EQUIPAMENTO ON EQC_EQP_ID = EQP_ID JOIN EVENTO ON EQC_EVE_ID = EVE_ID"
                           " LEFT JOIN FICHA_VENDA ON FVE_EQC_ID = EQC_ID"
                           " GROUP BY EQC_ID, EQP_NOME, EVE_NOME, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO, FVE_ID / 1000"
                           " ORDER BY EQC_ID"),
            1, [](const auto &r) {
                return QStringList{r[0].toText(), r[1].toText(), r[2].toText(), dateTimeText(r[3]), dateTimeText(r[4])};
            });
        table(QStringLiteral("Caixas"),
              {QStringLiteral("Caixa"), QStringLiteral("Equipamento"), QStringLiteral("Evento"), QStringLiteral("Abertura"),
               QStringLiteral("Fechamento"), QStringLiteral("Vendas"), QStringLiteral("Total")},
              rowsOf(caixas), QStringLiteral("Nenhum caixa recebido ainda."));

        QList<QStringList> reimpressoes;
        for (const auto &r : db.fetch(QStringLiteral("SELECT FRE_ID, FIC_DESCRICAO, EQP_NOME, FRE_DATA_HORA FROM FICHA_REIMPRESSAO"
                                                     " JOIN FICHA ON FRE_FIC_ID = FIC_ID JOIN EQUIPAMENTO ON FRE_EQP_ID = EQP_ID"
                                                     " ORDER BY FRE_ID"))
                                  .rows)
            reimpressoes << QStringList{r[0].toText(), r[1].toText(), r[2].toText(), dateTimeText(r[3])};
        table(QStringLiteral("Reimpressões"),
              {QStringLiteral("Id"), QStringLiteral("Ficha"), QStringLiteral("Equipamento"), QStringLiteral("Data e hora")},
              reimpressoes, QStringLiteral("Nenhuma reimpressão recebida ainda."));
        return 0;
    });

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
    out.flush();
    return html;
}

void WebBackend::Impl::install()
{
    // A key from the options, taken from a file or the environment, wins. Otherwise the terminal's
    // built-in key is used.
    const std::string serviceKey =
        (options.serviceKey.isEmpty() ? TWebConfig().ServiceKey : options.serviceKey).toStdString();

    // Every resource of the service checks the key first.
    server.set_pre_routing_handler([this, serviceKey](const httplib::Request &req, httplib::Response &res) {
        // Paths outside /rest/, meaning the pages and the downloads, need no service key. A body
        // larger than BackOfficeMaxBody is refused with 413 before any handler runs.
        if (req.path.rfind("/rest/", 0) != 0) {
            // The pages take forms and a logo, nothing near what a terminal sends.
            if (req.body.size() <= BackOfficeMaxBody)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 413;
            res.set_content("Envio grande demais para uma página (limite de 1 MB).", TextType);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Every /rest/ route, including status, needs the serviceKey header. A wrong or missing
        // key answers 401 and is recorded for the page.
        if (SameSecret(req.get_header_value("serviceKey"), serviceKey))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_content("Chave de serviço inválida.", TextType);
        remember(req, {}, 401, QStringLiteral("chave de serviço inválida"));
        return httplib::Server::HandlerResponse::Handled;
    });

    // Runs a resource: its outcome, or the refusal / failure as status and text. The
    // engine's own text stays in the service's log: it names the database's insides.
    const auto answer = [this](const httplib::Request &req, httplib::Response &res, auto resource) {
        QString terminal;
        QString outcome;
        try {
            outcome = resource(terminal);
            // httplib leaves the status at -1 until a handler sets one. A resource that sets none,
            // or sends nothing, answers 200.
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
            // Unexpected failures, engine errors included, go to stderr with the method and path.
            // The client gets only a generic 500 text.
            res.status = 500;
            std::cerr << "quil-web: " << req.method << ' ' << req.path << ": " << messageOf(e).toStdString() << std::endl;
            outcome = QStringLiteral("Erro interno do serviço web; o motivo está no registro do serviço.");
        }
        // Only failures get the outcome as a plain-text body. A success keeps the JSON that the
        // resource set.
        if (res.status >= 400)
            res.set_content(outcome.toStdString(), TextType);
        remember(req, terminal, res.status, outcome);
    };

    server.Get("/rest/status", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &) {
            res.set_content("{\"status\":\"online\"}", JsonType);
            return QStringLiteral("online");
        });
    });

    server.Get(R"(/rest/equipamento/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &terminal) {
            const QString key = QString::fromStdString(req.matches[1].str());
            // An unknown key and a withdrawn one both answer 404.
            const auto e = attachments.with([&](SqlConnection &db) { return equipamento(db, key); });
            if (!e)
                throw Refusal{404, QStringLiteral("equipamento desconhecido")};
            terminal = label(*e);
            res.set_content(json::writeRecord(*e), JsonType);
            return QStringLiteral("equipamento enviado");
        });
    });

    server.Get(R"(/rest/eventos/equipamento/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &terminal) {
            const QString key = QString::fromStdString(req.matches[1].str());
            // The events are read only for a valid key, on the same attachment as the key lookup.
            const auto [e, eventos] = attachments.with([&](SqlConnection &db) {
                auto found = equipamento(db, key);
                return std::pair(found, found ? eventosAbertos(db) : std::vector<TEventoDTO>());
            });
            if (!e)
                throw Refusal{404, QStringLiteral("equipamento desconhecido")};
            terminal = label(*e);
            res.set_content(json::writeList(eventos), JsonType);
            return QStringLiteral("%1 evento(s) enviado(s)").arg(eventos.size());
        });
    });

    server.Get(R"(/rest/versao/([^/]+))", [=, this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, [&](QString &) {
            // Only the ticket application has a published version. Any other name answers 404.
            if (req.matches[1].str() != applicationName(TQuilAplicacao::appTicket).toStdString())
                throw Refusal{404, QStringLiteral("aplicação sem versão publicada")};
            TVersaoDTO v;
            v.versao = version;
            // The link always points at the loopback address and the bound port, under the
            // installer name that start() chose.
            v.link = QStringLiteral("http://%1:%2/download/%3").arg(QLatin1String(Loopback)).arg(boundPort).arg(QString::fromStdString(installerName));
            res.set_content(json::writeRecord(v), JsonType);
            return QStringLiteral("versão %1").arg(version);
        });
    });

    // The installer and its signature are public, as on any download server: no key.
    server.Get(std::string("/download/") + installerName, [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(installer.constData(), size_t(installer.size())), "application/octet-stream");
    });
    server.Get(std::string("/download/") + installerName + ".sig", [this](const httplib::Request &, httplib::Response &res) {
        if (!installerSignature) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(installerSignature->constData(), size_t(installerSignature->size())),
                        "application/octet-stream");
    });

    // The sends: read, checked, authorised and stored all of a request or nothing of it;
    // 409 when it holds nothing new.
    const auto send = [=, this](const char *path, auto read, auto equipamentoOf, auto check, auto store) {
        // One POST route per record type, all following the same path: parse, refuse an empty list
        // (400), check, gather the equipment ids, then authorise and store in one transaction.
        // Either all of a list is stored or none of it.
        server.Post(path, [=, this](const httplib::Request &req, httplib::Response &res) {
            answer(req, res, [&](QString &terminal) {
                const auto records = read(req.body);
                if (records.empty())
                    throw Refusal{400, QStringLiteral("A lista enviada está vazia.")};
                check(records);
                std::set<qint64> equipamentos;
                for (const auto &r : records)
                    equipamentos.insert(equipamentoOf(r));
                const int stored = inTransaction(equipamentos, [&](SqlConnection &db) {
                    authorise(db, req, terminal, equipamentos);
                    return store(db, records);
                });
                // The hook is consulted only when something new was stored. When it answers true,
                // GatedHttpServer::dropReply is called after the transaction has committed.
                if (stored > 0 && options.dropReplyAfterStore && options.dropReplyAfterStore())
                    GatedHttpServer::dropReply();
                // 409 means the whole list was already held. "2 de 5 novo(s)" means three records
                // were duplicates.
                res.status = stored > 0 ? 200 : 409;
                return stored > 0 ? QStringLiteral("%1 de %2 novo(s)").arg(stored).arg(records.size())
                                  : QStringLiteral("nada novo em %1").arg(records.size());
            });
        });
    };
    const auto nothingToCheck = [](const auto &) {};
    send(
        "/rest/equipamento/caixas/add", [](const std::string &b) { return json::readList<TEquipamentoCaixaDTO>(b); },
        [](const TEquipamentoCaixaDTO &c) { return qint64(c.equipamentoId); }, nothingToCheck,
        [](SqlConnection &db, const auto &r) { return storeCaixas(db, r); });
    send(
        "/rest/equipamento/caixas/itens/add", [](const std::string &b) { return json::readList<TEquipamentoCaixaItemDTO>(b); },
        [](const TEquipamentoCaixaItemDTO &i) { return qint64(i.equipamentoId); },
        [](const std::vector<TEquipamentoCaixaItemDTO> &i) { checkCaixaItens(i); },
        [](SqlConnection &db, const auto &r) { return storeCaixaItens(db, r); });
    send(
        "/rest/ficha-venda/add", [](const std::string &b) { return json::readList<TFichaVendaDTO>(b); },
        [](const TFichaVendaDTO &v) { return qint64(v.equipamentoId); },
        [this](const std::vector<TFichaVendaDTO> &v) { checkVendas(v); },
        [this](SqlConnection &db, const auto &r) { return storeVendas(db, r); });
    send(
        "/rest/ficha-reimpressao", [](const std::string &b) { return json::readList<TFichaReimpressaoDTO>(b); },
        [](const TFichaReimpressaoDTO &r) { return qint64(r.equipamentoId); }, nothingToCheck,
        [](SqlConnection &db, const auto &r) { return storeReimpressoes(db, r); });

    // The organiser's pages.
    BackOfficeHooks hooks;
    // Each back-office database job gets a slot from the same pool as the terminals' requests.
    hooks.withDatabase = [this](const std::function<void(SqlConnection &)> &work) {
        attachments.with([&](SqlConnection &db) {
            work(db);
            return 0;
        });
    };
    hooks.allTimeTables = [this] { return allTimeTables(); };
    // A copy of the map is returned under the lock, so the back office reads it without holding
    // pageMutex.
    hooks.lastContacts = [this] {
        std::lock_guard lock(pageMutex);
        return lastContacts;
    };
    hooks.maxPrice = options.maxSaleValue;
    backOffice = std::make_unique<BackOffice>(std::move(hooks));
    backOffice->install(server);
}

WebBackend::WebBackend(WebBackendOptions options) : d(std::make_unique<Impl>(std::move(options)))
{
}

// Stopping in the destructor ends serving before Impl and its attachments are destroyed.
WebBackend::~WebBackend()
{
    stop();
}

void WebBackend::start()
{
    // A server database is used as given. A file must exist and is turned into an absolute path,
    // which is written back into the options.
    const bool onServer = IsFirebirdServerDatabase(d->options.database);
    TServerConfig config;
    if (!d->options.databaseUser.isEmpty())
        config.User = d->options.databaseUser;
    if (!d->options.databasePassword.isEmpty())
        config.Password = d->options.databasePassword;
    if (onServer) {
        config.Database = d->options.database;
    } else {
        const QFileInfo file(d->options.database);
        if (!file.isFile())
            throw Exception(QStringLiteral("O banco %1 não existe: crie-o com quil-ticket-admin init-server %1 --demo.")
                                .arg(d->options.database));
        config.Database = file.absoluteFilePath();
        d->options.database = config.Database;
    }
    // The terminal's upgrade of the server schema runs at the first attachment of its
    // connection; the requests then use attachments of their own.
    CloseServerConnection();
    TServerConfig::SetInstance(config);
    try {
        ServerConnection().connect();
    } catch (...) {
        CloseServerConnection();
        TServerConfig::SetInstance(std::nullopt);
        throw;
    }
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
    d->attachments.configure(config.Database, config.User, config.Password, d->options.attachments);

    // The version published is this program's file version unless an installer is given with its
    // own version.
    d->version = FileVersionString(QCoreApplication::applicationFilePath());
    // The demo's signing key never lies in a terminal folder, where the demo's database is.
    const QString keyFile = !d->options.updatePrivateKey.isEmpty() ? d->options.updatePrivateKey
        : onServer ? QString()
                   : QStringLiteral(QUIL_DEMO_KEYS_DIR "/update_private_key.pem");
    // With a published installer, its .sig must be readable too, or start() throws. Without one,
    // the built-in script is signed when the key file can be opened, and is left unsigned
    // otherwise.
    if (!d->options.updateInstaller.isEmpty()) {
        const auto readAll = [](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Não foi possível ler %1: %2").arg(path, file.errorString()));
            return file.readAll();
        };
        static const QRegularExpression fourNumbers(QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
        if (!fourNumbers.match(d->options.updateVersion).hasMatch())
            throw Exception(QStringLiteral("A versão do instalador publicado (--update-version) deve ter quatro números, "
                                           "como 1.0.2.0, não \"%1\".").arg(d->options.updateVersion));
        d->installer = readAll(d->options.updateInstaller);
        d->installerSignature = readAll(d->options.updateInstaller + QStringLiteral(".sig"));
        // A .deb package is an ar archive whose first member is debian-binary. Any other file is
        // published under the .exe name.
        d->installerName = d->installer.startsWith("!<arch>\ndebian-binary") ? "QuilTicketSetup.deb" : "QuilTicketSetup.exe";
        d->version = d->options.updateVersion;
    } else if (QFile keyPem(keyFile); !keyFile.isEmpty() && keyPem.open(QIODevice::ReadOnly)) {
        d->installerSignature = SignUpdate(d->installer, keyPem.readAll());
    }

    // The routes are installed before binding, with installerName and installerSignature already
    // settled.
    d->install();
    // A port of 0 lets the system choose a free one, and the chosen port is returned. A failed
    // bind of a given port becomes -1, and either failure throws.
    const int port = d->options.port == 0 ? d->server.bind_to_any_port(Loopback)
                                          : (d->server.bind_to_port(Loopback, d->options.port) ? d->options.port : -1);
    if (port <= 0) {
        throw Exception(QStringLiteral("Não foi possível escutar em %1:%2 (a porta está em uso?).")
                            .arg(QLatin1String(Loopback))
                            .arg(d->options.port));
    }
    d->boundPort = quint16(port);
}

QString WebBackend::address() const
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(Loopback)).arg(d->boundPort);
}

quint16 WebBackend::port() const
{
    return d->boundPort;
}

void WebBackend::run()
{
    // Without a successful start() there is nothing to serve, and run() returns at once.
    if (d->boundPort != 0)
        d->server.serve();
}

void WebBackend::stop()
{
    d->server.stopServing();
}

namespace {

// Set only while RunWebBackend's backend is serving, so a signal arriving before or after does
// nothing.
WebBackend *runningBackend = nullptr;

void stopOnSignal(int)
{
    if (runningBackend)
        runningBackend->stop();
}

// This is also printed for an unknown option, a missing value, a missing NAME after add-user, or a
// missing --database.
const char WebBackendUsage[] =
    "Uso: quil-web --database BANCO [--port N] [opções]\n"
    "\n"
    "Serviço web dos terminais Quil Ticket de um local, em 127.0.0.1 (publique-o na rede por\n"
    "um proxy reverso com TLS): responde aos recursos que o terminal usa a partir do banco do\n"
    "servidor BANCO e guarda o que os terminais enviam. As páginas de http://127.0.0.1:PORTA/ são o\n"
    "escritório do organizador (eventos, fichas, terminais, painel do dia, exportações), para quem\n"
    "entra com uma conta criada por add-user.\n"
    "\n"
    "  --database BANCO             um arquivo (motor embutido, para demonstração) ou o banco de um\n"
    "                               servidor Firebird: host:caminho ou host/porta:caminho\n"
    "  --database-user USUARIO      usuário do banco (padrão SYSDBA)\n"
    "  --database-password-file ARQ arquivo com a senha do banco (ou a variável QUIL_WEB_DATABASE_PASSWORD;\n"
    "                               padrão: a senha embutida do terminal)\n"
    "  --service-key-file ARQ       arquivo com a chave de serviço dos terminais (ou a variável\n"
    "                               QUIL_WEB_SERVICE_KEY; padrão: a chave embutida do terminal)\n"
    "  --port N                     porta (padrão 8585; 0 escolhe uma livre)\n"
    "  --attachments N              conexões mantidas com um servidor Firebird (padrão 4)\n"
    "  --update-installer ARQ       publica ARQ (um pacote .deb do terminal, assinado em ARQ.sig com\n"
    "                               quil-ticket-admin sign) como a versão mais nova do terminal\n"
    "  --update-version VERSAO      a versão desse instalador, quatro números (1.0.2.0)\n"
    "  --update-key ARQUIVO         chave privada que assina o instalador publicado (padrão, num arquivo\n"
    "                               de banco: " QUIL_DEMO_KEYS_DIR "/update_private_key.pem)\n"
    "  --allow-sends-without-equipment-key\n"
    "                               aceita envios de terminais antigos, sem o cabeçalho X-Quil-Equipamento\n"
    "\n"
    "A primeira linha escrita é o endereço em que ele escuta. Termina com Ctrl+C ou SIGTERM.\n"
    "\n"
    "Uso: quil-web --database BANCO [--database-user USUARIO] [--database-password-file ARQ] add-user NOME\n"
    "\n"
    "Cria a conta NOME de organizador das páginas do serviço (ou troca a senha dela e a desbloqueia).\n"
    "A senha é pedida duas vezes no terminal, sem aparecer; sem terminal, é lida da primeira linha\n"
    "da entrada padrão. Nunca na linha de comando.\n";

// A line typed on the terminal without echo; std::nullopt at the end of the input.
std::optional<std::string> readHidden(QTextStream &err, const char *prompt)
{
    err << prompt;
    err.flush();
    termios saved{};
    // tcgetattr fails when stdin is not a terminal. Echo is then left alone and the line is read
    // as it comes.
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        // TCSAFLUSH discards input typed before echo was switched off. The same mode is used when
        // restoring the saved settings.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << "\n";
        err.flush();
    }
    if (!read)
        return std::nullopt;
    // A trailing carriage return, as in a line written on Windows, is not kept as part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// `add-user NAME`: the password from the terminal (twice) or the first line of the input.
int addUser(const WebBackendOptions &options, const QString &name, QTextStream &out, QTextStream &err)
{
    std::optional<std::string> password;
    if (isatty(STDIN_FILENO)) {
        password = readHidden(err, "Senha: ");
        // The second prompt is shown only when the first read a line. An end of input on the
        // second prompt counts as a mismatch.
        const auto again = password ? readHidden(err, "Repita a senha: ") : std::nullopt;
        if (password && again != password) {
            err << "As duas senhas não conferem; nada foi alterado.\n";
            return 1;
        }
    } else {
        // Without a terminal, the first line of the input is the password and is read once.
        password = readHidden(err, "");
    }
    if (!password) {
        err << "Falta a senha; nada foi alterado.\n";
        return 2;
    }
    TServerConfig config;
    if (!options.databaseUser.isEmpty())
        config.User = options.databaseUser;
    if (!options.databasePassword.isEmpty())
        config.Password = options.databasePassword;
    // A file database must already exist. add-user creates no database, while a server database is
    // left to the engine to reject.
    if (!IsFirebirdServerDatabase(options.database) && !QFileInfo(options.database).isFile()) {
        err << "O banco " << options.database << " não existe: crie-o com quil-ticket-admin init-server " << options.database << ".\n";
        return 1;
    }
    SqlConnection db(std::make_unique<FirebirdBackend>(options.database, config.User, config.Password));
    try {
        // The answer tells a new account from an existing one whose password was changed and whose
        // account was unlocked.
        const bool created = SetBackOfficeUser(db, name, QString::fromStdString(*password));
        db.disconnect();
        out << (created ? "Conta criada: " : "Senha trocada (e a conta desbloqueada): ") << name << "\n";
        return 0;
    } catch (const std::exception &e) {
        db.disconnect();
        err << messageOf(e) << "\n";
        return 1;
    }
}

// The first line of a secret's file, without the line end.
std::optional<QString> secretFromFile(const QString &path, QTextStream &err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Não foi possível ler " << path << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    // Only the first line is used, with a bounded length and surrounding whitespace trimmed. An
    // empty result is refused, so an empty file never becomes a password or key.
    const QString value = QString::fromUtf8(file.readLine(4096)).trimmed();
    if (value.isEmpty()) {
        err << "O arquivo " << path << " está vazio.\n";
        return std::nullopt;
    }
    return value;
}

} // namespace

int RunWebBackend(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    WebBackendOptions options;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment gives the first values. A --service-key-file or --database-password-file
    // given later overrides them.
    options.serviceKey = environment.value(QStringLiteral("QUIL_WEB_SERVICE_KEY"));
    options.databasePassword = environment.value(QStringLiteral("QUIL_WEB_DATABASE_PASSWORD"));
    const QStringList valued{QStringLiteral("--database"), QStringLiteral("--database-user"),
                             QStringLiteral("--database-password-file"), QStringLiteral("--service-key-file"),
                             QStringLiteral("--port"), QStringLiteral("--attachments"), QStringLiteral("--update-key"),
                             QStringLiteral("--update-installer"), QStringLiteral("--update-version")};
    std::optional<QString> newUser;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"-h" || arg == u"--help") {
            out << WebBackendUsage;
            return 0;
        }
        if (arg == u"add-user") {
            if (i + 1 >= arguments.size()) {
                err << "Falta o NOME depois de add-user.\n\n" << WebBackendUsage;
                return 2;
            }
            newUser = arguments.at(++i);
            continue;
        }
        if (arg == u"--allow-sends-without-equipment-key") {
            options.allowSendsWithoutEquipmentKey = true;
            continue;
        }
        const QString name = arg.section(u'=', 0, 0);
        // Secrets are accepted only from files or the environment. These spellings exit 2 with
        // that advice.
        if (name == u"--service-key" || name == u"--database-password") {
            err << "A opção " << name << " não existe: a linha de comando fica à vista de todos (ps). Use " << name
                << "-file ARQUIVO ou a variável de ambiente.\n";
            return 2;
        }
        if (!valued.contains(name)) {
            err << "Opção desconhecida: " << arg << "\n\n" << WebBackendUsage;
            return 2;
        }
        QString value;
        if (arg.contains(u'='))
            value = arg.section(u'=', 1);
        else if (i + 1 < arguments.size())
            value = arguments.at(++i);
        else {
            err << "Falta o valor da opção " << name << "\n\n" << WebBackendUsage;
            return 2;
        }
        if (name == u"--database") {
            options.database = value;
        } else if (name == u"--update-installer") {
            options.updateInstaller = value;
        } else if (name == u"--update-version") {
            options.updateVersion = value;
        } else if (name == u"--database-user") {
            options.databaseUser = value;
        } else if (name == u"--database-password-file") {
            const auto secret = secretFromFile(value, err);
            if (!secret)
                return 2;
            options.databasePassword = *secret;
        } else if (name == u"--update-key") {
            options.updatePrivateKey = value;
        } else if (name == u"--service-key-file") {
            const auto secret = secretFromFile(value, err);
            if (!secret)
                return 2;
            options.serviceKey = *secret;
        } else {
            // Only --port and --attachments reach this branch. A port must be 0 to 65535, and the
            // attachments 1 to 64.
            bool ok = false;
            const uint number = value.toUInt(&ok);
            if (name == u"--port") {
                if (!ok || number > 65535) {
                    err << "Porta inválida: " << value << "\n";
                    return 2;
                }
                options.port = quint16(number);
            } else {
                if (!ok || number < 1 || number > 64) {
                    err << "Número de conexões inválido (1 a 64): " << value << "\n";
                    return 2;
                }
                options.attachments = int(number);
            }
        }
    }
    // A service key spanning lines can come only from the environment, since secretFromFile keeps
    // just the first line.
    if (options.serviceKey.contains(u'\r') || options.serviceKey.contains(u'\n')) {
        err << "Chave de serviço inválida.\n";
        return 2;
    }
    if (options.database.isEmpty()) {
        err << "Falta a opção --database.\n\n" << WebBackendUsage;
        return 2;
    }
    // add-user works on the database directly and never starts the service.
    if (newUser)
        return addUser(options, *newUser, out, err);
    WebBackend backend(options);
    try {
        backend.start();
    } catch (const std::exception &e) {
        err << messageOf(e) << "\n";
        return 1;
    }
    // The address is written and flushed before serving begins, so a caller reading the first line
    // learns the port, even one the system chose.
    out << backend.address() << "\n";
    out.flush();
    runningBackend = &backend;
    // The handlers are set only after start() succeeded. SIGINT and SIGTERM stop serving, run()
    // returns, and the function exits with 0.
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    backend.run();
    runningBackend = nullptr;
    return 0;
}

} // namespace quil
