// Kills a terminal process with SIGKILL while it sells, opens, draws from and closes its
// cash register and sends its sales to the web service, then checks after every kill that
// the store kept every sale the process had reported, holds no sale with only part of its
// units, that its cash registers add up, that every sale marked as sent is on the service
// and that the file is sound. At the end one more synchronisation must leave every sale on
// the service, once.
//
//   quil-crashtest [COUNT] [--seed N] [--keep DIR]
//
// The child (the same program, "child DIR FD SEED") writes one line to FD before each
// operation ("B" and what it is about to do) and one after the operation returned, so the
// parent always knows which operation a kill interrupted.

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "reliability/cipher_pages.h"
#include "shell/properties_file.h"
#include "support/fake_web_service.h"
#include "ticket/reports/relatorio_ctr.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/web_transfer.h"
#include "tools/ticket_admin.h"
#include "web/config.h"
#include "web/dto.h"
#include "web/json_mapping.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>

using namespace quil;
using Clock = std::chrono::steady_clock;

namespace {

// The one event the child selects and loads fichas for before it starts selling.
constexpr qint64 EventoId = 1;

// ---------------------------------------------------------------------------------------
// The child: a terminal selling on its own until it is killed.

void say(int fd, const QByteArray &text)
{
    // write on a pipe may return fewer bytes than asked, so the loop continues until the whole
    // line is out; on error or zero the child leaves with _exit(3), which killAndReap reports as a
    // process that ended on its own.
    const QByteArray line = text + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            _exit(3);
        done += n;
    }
}

// Sets the app dir to the parent's folder, loads the event's fichas once and says READY; the loop
// only ends with the kill, with _exit in say, or with an exception that main turns into exit
// status 4.
int runChild(const QString &dir, int fd, unsigned seed)
{
    AppPaths::setDir(dir);
    std::mt19937 rng(seed);
    TicketEventoSelect(EventoId);
    TTicketVendaCTR venda;
    venda.LoadEventoFichas(EventoId);
    // Both print and preview discard the report, so closing a register needs no printer.
    RelatorioPrintOutput nowhere;
    nowhere.print = [](const QString &, const report::Document &) {};
    nowhere.preview = [](const report::Document &) {};
    say(fd, "READY");

    for (;;) {
        // Zero means no open register, so the child always opens one before any withdrawal, close
        // or sale, and these then carry a non-zero caixa.
        const qint64 caixa = TicketEquipamento::CurrentGetCashId();
        // With a register open, dice 0–5 withdraws (6%), 6–9 closes (4%), 10–12 synchronises (3%)
        // and 13–99 sells (87%).
        const int dice = int(rng() % 100);
        if (caixa == 0) {
            // As the sale screen opens: the register and its float together.
            const Currency valor = Currency::fromCents(5000 + qint64(rng() % 5000));
            // The register id is not known until the open commits, so the announcement carries
            // only the float and the done line adds the new id.
            say(fd, "B O " + QByteArray::number(valor.raw()));
            {
                // Opening and its float share one transaction, so a kill leaves both or neither;
                // verify relies on this when it adopts an interrupted opening.
                Transaction tx(TicketEquipamento::Instance().Persistence().Connection());
                TicketEquipamento::CurrentOpenCash();
                TicketEquipamento::CurrentCashAbertura(valor);
                tx.commit();
            }
            say(fd, "O " + QByteArray::number(TicketEquipamento::CurrentGetCashId()) + ' ' + QByteArray::number(valor.raw()));
        } else if (dice < 6) {
            const Currency valor = Currency::fromCents(100 + qint64(rng() % 2000));
            say(fd, "B R " + QByteArray::number(caixa) + ' ' + QByteArray::number(valor.raw()));
            TicketEquipamento::CurrentFilterOpenCash();
            TicketEquipamento::CurrentCashRetirada(valor);
            say(fd, "R " + QByteArray::number(caixa) + ' ' + QByteArray::number(valor.raw()));
        } else if (dice < 10) {
            say(fd, "B C " + QByteArray::number(caixa));
            TTicketRelatorioCTR relatorio;
            relatorio.setPrintOutput(nowhere);
            try {
                relatorio.CloseAndPrintCash();
            } catch (const ETicketRelatorioCTRException &) {
                // A register without sales closes with no report to print, as on the screen.
            }
            say(fd, "C " + QByteArray::number(caixa));
        } else if (dice < 13) {
            // What the synchronisation sends: closed registers, then sales and reprints.
            say(fd, "B Y");
            TWebTransfer transfer;
            transfer.UploadCaixas();
            transfer.UploadFichas();
            say(fd, "Y");
        } else {
            // A sale of one to twelve units over one or more fichas.
            venda.InicializarFichas();
            TFichaTmp &fichas = venda.FichaTmp();
            const int units = 1 + int(rng() % 12);
            Currency valor;
            for (int u = 0; u < units; ++u) {
                // Each unit picks a random ficha row, possibly the same row again, and valor adds
                // that row's FIC_VALOR once per unit.
                const int row = int(rng() % unsigned(fichas.rowCount()));
                fichas.setCurrentRow(row);
                venda.AdicionarQtde();
                valor += fichas.row(row).FIC_VALOR;
            }
            fichas.setQtdeFilter(true);
            // Announced after the units are chosen and just before Finalizar, so the parent's
            // in-flight record holds the units, value and register that verify matches against
            // leftover rows.
            say(fd, "B S " + QByteArray::number(units) + ' ' + QByteArray::number(valor.raw()) + ' '
                        + QByteArray::number(caixa));
            venda.Finalizar();
            // The first id is derived as the last id minus units plus one: MAX 120 with 3 units
            // reports 118, and verify then looks for rows 118 to 120 on this register.
            const qint64 last = TicketConnection().asInteger(QStringLiteral("SELECT MAX(FVE_ID) FROM FICHA_VENDA"));
            say(fd, "S " + QByteArray::number(last - units + 1) + ' ' + QByteArray::number(units) + ' '
                        + QByteArray::number(valor.raw()) + ' ' + QByteArray::number(caixa));
        }
    }
}

// ---------------------------------------------------------------------------------------
// The parent: what the child reported, and the store checked against it after each kill.

// The web service the child synchronises with: it holds each sale once, by its EAN, and
// answers 409 to a batch with sales it holds already, as the real one does; a sale sent again
// after a kill is counted.
class SyncService {
public:
    SyncService()
    {
        // Each EAN of a batch goes into the set; any EAN already there is counted in m_resent and
        // turns the whole answer into 409, while the batch's new EANs are still recorded.
        m_web.answer(QStringLiteral("POST"), QStringLiteral("/rest/ficha-venda/add"), [this](const test::FakeRequest &r) {
            const auto vendas = json::readList<TFichaVendaDTO>(std::string_view(r.body.constData(), size_t(r.body.size())));
            // The same mutex guards sales() and resent(), which copy the state under it.
            std::lock_guard lock(m_mutex);
            bool heldAlready = false;
            for (const TFichaVendaDTO &venda : vendas) {
                if (!m_sales.insert(venda.ean).second) {
                    ++m_resent;
                    heldAlready = true;
                }
            }
            return test::FakeReply::json(heldAlready ? 409 : 200);
        });
        // Register uploads and reprints are always answered 200 and not recorded.
        m_web.on(QStringLiteral("POST"), QStringLiteral("/rest/equipamento/caixas/add"), test::FakeReply::json(200));
        m_web.on(QStringLiteral("POST"), QStringLiteral("/rest/ficha-reimpressao"), test::FakeReply::json(200));
    }
    quint16 port() const { return m_web.port(); }
    std::set<QString> sales() const
    {
        std::lock_guard lock(m_mutex);
        return m_sales;
    }
    int resent() const
    {
        std::lock_guard lock(m_mutex);
        return m_resent;
    }

private:
    mutable std::mutex m_mutex;
    std::set<QString> m_sales;
    int m_resent = 0;
    test::FakeWebService m_web; // last: stops serving before the state above goes
};

// One register's totals in cents, from the child's reports or from the store; == compares every
// field, and verify fills the store's side positionally in this field order.
struct CaixaBook {
    int aberturas = 0;
    qint64 abertura = 0;
    int retiradas = 0;
    qint64 retirado = 0;
    qint64 unidades = 0;
    qint64 vendido = 0;
    bool fechado = false;
    bool operator==(const CaixaBook &) const = default;
};

QString describe(const CaixaBook &c)
{
    return QStringLiteral("aberturas %1 (%2), retiradas %3 (%4), unidades %5 (%6), %7")
        .arg(c.aberturas)
        .arg(c.abertura)
        .arg(c.retiradas)
        .arg(c.retirado)
        .arg(c.unidades)
        .arg(c.vendido)
        .arg(c.fechado ? QStringLiteral("fechado") : QStringLiteral("aberto"));
}

// A sale the child reported: its first FVE_ID, the number of consecutive rows after it, the total
// in cents and the register.
struct Sale {
    qint64 first = 0;
    int units = 0;
    qint64 valor = 0;
    qint64 caixa = 0;
};

// The operation the child had announced and not yet reported done.
struct InFlight {
    char kind = 0; // S, O, R, C
    int units = 0;
    qint64 valor = 0;
    qint64 caixa = 0;
};

// Where a kill is aimed: AnyTime picks a random instant after the spawn, the others wait for the
// announcement of one kind; MomentCount sizes the arrays indexed by Moment.
enum Moment { AnyTime, Venda, Abertura, Retirada, Fechamento, Sincronizacao, MomentCount };
const char *const MomentNames[] = {"a qualquer momento", "em vendas",      "em aberturas",
                                   "em retiradas",       "em fechamentos", "em sincronizações"};

class CrashTest {
public:
    CrashTest(QString dir, QString self, unsigned seed, const SyncService &service)
        : m_dir(std::move(dir)), m_self(std::move(self)), m_rng(seed), m_service(service)
    {
        // Starting guesses, in microseconds, of each kind's longest duration; handle raises them
        // to the longest time observed, and run pauses up to 1.5 times this value before killing.
        m_durationUs['S'] = m_durationUs['R'] = 5000;
        m_durationUs['O'] = m_durationUs['C'] = m_durationUs['Y'] = 20000;
    }

    bool run(int count);
    // One more synchronisation, as the terminal's next one: it must complete and leave every
    // sale of the store on the service, and nothing else.
    bool finalSync();

private:
    void spawn();
    void killAndReap();
    void readLines(int timeoutMs);
    void handle(const QByteArray &line);
    bool waitFor(char kind);
    void verify();
    void fail(const QString &what);

    QString m_dir, m_self;
    std::mt19937 m_rng;
    const SyncService &m_service;
    pid_t m_pid = -1;
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_eof = false;
    bool m_ready = false;
    // Time of the last fork and of the last "B" line, used for the startup estimate and the
    // per-kind durations.
    Clock::time_point m_spawned, m_announced;
    std::map<char, qint64> m_durationUs;
    // Running estimate of the time from fork to READY, updated on each READY and used to bound
    // AnyTime kills.
    qint64 m_startupUs = 300000;

    // The registers as the child reported them, kept across kills and compared with the store
    // after each one.
    std::map<qint64, CaixaBook> m_caixas;
    std::vector<Sale> m_unchecked; // acknowledged since the last check
    std::optional<InFlight> m_inFlight;
    // Highest FVE_ID already checked; each verify reads only newer rows, so each sale is judged
    // once.
    qint64 m_checkedMaxFve = 0;

public:
    int kills = 0, acknowledged = 0, committedUnreported = 0, lost = 0, partial = 0, integrityFailures = 0;
    int syncs = 0, salesOnService = 0, salesInStore = 0;
    int byMoment[MomentCount] = {};
};

void CrashTest::fail(const QString &what)
{
    ++integrityFailures;
    QTextStream(stdout) << "kill " << kills << ": " << what << Qt::endl;
}

// The write end is duplicated onto fd 3 in the child; dup2 clears close-on-exec on that copy only,
// so fd 3 survives execl while both pipe2 ends close. Each child gets a fresh seed drawn from the
// parent's generator.
void CrashTest::spawn()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const QByteArray self = m_self.toLocal8Bit(), dir = m_dir.toLocal8Bit(),
                     seed = QByteArray::number(uint(m_rng())), err = (m_dir + QStringLiteral("/child.err")).toLocal8Bit();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 3);
        // stderr goes to child.err, truncated on each spawn, so killAndReap can quote the last
        // child's own message.
        const int errFd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errFd >= 0)
            ::dup2(errFd, 2);
        ::execl(self.constData(), self.constData(), "child", dir.constData(), "3", seed.constData(), nullptr);
        // Reached only if execl fails; status 127 then shows up as a process that ended on its
        // own.
        _exit(127);
    }
    ::close(fds[1]);
    m_fd = fds[0];
    m_buffer.clear();
    m_eof = false;
    m_ready = false;
    m_spawned = Clock::now();
}

// One poll and at most one read per call; complete lines are handled in order, and a trailing part
// stays in m_buffer until its newline arrives.
void CrashTest::readLines(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (m_eof || ::poll(&p, 1, timeoutMs) <= 0)
        return;
    char chunk[4096];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    // Zero or an error means every write end is closed, which after the kill marks the stream
    // finished.
    if (n <= 0) {
        m_eof = true;
        return;
    }
    m_buffer.append(chunk, n);
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        handle(m_buffer.left(nl));
        m_buffer.remove(0, nl + 1);
    }
}

void CrashTest::handle(const QByteArray &line)
{
    const QList<QByteArray> w = line.split(' ');
    const auto num = [&](int i) { return w.value(i).toLongLong(); };
    const char kind = w.value(0).isEmpty() ? 0 : w[0][0];
    if (line == "READY") {
        m_ready = true;
        // Weighted average of three parts old to one part new: 300000 µs and a start of 500000 µs
        // give 350000.
        m_startupUs = (m_startupUs * 3
                       + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_spawned).count())
            / 4;
        return;
    }
    if (kind == 'B') {
        // Announcements are "B S units valor caixa", "B O valor", "B R caixa valor", "B C caixa"
        // and "B Y"; the R line carries the register before the value, hence num(3) then num(2).
        InFlight f{w.value(1).isEmpty() ? char(0) : w[1][0]};
        if (f.kind == 'S')
            f = {'S', int(num(2)), num(3), num(4)};
        else if (f.kind == 'O')
            f.valor = num(2);
        else if (f.kind == 'R')
            f = {'R', 0, num(3), num(2)};
        else if (f.kind == 'C')
            f.caixa = num(2);
        m_inFlight = f;
        m_announced = Clock::now();
        return;
    }
    // The operation returned: the child's word that it is done.
    const qint64 took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_announced).count();
    m_durationUs[kind] = std::max(m_durationUs[kind], took);
    m_inFlight.reset();
    switch (kind) {
    case 'S':
        m_unchecked.push_back({num(1), int(num(2)), num(3), num(4)});
        ++acknowledged;
        break;
    case 'O': {
        CaixaBook &c = m_caixas[num(1)];
        ++c.aberturas;
        c.abertura += num(2);
        break;
    }
    case 'R': {
        CaixaBook &c = m_caixas[num(1)];
        ++c.retiradas;
        c.retirado += num(2);
        break;
    }
    case 'C':
        m_caixas[num(1)].fechado = true;
        break;
    case 'Y':
        ++syncs;
        break;
    // READY and "B" lines return earlier, so any other first word lands here.
    default:
        fail(QStringLiteral("linha inesperada do processo: ") + QString::fromLatin1(line));
    }
}

// Reads in 50 ms slices for up to 20 s; returns true only when the operation in flight at that
// moment is of the wanted kind, and false on end of stream or timeout.
bool CrashTest::waitFor(char kind)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!m_eof && Clock::now() < deadline) {
        readLines(50);
        if (m_inFlight && m_inFlight->kind == kind)
            return true;
    }
    return false;
}

void CrashTest::killAndReap()
{
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // After the reap, every line the child wrote before dying is still in the pipe and is handled
    // here, so done reports count and only the last announcement stays in flight.
    while (!m_eof)
        readLines(1000);
    ::close(m_fd);
    // Any status other than death by SIGKILL means the child ended on its own, such as 3 from say,
    // 4 from an exception or 127 from exec.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        QFile err(m_dir + QStringLiteral("/child.err"));
        err.open(QIODevice::ReadOnly);
        fail(QStringLiteral("o processo terminou sozinho (estado %1): %2")
                 .arg(status)
                 .arg(QString::fromLocal8Bit(err.readAll()).trimmed()));
    }
}

bool CrashTest::run(int count)
{
    // Values 0–4 give AnyTime (5 in 11), 5–6 a sale, 7 an opening, 8 a withdrawal, 9 a close and
    // 10 a synchronisation.
    std::uniform_int_distribution<int> pick(0, 10);
    for (kills = 0; kills < count;) {
        spawn();
        const int roll = pick(m_rng);
        const Moment moment = roll < 5 ? AnyTime
            : roll < 7                   ? Venda
            : roll == 7                  ? Abertura
            : roll == 8                  ? Retirada
            : roll == 9                  ? Fechamento
                                         : Sincronizacao;
        // Announcement letter for each Moment; the AnyTime entry is unused.
        const char kinds[] = {0, 'S', 'O', 'R', 'C', 'Y'};
        bool aimed = true;
        if (moment == AnyTime) {
            // From the start of the process to a little after it began selling.
            const auto at = m_spawned
                + std::chrono::microseconds(std::uniform_int_distribution<qint64>(0, m_startupUs + 60000)(m_rng));
            // Lines keep being read while waiting, so READY and early reports are handled before
            // the kill.
            while (!m_eof && Clock::now() < at)
                readLines(int(std::max<qint64>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count())));
        } else {
            aimed = waitFor(kinds[moment]);
            // The pause after the announcement is drawn up to 1.5 times the longest duration seen:
            // a sale maximum of 8000 µs gives a pause of 0 to 12000 µs, landing the kill during or
            // just after the operation.
            const qint64 window = m_durationUs[kinds[moment]] * 3 / 2;
            const timespec pause{0, long(std::uniform_int_distribution<qint64>(0, window)(m_rng)) * 1000};
            ::nanosleep(&pause, nullptr);
        }
        ++kills;
        ++byMoment[moment];
        killAndReap();
        if (!aimed)
            fail(QStringLiteral("o processo não chegou à operação esperada"));
        verify();
        // More than 20 failures end the kills early; the summary still prints.
        if (integrityFailures > 20)
            break;
    }
    return lost == 0 && partial == 0 && integrityFailures == 0;
}

void CrashTest::verify()
{
    // The parent opens the same store after the child died; the connection is closed at the end so
    // the raw page check sees a closed file.
    SqlConnection &db = TicketConnection();
    const QString integrity = db.asText(QStringLiteral("PRAGMA integrity_check"));
    if (integrity != QLatin1String("ok"))
        fail(QStringLiteral("integrity_check: ") + integrity);

    // Sales: the rows written since the last check, against the sales reported since.
    std::map<qint64, std::pair<qint64, qint64>> rows; // FVE_ID -> (register, value)
    {
        // Only rows newer than the last check, mapped by id to register and value so take can
        // remove them one by one.
        RowIterator it = db.asIterator(
            QStringLiteral("SELECT FVE_ID, FVE_EQC_ID, FVE_VALOR FROM FICHA_VENDA WHERE FVE_ID > ? ORDER BY FVE_ID"),
            {m_checkedMaxFve});
        while (it.hasNext())
            rows[it.field(0).asLargeInt()] = {it.field(1).asLargeInt(), it.field(2).asCurrency().raw()};
    }
    if (!rows.empty())
        m_checkedMaxFve = rows.rbegin()->first;
    // Removes from rows each id in the sale's range that belongs to its register, and returns how
    // many were found and their summed value.
    const auto take = [&](const Sale &s) {
        int found = 0;
        qint64 valor = 0;
        for (qint64 id = s.first; id < s.first + s.units; ++id) {
            auto r = rows.find(id);
            if (r != rows.end() && r->second.first == s.caixa) {
                ++found;
                valor += r->second.second;
                rows.erase(r);
            }
        }
        return std::pair{found, valor};
    };
    const auto book = [&](const Sale &s) {
        CaixaBook &c = m_caixas[s.caixa];
        c.unidades += s.units;
        c.vendido += s.valor;
    };
    // Every acknowledged sale must be there whole: no rows counts as lost, some rows or a
    // different total as partial; it is booked to its register either way, since the child
    // reported it.
    for (const Sale &s : m_unchecked) {
        const auto [found, valor] = take(s);
        if (found == 0) {
            ++lost;
            fail(QStringLiteral("venda %1 (%2 unidades) perdida").arg(s.first).arg(s.units));
        } else if (found != s.units || valor != s.valor) {
            ++partial;
            fail(QStringLiteral("venda %1: %2 de %3 unidades").arg(s.first).arg(found).arg(s.units));
        }
        book(s);
    }
    m_unchecked.clear();
    if (!rows.empty()) {
        // Only the interrupted sale may be there unreported, and then whole.
        const Sale s{rows.begin()->first, m_inFlight && m_inFlight->kind == 'S' ? m_inFlight->units : 0,
                     m_inFlight ? m_inFlight->valor : 0, m_inFlight ? m_inFlight->caixa : 0};
        // Leftover rows can only be the interrupted sale, taken from the lowest leftover id; with
        // no sale in flight units is 0, nothing is taken and the rows count as partial.
        const auto [found, valor] = take(s);
        if (found == s.units && valor == s.valor && rows.empty()) {
            ++committedUnreported;
            book(s);
        } else {
            ++partial;
            fail(QStringLiteral("%1 unidades a partir de %2 que nenhuma venda completa explica")
                     .arg(found + qsizetype(rows.size()))
                     .arg(s.first));
        }
    }

    // Cash registers: what the store holds, register by register.
    std::map<qint64, CaixaBook> stored;
    {
        // Per register: whether it is closed, count and sum of type 1 items, count and sum of type
        // -1 items, and count and sum of its sales; SQLite's TOTAL gives 0.0 when there are no
        // rows.
        RowIterator it = db.asIterator(QStringLiteral(
            "SELECT EQC_ID, EQC_DTHR_FECHAMENTO IS NOT NULL,"
            " (SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = EQC_ID AND ECI_TIPO = 1),"
            " (SELECT TOTAL(ECI_VALOR) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = EQC_ID AND ECI_TIPO = 1),"
            " (SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = EQC_ID AND ECI_TIPO = -1),"
            " (SELECT TOTAL(ECI_VALOR) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = EQC_ID AND ECI_TIPO = -1),"
            " (SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EQC_ID = EQC_ID),"
            " (SELECT TOTAL(FVE_VALOR) FROM FICHA_VENDA WHERE FVE_EQC_ID = EQC_ID)"
            " FROM EQUIPAMENTO_CAIXA ORDER BY EQC_ID"));
        while (it.hasNext())
            stored[it.field(0).asLargeInt()] = {int(it.field(2).asInteger()), it.field(3).asCurrency().raw(),
                                                int(it.field(4).asInteger()), it.field(5).asCurrency().raw(),
                                                it.field(6).asLargeInt(), it.field(7).asCurrency().raw(),
                                                it.field(1).asInteger() != 0};
    }
    // The interrupted operation counts when the store shows it done.
    if (m_inFlight && m_inFlight->kind == 'O') {
        // An interrupted opening counts if the store has a register the parent never heard of,
        // with one opening of exactly the announced float.
        for (const auto &[id, c] : stored)
            if (!m_caixas.count(id) && c.aberturas == 1 && c.abertura == m_inFlight->valor) {
                m_caixas[id].aberturas = 1;
                m_caixas[id].abertura = c.abertura;
            }
    } else if (m_inFlight && m_inFlight->kind == 'R') {
        CaixaBook &c = m_caixas[m_inFlight->caixa];
        // An interrupted withdrawal counts only if the store holds exactly one more than reported.
        if (stored[m_inFlight->caixa].retiradas == c.retiradas + 1) {
            ++c.retiradas;
            c.retirado += m_inFlight->valor;
        }
    } else if (m_inFlight && m_inFlight->kind == 'C') {
        m_caixas[m_inFlight->caixa].fechado = stored[m_inFlight->caixa].fechado;
    }
    // Cleared so the next verify does not apply this operation again.
    m_inFlight.reset();
    // stored[id] inserts an empty book for a reported register missing from the store, so it then
    // differs.
    for (const auto &[id, c] : m_caixas)
        if (stored[id] != c)
            fail(QStringLiteral("caixa %1: gravado %2; informado %3").arg(id).arg(describe(stored[id]), describe(c)));
    for (const auto &[id, c] : stored)
        if (!m_caixas.count(id))
            fail(QStringLiteral("caixa %1 gravado sem abertura informada: %2").arg(id).arg(describe(c)));

    // A sale marked as sent is on the service: the mark follows the service's answer.
    {
        const std::set<QString> held = m_service.sales();
        int notHeld = 0;
        // Every sale marked online must be among the EANs the service recorded.
        RowIterator it = db.asIterator(QStringLiteral("SELECT FVE_EAN FROM FICHA_VENDA WHERE FVE_ONLINE = 1"));
        while (it.hasNext())
            notHeld += held.count(it.field(0).asString()) ? 0 : 1;
        if (notHeld > 0)
            fail(QStringLiteral("%1 vendas marcadas como enviadas que o serviço não tem").arg(notHeld));
    }

    qsizetype open = 0;
    for (const auto &[id, c] : stored)
        open += c.fechado ? 0 : 1;
    const QString situacao = db.asText(QStringLiteral("SELECT EQP_CAIXA_SITUACAO FROM EQUIPAMENTO"));
    // At most one register may be open, and the equipment shows CaixaAberto exactly when one is.
    if (open > 1 || (situacao == CaixaAberto) != (open == 1))
        fail(QStringLiteral("equipamento \"%1\" com %2 caixas abertos").arg(situacao).arg(open));

    CloseTicketConnection();
    const std::vector<qint64> bad =
        test::badCipherPages(AppPaths::file(QStringLiteral("QuilTicket.db")), TicketDatabaseKey().toUtf8());
    if (!bad.empty())
        fail(QStringLiteral("%1 páginas com HMAC inválido, a primeira %2").arg(bad.size()).arg(bad.front()));
}

bool CrashTest::finalSync()
{
    // Counts only failures added here, so the result reflects the last synchronisation alone.
    const int failuresBefore = integrityFailures;
    try {
        TWebTransfer transfer;
        transfer.UploadCaixas();
        transfer.UploadFichas();
    } catch (const std::exception &e) {
        fail(QStringLiteral("a sincronização depois das mortes falhou: ") + messageOf(e));
    }
    std::set<QString> stored;
    int offline = 0;
    {
        RowIterator it = TicketConnection().asIterator(QStringLiteral("SELECT FVE_EAN, FVE_ONLINE FROM FICHA_VENDA"));
        while (it.hasNext()) {
            stored.insert(it.field(0).asString());
            offline += it.field(1).asInteger() == 0 ? 1 : 0;
        }
    }
    CloseTicketConnection();
    const std::set<QString> held = m_service.sales();
    salesInStore = int(stored.size());
    salesOnService = int(held.size());
    if (offline > 0)
        fail(QStringLiteral("%1 vendas continuam por enviar").arg(offline));
    // Comparing whole sets also catches an EAN the service holds that the store lacks.
    if (held != stored)
        fail(QStringLiteral("o serviço tem %1 vendas, o terminal %2").arg(held.size()).arg(stored.size()));
    return integrityFailures == failuresBefore;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is the default platform unless the environment already names one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    const QStringList args = app.arguments();

    if (args.value(1) == QLatin1String("child")) {
        try {
            // Child mode takes the folder, fd and seed exactly as spawn passes them.
            return runChild(args.value(2), args.value(3).toInt(), args.value(4).toUInt());
        } catch (const std::exception &e) {
            // Goes to child.err through the redirect in spawn; status 4 then shows in
            // killAndReap's message.
            std::fprintf(stderr, "%s: %s\n", typeid(e).name(), qPrintable(messageOf(e)));
            return 4;
        }
    }

    int count = 1000;
    unsigned seed = std::random_device{}();
    QString keep;
    // "--seed N" and "--keep DIR" take the next argument; any other word is read as the kill
    // count, and a non-number gives 0.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed"))
            seed = args.value(++i).toUInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = args.value(++i);
        else
            count = args[i].toInt();
    }
    QTextStream out(stdout);
    QTemporaryDir temp;
    // With --keep the store stays in that folder afterwards; otherwise it is in a QTemporaryDir
    // that is removed on exit.
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    try {
        DemoTicketFolder(dir, QStringLiteral("QuilPDF"));
        AppPaths::setDir(dir);
        // Declared before the CrashTest that holds a reference to it, so it outlives the test.
        SyncService service;
        {
            // Points the folder's web settings at the fake service on loopback; the child reads
            // them from the same folder.
            PropertiesFile web(AppPaths::file(QLatin1String(TWebConfig::FileName)));
            web.setValue(QStringLiteral("Web.Host"), QStringLiteral("127.0.0.1"));
            web.setValue(QStringLiteral("Web.Port"), QString::number(service.port()));
            web.save();
        }
        CrashTest test(dir, QCoreApplication::applicationFilePath(), seed, service);
        bool ok = test.run(count);
        // finalSync comes first in the expression so it runs even when run already failed.
        ok = test.finalSync() && ok;
        QStringList moments;
        for (int m = 0; m < MomentCount; ++m)
            moments << QStringLiteral("%1 %2").arg(test.byMoment[m]).arg(QString::fromUtf8(MomentNames[m]));
        out << "seed " << seed << "; kills: " << moments.join(QStringLiteral(", ")) << "; sales recorded but not yet "
            << "reported when killed " << test.committedUnreported << Qt::endl;
        out << "synchronisations completed " << test.syncs << "; afterwards the service holds " << test.salesOnService
            << " of the store's " << test.salesInStore << " sales, each once; sales sent again after a kill "
            << service.resent() << " (answered 409)" << Qt::endl;
        out << "kills " << test.kills << ", sales acknowledged " << test.acknowledged << ", lost " << test.lost
            << ", partial " << test.partial << ", integrity " << (test.integrityFailures ? "FAILED" : "ok") << Qt::endl;
        // 0 when every check passed, 1 on any failure; 2 below when setup or a run threw.
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        out << "crashtest: " << messageOf(e) << Qt::endl;
        return 2;
    }
}
