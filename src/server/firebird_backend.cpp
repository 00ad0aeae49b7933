/*
 * Implements the SQL connection over the Firebird object interface. FirebirdBackend attaches to a
 * local file or a remote server, chooses the connection character set and hands out
 * FirebirdStatement objects, which bind parameters into raw message buffers and decode columns out
 * of them. A statement runs in the backend's transaction while begin() has one open; otherwise it
 * runs in a short transaction of its own that commits when the statement finishes and rolls back
 * when it fails. Engine calls share the backend's status wrapper and run under the watchdog, so a
 * stalled server is reported as a stall. Failures leave as EQuilDBEngineException, with a
 * Portuguese sentence for the known cases; open() must succeed before prepare() or begin().
 */
#include "server/firebird_backend.h"

#include "base/log.h"
#include "server/firebird_watchdog.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <firebird/Interface.h>
#include <ibase.h>
#include <iberror.h>
#include <limits>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quil {

using namespace Firebird;

namespace {

// Dialect used both to prepare statements and to create databases.
constexpr unsigned Dialect = SQL_DIALECT_V6;
// Engine ids of the character sets this file tells apart; decodeText and encodeText treat any
// other id as the connection's set.
constexpr unsigned CharsetOctets = 1;
constexpr unsigned CharsetNone = 0;
constexpr unsigned CharsetAscii = 2;
constexpr unsigned CharsetUnicodeFss = 3;
constexpr unsigned CharsetUtf8 = 4;
constexpr unsigned CharsetLatin1 = 21;
constexpr unsigned CharsetWin1252 = 53;
// The largest VARCHAR a message can carry: text parameters of every kind (CHAR included,
// without padding of our own) travel as one, and the engine converts them to the
// parameter's type, refusing a value longer than that.
constexpr unsigned TextParameterLength = 32765;
// Size of the pieces a blob is written and read in; readBlob reads into a stack buffer of this
// size.
constexpr unsigned BlobSegment = 32 * 1024;
// ISC_DATE counts days from 17 November 1858; ISC_TIME ten-thousandths of a second.
constexpr qint64 IscDateEpochJulianDay = 2400001;
// Example: 12:00:00.000 is 43 200 000 ms and becomes 432 000 000 units; on the way back, integer
// division drops the tenth-of-millisecond digit.
constexpr qint64 IscTimeUnitsPerMs = 10;

// A single master interface for the process, fetched on first use; every status, provider and
// utility interface here comes from it.
IMaster *master()
{
    static IMaster *const m = fb_get_master_interface();
    return m;
}

// Windows-1252 where it differs from Latin-1: 0x80 to 0x9F (0 where the code page has no
// character; those bytes are read as Latin-1 controls).
constexpr char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One byte gives one QChar, so the text keeps its length. Bytes below 0x80 and from 0xA0 up keep
// their value (0xE9 becomes U+00E9); a byte from 0x80 to 0x9F takes its table entry, or its own
// value where that entry is 0.
QString fromCp1252(const char *bytes, qsizetype n)
{
    QString text(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(b >= 0x80 && b < 0xA0 && Cp1252High[b - 0x80] ? Cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

// A character the code page lacks becomes '?', as the engine's own transliteration would refuse it.
QByteArray toCp1252(const QString &text)
{
    // Characters outside Latin-1 are looked up in the 32-entry table one by one. A character
    // beyond U+FFFF arrives as two surrogates and gives two '?', so the byte count always equals
    // the QString's length.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            byte = char(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (Cp1252High[k] == c) {
                    byte = char(0x80 + k);
                    break;
                }
            }
        }
        bytes[i] = byte;
    }
    return bytes;
}

// The engine's id of a connection character set the terminal speaks, or 0 when it speaks none.
unsigned charsetId(const QString &name)
{
    // Case and surrounding spaces are ignored, so " win1252 " gives the Windows-1252 id; any other
    // name, NONE included, gives 0.
    const QString upper = name.trimmed().toUpper();
    if (upper == u"UTF8")
        return CharsetUtf8;
    if (upper == u"WIN1252")
        return CharsetWin1252;
    if (upper == u"ISO8859_1")
        return CharsetLatin1;
    return CharsetNone;
}

// Name sent in the attach block; any id other than Windows-1252 or Latin-1 asks for UTF8.
const char *charsetName(unsigned id)
{
    return id == CharsetWin1252 ? "WIN1252" : id == CharsetLatin1 ? "ISO8859_1" : "UTF8";
}

// Text of a column or parameter of that character set; NONE (bytes as the clients wrote
// them) in the connection's.
QString decodeText(const char *bytes, qsizetype n, unsigned charset, unsigned connection)
{
    // Sets this file cannot convert fall back to the connection's set too; ASCII is then read as
    // Latin-1 and UNICODE_FSS as UTF-8.
    if (charset == CharsetNone || (charset != CharsetUtf8 && charset != CharsetUnicodeFss && charset != CharsetWin1252
                                   && charset != CharsetLatin1 && charset != CharsetAscii))
        charset = connection;
    switch (charset) {
    case CharsetWin1252: return fromCp1252(bytes, n);
    case CharsetLatin1:
    case CharsetAscii: return QString::fromLatin1(bytes, n);
    default: return QString::fromUtf8(bytes, n);
    }
}

// Mirror of decodeText: SQL text passed with CharsetNone is encoded in the connection's set, and
// QString::toLatin1 turns characters above U+00FF into '?'.
QByteArray encodeText(const QString &text, unsigned charset, unsigned connection)
{
    if (charset == CharsetNone || (charset != CharsetUtf8 && charset != CharsetUnicodeFss && charset != CharsetWin1252
                                   && charset != CharsetLatin1 && charset != CharsetAscii))
        charset = connection;
    switch (charset) {
    case CharsetWin1252: return toCp1252(text);
    case CharsetLatin1:
    case CharsetAscii: return text.toLatin1();
    default: return text.toUtf8();
    }
}

// The Firebird error vector's codes, in order.
std::vector<ISC_STATUS> errorCodes(const IStatus *status)
{
    std::vector<ISC_STATUS> codes;
    const intptr_t *v = const_cast<IStatus *>(status)->getErrors();
    // The vector holds tag and value pairs ended by isc_arg_end. isc_arg_cstring carries a length
    // and a pointer, hence the step of 3; only isc_arg_gds values are kept, and every other
    // argument is skipped.
    for (size_t i = 0; v && v[i] != isc_arg_end;) {
        const intptr_t tag = v[i];
        if (tag == isc_arg_cstring) {
            i += 3;
            continue;
        }
        if (tag == isc_arg_gds)
            codes.push_back(ISC_STATUS(v[i + 1]));
        i += 2;
    }
    return codes;
}

QString engineText(IStatus *status)
{
    // formatStatus writes at most 2048 bytes. The line breaks between the engine's messages become
    // " - ", so lines "A" and "B" read "A - B" and one failure fits one log line.
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, status);
    QString text = QString::fromUtf8(buffer).trimmed();
    text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" - "));
    return text;
}

// What the operator reads for the failures a site meets, most specific first: a lost
// connection also carries the generic network error, a refused one the connect error.
struct EngineFailure {
    ISC_STATUS code;
    const char *text;
};
constexpr const char *Unreachable = "Não foi possível conectar ao servidor do banco de dados: confira se ele está "
                                    "ligado, se a rede o alcança e se o endereço em Server.Database está certo.";
// operatorText scans this table in order and takes the first entry whose code appears anywhere in
// the vector. A vector with both isc_net_read_err and isc_network_error therefore reads as a
// dropped connection, not as an unreachable server.
constexpr EngineFailure EngineFailures[] = {
    {isc_login, "Usuário ou senha do banco de dados inválidos. Confira Server.User e Server.Password em "
                "QuilServer.properties."},
    {isc_shutdown, "O banco de dados do servidor está desligado (shutdown) pelo administrador."},
    {isc_shutinprog, "O banco de dados do servidor está sendo desligado (shutdown) pelo administrador."},
    {isc_att_shutdown, "O servidor do banco de dados encerrou a conexão: ele foi parado ou a conexão foi derrubada."},
    {isc_net_server_shutdown, "O servidor do banco de dados foi parado."},
    {isc_net_read_err, "A conexão com o servidor do banco de dados caiu."},
    {isc_net_write_err, "A conexão com o servidor do banco de dados caiu."},
    {isc_lost_db_connection, "A conexão com o servidor do banco de dados caiu."},
    {isc_network_error, Unreachable},
    {isc_net_connect_err, Unreachable},
    {isc_connect_reject, "O servidor do banco de dados recusou a conexão."},
    {isc_unavailable, "O servidor do banco de dados não está disponível."},
    {isc_bad_db_format, "O arquivo não é um banco de dados Firebird."},
    {isc_io_error, "Não foi possível abrir o arquivo do banco de dados."},
    {isc_lock_timeout, "O registro está em uso por outra conexão."},
};

// The Portuguese sentence for a failure of the table above; empty for the others.
QString operatorText(IStatus *status)
{
    const std::vector<ISC_STATUS> codes = errorCodes(status);
    for (const EngineFailure &failure : EngineFailures) {
        if (std::find(codes.begin(), codes.end(), failure.code) != codes.end())
            return QString::fromUtf8(failure.text);
    }
    return {};
}

// What the operator reads: the sentence of the table, with the engine's own text in the
// log; any other failure in the engine's words.
QString describe(IStatus *status)
{
    // The engine's text goes to the log only when a sentence from the table replaces it; an
    // unknown failure shows the engine's own text and logs nothing here.
    const QString engine = engineText(status);
    const QString text = operatorText(status);
    if (text.isEmpty())
        return engine;
    Log::error(QStringLiteral("Firebird: ") + engine);
    return text;
}

QString stallText(std::chrono::milliseconds limit)
{
    // Rounds the limit up to whole seconds: 1500 ms reads as 2, and 1000 ms as 1.
    return QStringLiteral("O servidor do banco de dados parou de responder: nenhuma resposta em %1 segundos "
                          "(Server.StallTimeout). A conexão foi encerrada; sincronize de novo quando o servidor voltar.")
        .arg((limit.count() + 999) / 1000);
}

QString connectTimeoutText(std::chrono::seconds limit)
{
    return QStringLiteral("O servidor do banco de dados não atendeu à conexão em %1 segundos (Server.ConnectTimeout): "
                          "confira se ele está ligado e se a rede o alcança.")
        .arg(limit.count());
}

// Every engine failure leaves this file as EQuilDBEngineException carrying describe()'s text; the
// FbException itself is not passed on.
[[noreturn]] void rethrow(const FbException &e)
{
    throw EQuilDBEngineException(describe(e.getStatus()));
}

// Used for work that needs no connection, such as creating a database: no watchdog, only the
// translation of engine failures. Work's result passes straight through.
template <class Work>
auto guarded(Work &&work)
{
    try {
        return work();
    } catch (const FbException &e) {
        rethrow(e);
    }
}

// Work of a connection: watched for a server that stops answering, its failure told as the
// connection tells it.
template <class Work>
auto guarded(const FirebirdBackend &backend, Work &&work)
{
    // The Watch is scoped to the try block, so it has already ended when raise() runs in the
    // handler.
    try {
        FirebirdWatchdog::Watch watch(backend.watchdog());
        return work();
    } catch (const FbException &e) {
        backend.raise(e);
    }
}

// Ends a Firebird object the orderly way (`end`: close, free, commit, rollback, detach),
// which releases it; when that fails the object is only released, and the failure is
// logged under `context` unless it is empty.
template <class I, class End>
void endOrRelease(FirebirdRef<I> &iface, const char *context, End finish) noexcept
{
    // An empty holder is skipped, so ending an object twice, or one never opened, does nothing.
    if (!iface)
        return;
    try {
        // After a successful end the holder lets go of the pointer without releasing it again,
        // because the orderly end already released it.
        finish(iface.get());
        (void)iface.release();
    } catch (const FbException &e) {
        if (*context)
            Log::error(QLatin1String(context) + QStringLiteral(": ") + engineText(e.getStatus()));
        // After a failed end the object is only released. Being noexcept, this never throws out of
        // a destructor or close(); an empty context skips the log line.
        iface.reset();
    }
}

// Ends an object the orderly way; when that throws, the holder keeps it.
template <class I, class End>
void endOrThrow(FirebirdRef<I> &iface, End finish)
{
    // When finish throws, release() is never reached and the holder still owns the object, so the
    // caller can roll it back or release it; finish() relies on this after a failed commit.
    finish(iface.get());
    (void)iface.release();
}

// A parameter block builder, disposed when dropped.
struct XpbDispose {
    // Builders come from the utility interface and must be disposed, not deleted.
    void operator()(IXpbBuilder *builder) const noexcept { builder->dispose(); }
};
using XpbBuilder = std::unique_ptr<IXpbBuilder, XpbDispose>;

// The builder starts empty (no initial buffer) and of the given kind: DPB for attaching, TPB for
// transactions.
XpbBuilder xpbBuilder(ThrowStatusWrapper &st, unsigned kind)
{
    return XpbBuilder(master()->getUtilInterface()->getXpbBuilder(&st, kind, nullptr, 0));
}

// Copies the built block out, because the builder and its buffer are disposed when the caller's
// XpbBuilder goes out of scope.
std::vector<unsigned char> bufferOf(ThrowStatusWrapper &st, IXpbBuilder &builder)
{
    const unsigned char *buffer = builder.getBuffer(&st);
    return std::vector<unsigned char>(buffer, buffer + builder.getBufferLength(&st));
}

// Read committed with record versions, writable, and waiting on a row another connection holds,
// but for at most LockTimeoutSeconds; a longer wait ends in an error instead of blocking.
std::vector<unsigned char> transactionParameters(ThrowStatusWrapper &st)
{
    const XpbBuilder tpb = xpbBuilder(st, IXpbBuilder::TPB);
    tpb->insertTag(&st, isc_tpb_write);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    tpb->insertTag(&st, isc_tpb_wait);
    tpb->insertInt(&st, isc_tpb_lock_timeout, FirebirdBackend::LockTimeoutSeconds);
    return bufferOf(st, *tpb);
}

// The block is built on the first transaction and reused for every later one in the process.
FirebirdRef<ITransaction> startTransaction(ThrowStatusWrapper &st, IAttachment *attachment)
{
    static std::vector<unsigned char> tpb;
    if (tpb.empty())
        tpb = transactionParameters(st);
    return FirebirdRef<ITransaction>(attachment->startTransaction(&st, unsigned(tpb.size()), tpb.data()));
}

// Attaching and creating share this block. Page size, default character set, dialect and forced
// writes are added only when creating; user and password are sent as UTF-8.
std::vector<unsigned char> attachParameters(ThrowStatusWrapper &st, const QString &user, const QString &password,
                                            std::chrono::seconds connectTimeout, bool creating, bool forcedWrites = true,
                                            unsigned charset = CharsetUtf8, const QByteArray &databaseCharset = "UTF8")
{
    const XpbBuilder dpb = xpbBuilder(st, IXpbBuilder::DPB);
    // Bounds the wait for the server's answer to the attach (a server that accepted the TCP
    // connection but does not answer); the embedded engine ignores it.
    if (connectTimeout.count() > 0)
        dpb->insertInt(&st, isc_dpb_connect_timeout, int(connectTimeout.count()));
    dpb->insertString(&st, isc_dpb_user_name, user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
    // This fixes the character set of the connection's text; the engine converts between it and
    // each column's own set.
    dpb->insertString(&st, isc_dpb_lc_ctype, charsetName(charset));
    if (creating) {
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        dpb->insertString(&st, isc_dpb_set_db_charset, databaseCharset.constData());
        dpb->insertInt(&st, isc_dpb_sql_dialect, int(Dialect));
        dpb->insertInt(&st, isc_dpb_force_write, forcedWrites ? 1 : 0);
    }
    return bufferOf(st, *dpb);
}

// Where a field of a message lives in its buffer, and what it holds.
struct Slot {
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    // Where the field's data starts in the message buffer, as the coerced metadata lays it out.
    unsigned offset = 0;
    // The field's 16-bit indicator: -1 means NULL, 0 means a value.
    unsigned nullOffset = 0;
};

qint64 pow10(int n)
{
    // 10 raised to n by repeated multiplication; an n of 0 or less gives 1.
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// A NUMERIC's scaled integer for a Currency (4 decimals), rounded half away from zero.
qint64 scaledFromCurrency(Currency value, int scale)
{
    // Example: NUMERIC(18,2) has scale -2, so shift is -2. Raw 123456 (12.3456) divided by 100
    // gives 1234, remainder 56; since 2*56 >= 100 the result is 1235 (12.35). Raw -123450 gives
    // -1234, remainder -50, and rounds to -1235.
    const int shift = -scale - 4; // > 0: more decimals than Currency; < 0: fewer
    const qint64 raw = value.raw();
    if (shift >= 0)
        return raw * pow10(shift);
    const qint64 divisor = pow10(-shift);
    const qint64 q = raw / divisor;
    const qint64 r = raw % divisor;
    if (2 * (r < 0 ? -r : r) >= divisor)
        return q + (raw < 0 ? -1 : 1);
    return q;
}

Currency currencyFromScaled(qint64 value, int scale)
{
    // Example: scale -2 gives shift 2, so 1235 from a NUMERIC(18,2) becomes raw 123500 (12.35).
    // Scale -6 gives shift -2, so 1234567 rounds half away from zero to raw 12346 (1.2346).
    const int shift = 4 + scale; // scale is 0 or negative
    if (shift >= 0) {
        // A NUMERIC(18,2) holds amounts a hundred times larger than a Currency: such a value
        // (or a sum of them) is refused, never wrapped around.
        qint64 raw = 0;
        if (__builtin_mul_overflow(value, pow10(shift), &raw))
            throw EQuilDBEngineException(QStringLiteral("O valor %1 (escala %2) do banco passa do maior valor em reais que o "
                                                        "programa representa.")
                                             .arg(value)
                                             .arg(scale));
        return Currency::fromRaw(raw);
    }
    const qint64 divisor = pow10(-shift);
    qint64 q = value / divisor;
    const qint64 r = value % divisor;
    if (2 * (r < 0 ? -r : r) >= divisor)
        q += value < 0 ? -1 : 1;
    return Currency::fromRaw(q);
}

ISC_DATE toIscDate(const QDate &d)
{
    return ISC_DATE(d.toJulianDay() - IscDateEpochJulianDay);
}

ISC_TIME toIscTime(const QTime &t)
{
    return ISC_TIME(qint64(t.msecsSinceStartOfDay()) * IscTimeUnitsPerMs);
}

QDate fromIscDate(ISC_DATE d)
{
    return QDate::fromJulianDay(qint64(d) + IscDateEpochJulianDay);
}

QTime fromIscTime(ISC_TIME t)
{
    // Integer division drops the last unit: 432 000 005 units read back as 12:00:00.000.
    return QTime::fromMSecsSinceStartOfDay(int(t / IscTimeUnitsPerMs));
}

// One prepared statement and its two message buffers. bind() writes parameters at each slot's
// offset, step() opens a cursor or executes, and column() decodes the current row. The metadata is
// coerced on construction, so only a few wire types reach bind() and column(). After reset() the
// statement can run again, and it holds a transaction of its own only while it runs outside the
// backend's.
class FirebirdStatement : public SqlStatement {
public:
    FirebirdStatement(FirebirdBackend &backend, FirebirdRef<IStatement> statement)
        : m_backend(backend), m_statement(std::move(statement))
    {
        ThrowStatusWrapper &st = backend.status();
        m_type = m_statement->getType(&st);
        // Only SELECT and SELECT ... FOR UPDATE open cursors; every other statement is executed
        // once and yields at most one row.
        m_cursor = m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd;
        // Input and output are coerced differently: text parameters become long VARCHARs in the
        // connection's set, while text columns keep their declared type and set.
        m_in = coerced(FirebirdRef<IMessageMetadata>(m_statement->getInputMetadata(&st)), true);
        m_out = coerced(FirebirdRef<IMessageMetadata>(m_statement->getOutputMetadata(&st)), false);
        m_inSlots = slotsOf(*m_in);
        m_outSlots = slotsOf(*m_out);
        // Column names are the aliases, so "SELECT X AS Y" gives Y.
        for (unsigned i = 0; i < m_out->getCount(&st); ++i)
            m_names << QString::fromUtf8(m_out->getAlias(&st, i));
        // Both buffers are sized from the coerced metadata whose offsets slotsOf recorded; bind()
        // and column() write and read at exactly those offsets.
        m_inBuffer.assign(m_in->getMessageLength(&st), 0);
        m_outBuffer.assign(m_out->getMessageLength(&st), 0);
        // Every parameter starts as NULL until bound.
        for (const Slot &s : m_inSlots)
            setNull(m_inBuffer, s, true);
    }

    ~FirebirdStatement() override
    {
        // reset() first closes any open cursor and commits an own transaction still open; the
        // statement is then freed under the watchdog, and a failure there is not logged.
        reset();
        FirebirdWatchdog::Watch watch(m_backend.watchdog());
        endOrRelease(m_statement, "", [&](IStatement *statement) { statement->free(&m_backend.status()); });
    }

    int parameterCount() const override { return int(m_inSlots.size()); }

    void bind(int index, const SqlValue &value) override
    {
        // The index is 0-based and checked by vector::at. A NULL only sets the indicator and
        // leaves the old data bytes, which the engine ignores for a NULL field.
        const Slot &s = m_inSlots.at(size_t(index));
        setNull(m_inBuffer, s, value.isNull());
        if (value.isNull())
            return;
        unsigned char *at = m_inBuffer.data() + s.offset;
        switch (s.type) {
        case SQL_VARYING: {
            // Bytes go as they are; text is encoded in the slot's set, which coerced() made the
            // connection's set unless the parameter is OCTETS.
            const QByteArray bytes = value.kind() == SqlValue::Kind::Bytes
                ? value.toBytes()
                : encodeText(value.toText(), s.charSet, m_backend.charset());
            // The limit is the coerced length, TextParameterLength for text; the message counts
            // from 1, so index 0 reads as parameter 1.
            if (unsigned(bytes.size()) > s.length)
                throw EQuilDBEngineException(QStringLiteral("Texto longo demais para o parâmetro %1.").arg(index + 1));
            // A VARYING field is a 16-bit length followed by that many bytes.
            const ISC_USHORT n = ISC_USHORT(bytes.size());
            std::memcpy(at, &n, sizeof n);
            std::memcpy(at + sizeof n, bytes.constData(), n);
            break;
        }
        case SQL_INT64: {
            // A scaled slot takes a Currency rounded to its decimals, and an unscaled one takes an
            // integer through integerOf. Example: Currency 12.345 into NUMERIC(18,2) stores 1235.
            const qint64 v = s.scale < 0 ? scaledFromCurrency(value.toCurrency(), s.scale) : integerOf(value);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case SQL_DOUBLE: {
            const double v = value.toDouble();
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case SQL_BOOLEAN: *at = value.toInt64() != 0 ? 1 : 0; break;
        case SQL_TYPE_DATE: {
            // A date-time value gives its date part; any other kind goes through toDate().
            const QDate d = value.kind() == SqlValue::Kind::DateTime ? value.toDateTime().date() : value.toDate();
            const ISC_DATE v = toIscDate(d);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime t = value.kind() == SqlValue::Kind::DateTime ? value.toDateTime().time() : value.toTime();
            const ISC_TIME v = toIscTime(t);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case SQL_TIMESTAMP: {
            // A date on its own becomes that day at midnight.
            QDateTime dt = value.kind() == SqlValue::Kind::Date ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
            ISC_TIMESTAMP v{toIscDate(dt.date()), toIscTime(dt.time())};
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case SQL_BLOB: {
            const QByteArray bytes = value.kind() == SqlValue::Kind::Bytes
                ? value.toBytes()
                : encodeText(value.toText(), s.charSet, m_backend.charset());
            // The blob is created and filled at bind time, inside the statement's transaction;
            // only its id goes into the message, so binding a blob twice writes two blobs.
            const ISC_QUAD id = writeBlob(bytes);
            std::memcpy(at, &id, sizeof id);
            break;
        }
        case SQL_NULL: break; // "? IS NULL": only the indicator counts
        // Any type that coerced() left unchanged and this switch does not list is refused with its
        // number.
        default:
            throw EQuilDBEngineException(QStringLiteral("Tipo de parâmetro %1 não suportado (%2).").arg(index + 1).arg(s.type));
        }
    }

    bool step() override
    {
        try {
            // The Watch covers the whole run. On any failure abandon() closes the cursor and rolls
            // back the statement's own transaction before the error leaves; the backend's
            // transaction is left to its owner.
            FirebirdWatchdog::Watch watch(m_backend.watchdog());
            return run();
        } catch (const FbException &e) {
            abandon();
            m_backend.raise(e);
        } catch (...) {
            abandon();
            throw;
        }
    }

    // Returns true while a row is ready. A cursor opens on the first call with the input buffer as
    // bound at that moment, so parameters must be bound before the first step; later calls fetch.
    bool run()
    {
        ThrowStatusWrapper &st = m_backend.status();
        if (m_cursor) {
            if (!m_resultSet) {
                m_resultSet.reset(
                    m_statement->openCursor(&st, transaction(), m_in.get(), m_inBuffer.data(), m_out.get(), 0));
            }
            if (m_resultSet->fetchNext(&st, m_outBuffer.data()) == IStatus::RESULT_OK)
                return true;
            // finish() runs as soon as the last row has been read, so an own transaction commits
            // right away, not when the statement is destroyed.
            finish();
            return false;
        }
        // A statement with output (RETURNING or a procedure) returns true once for its row; the
        // next step lands here and finishes it.
        if (m_executed) {
            finish();
            return false;
        }
        // A statement without output columns is given no output message at all.
        m_statement->execute(&st, transaction(), m_in.get(), m_inBuffer.data(), m_outSlots.empty() ? nullptr : m_out.get(),
                             m_outSlots.empty() ? nullptr : m_outBuffer.data());
        m_executed = true;
        if (!m_outSlots.empty())
            return true; // the one row of RETURNING or EXECUTE PROCEDURE
        finish();
        return false;
    }

    int columnCount() const override { return int(m_outSlots.size()); }
    QString columnName(int column) const override { return m_names.at(column); }

    SqlValue column(int column) const override
    {
        // Reads the row of the last step; the next fetch overwrites the buffer. The column index
        // is checked by vector::at.
        const Slot &s = m_outSlots.at(size_t(column));
        const unsigned char *at = m_outBuffer.data() + s.offset;
        short null = 0;
        std::memcpy(&null, m_outBuffer.data() + s.nullOffset, sizeof null);
        if (null)
            return {};
        switch (s.type) {
        case SQL_VARYING: {
            ISC_USHORT n = 0;
            std::memcpy(&n, at, sizeof n);
            const auto *text = reinterpret_cast<const char *>(at + sizeof n);
            // OCTETS text comes back as bytes, never decoded.
            if (s.charSet == CharsetOctets)
                return QByteArray(text, n);
            return decodeText(text, n, s.charSet, m_backend.charset());
        }
        case SQL_TEXT: {
            const auto *text = reinterpret_cast<const char *>(at);
            if (s.charSet == CharsetOctets)
                return QByteArray(text, s.length);
            unsigned n = s.length;
            // CHAR values are padded with spaces up to their byte length, and every trailing space
            // is stripped, even one that was part of the stored value: 'AB ' in a CHAR(5) reads
            // 'AB'.
            while (n > 0 && text[n - 1] == ' ')
                --n;
            return decodeText(text, n, s.charSet, m_backend.charset());
        }
        case SQL_INT64: {
            qint64 v = 0;
            std::memcpy(&v, at, sizeof v);
            // A scaled integer is a NUMERIC or DECIMAL and comes back as Currency; an unscaled one
            // comes back as qint64 whatever its declared size, since coerced() widened SMALLINT
            // and INTEGER.
            if (s.scale < 0)
                return currencyFromScaled(v, s.scale);
            return v;
        }
        case SQL_DOUBLE: {
            double v = 0;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case SQL_BOOLEAN: return qint64(*at != 0);
        case SQL_TYPE_DATE: {
            ISC_DATE v = 0;
            std::memcpy(&v, at, sizeof v);
            return fromIscDate(v);
        }
        case SQL_TYPE_TIME: {
            ISC_TIME v = 0;
            std::memcpy(&v, at, sizeof v);
            return fromIscTime(v);
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP v{};
            std::memcpy(&v, at, sizeof v);
            // No time zone is given, so QDateTime takes local time.
            return QDateTime(fromIscDate(v.timestamp_date), fromIscTime(v.timestamp_time));
        }
        case SQL_BLOB: {
            ISC_QUAD id{};
            std::memcpy(&id, at, sizeof id);
            // The blob is read again on every call to column(); nothing is cached.
            const QByteArray bytes = readBlob(id);
            // Only text blobs are decoded; binary ones come back as bytes.
            if (s.subType == isc_blob_text)
                return decodeText(bytes.constData(), bytes.size(), s.charSet, m_backend.charset());
            return bytes;
        }
        default:
            throw EQuilDBEngineException(
                QStringLiteral("Tipo da coluna %1 não suportado (%2).").arg(m_names.at(column)).arg(s.type));
        }
    }

    void reset() noexcept override
    {
        // Makes the statement runnable again with the same bound parameters: the next step()
        // reopens the cursor or executes once more.
        FirebirdWatchdog::Watch watch(m_backend.watchdog());
        endOrRelease(m_resultSet, "", [&](IResultSet *resultSet) { resultSet->close(&m_backend.status()); });
        m_executed = false;
        // Only reads end here early (a runner that wanted the first row); work that changed
        // something finished in step().
        endOrRelease(m_own, "FirebirdStatement.reset",
                     [&](ITransaction *own) { own->commit(&m_backend.status()); });
    }

private:
    static void setNull(std::vector<unsigned char> &buffer, const Slot &s, bool null)
    {
        // The indicator is written at nullOffset only; the data bytes stay as they were.
        const short flag = null ? -1 : 0;
        std::memcpy(buffer.data() + s.nullOffset, &flag, sizeof flag);
    }

    static qint64 integerOf(const SqlValue &value)
    {
        // Example: Decimal 2.5 gives 3 and -2.5 gives -3 (half away from zero); a float 2.5 also
        // gives 3 through llround.
        if (value.kind() == SqlValue::Kind::Decimal)
            return scaledFromCurrency(value.toCurrency(), 0);
        if (value.kind() == SqlValue::Kind::Float)
            return std::llround(value.toDouble());
        return value.toInt64();
    }

    // The message as this class reads and writes it: integers of every size as 64-bit
    // with their scale, floats as doubles, texts of parameters as long VARCHARs.
    FirebirdRef<IMessageMetadata> coerced(FirebirdRef<IMessageMetadata> meta, bool input)
    {
        // Scale is kept when integers are widened, so a NUMERIC stored as SMALLINT or INTEGER
        // still reads as Currency. Output text keeps its own type, length and set; only parameters
        // are reshaped.
        ThrowStatusWrapper &st = m_backend.status();
        const FirebirdRef<IMetadataBuilder> builder(meta->getBuilder(&st));
        const unsigned count = meta->getCount(&st);
        for (unsigned i = 0; i < count; ++i) {
            // The low bit of the type is the nullable flag; it is masked off so the switch sees
            // the bare type.
            const unsigned type = meta->getType(&st, i) & ~1u;
            switch (type) {
            case SQL_SHORT:
            case SQL_LONG:
                builder->setType(&st, i, SQL_INT64);
                builder->setLength(&st, i, sizeof(qint64));
                builder->setScale(&st, i, meta->getScale(&st, i));
                break;
            case SQL_FLOAT:
            case SQL_D_FLOAT:
                builder->setType(&st, i, SQL_DOUBLE);
                builder->setLength(&st, i, sizeof(double));
                break;
            case SQL_TEXT:
            case SQL_VARYING:
                if (input) {
                    builder->setType(&st, i, SQL_VARYING);
                    builder->setLength(&st, i, TextParameterLength);
                    // OCTETS parameters keep their set, so bytes pass unconverted; every other
                    // text parameter is sent in the connection's set and converted by the engine.
                    if (meta->getCharSet(&st, i) != CharsetOctets)
                        builder->setCharSet(&st, i, m_backend.charset());
                }
                break;
            default: break;
            }
        }
        return FirebirdRef<IMessageMetadata>(builder->getMetadata(&st));
    }

    std::vector<Slot> slotsOf(IMessageMetadata &meta)
    {
        // Reads the layout from the coerced metadata, whose offsets match the buffers the
        // constructor sizes.
        ThrowStatusWrapper &st = m_backend.status();
        std::vector<Slot> result;
        const unsigned count = meta.getCount(&st);
        for (unsigned i = 0; i < count; ++i) {
            Slot s;
            s.type = meta.getType(&st, i) & ~1u;
            s.subType = meta.getSubType(&st, i);
            s.scale = meta.getScale(&st, i);
            s.length = meta.getLength(&st, i);
            s.charSet = meta.getCharSet(&st, i);
            s.offset = meta.getOffset(&st, i);
            s.nullOffset = meta.getNullOffset(&st, i);
            result.push_back(s);
        }
        return result;
    }

    // The transaction of this run: the backend's, or one of the statement's own.
    ITransaction *transaction()
    {
        // An own transaction starts on the first run or blob write that needs one, and lasts until
        // finish(), abandon() or reset() ends it.
        if (ITransaction *t = m_backend.transaction())
            return t;
        if (!m_own)
            m_own = m_backend.startOwnTransaction();
        return m_own.get();
    }

    // A failed run: its own transaction takes nothing with it.
    void abandon() noexcept
    {
        FirebirdWatchdog::Watch watch(m_backend.watchdog());
        // No error escapes here (noexcept), so the original failure is the one the caller sees.
        endOrRelease(m_resultSet, "", [&](IResultSet *resultSet) { resultSet->close(&m_backend.status()); });
        endOrRelease(m_own, "", [&](ITransaction *own) { own->rollback(&m_backend.status()); });
    }

    // The statement ran to its end: its own transaction commits now, so a failure is the
    // statement's failure.
    void finish()
    {
        // The cursor closes first, then the commit runs. If the commit throws, endOrThrow has left
        // m_own set, so the rollback here can still reach it before the error propagates.
        ThrowStatusWrapper &st = m_backend.status();
        if (m_resultSet)
            endOrThrow(m_resultSet, [&](IResultSet *resultSet) { resultSet->close(&st); });
        if (m_own) {
            try {
                endOrThrow(m_own, [&](ITransaction *own) { own->commit(&st); });
            } catch (const FbException &) {
                endOrRelease(m_own, "", [&](ITransaction *own) { own->rollback(&st); });
                throw;
            }
        }
    }

    ISC_QUAD writeBlob(const QByteArray &bytes)
    {
        // Written in BlobSegment pieces: 70 000 bytes go as 32 768, 32 768 and 4 464. A stall or
        // engine failure becomes the usual exception.
        return guarded(m_backend, [&] {
            ThrowStatusWrapper &st = m_backend.status();
            ISC_QUAD id{};
            FirebirdRef<IBlob> blob(m_backend.attachment()->createBlob(&st, transaction(), &id, 0, nullptr));
            for (qsizetype at = 0; at < bytes.size(); at += BlobSegment) {
                const unsigned n = unsigned(std::min<qsizetype>(BlobSegment, bytes.size() - at));
                blob->putSegment(&st, n, bytes.constData() + at);
            }
            endOrThrow(blob, [&](IBlob *written) { written->close(&st); });
            return id;
        });
    }

    QByteArray readBlob(ISC_QUAD id) const
    {
        return guarded(m_backend, [&] {
            ThrowStatusWrapper &st = m_backend.status();
            // Uses the backend's transaction or the statement's own, without starting one.
            ITransaction *t = m_backend.transaction() ? m_backend.transaction() : m_own.get();
            FirebirdRef<IBlob> blob(m_backend.attachment()->openBlob(&st, t, &id, 0, nullptr));
            QByteArray bytes;
            char buffer[BlobSegment];
            for (;;) {
                unsigned n = 0;
                // RESULT_SEGMENT means the buffer took only part of a segment, so the loop keeps
                // reading; any other result ends the read.
                const int rc = blob->getSegment(&st, sizeof buffer, buffer, &n);
                if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT)
                    break;
                bytes.append(buffer, n);
            }
            endOrThrow(blob, [&](IBlob *read) { read->close(&st); });
            return bytes;
        });
    }

    FirebirdBackend &m_backend;
    FirebirdRef<IStatement> m_statement;
    unsigned m_type = 0;
    bool m_cursor = false;
    FirebirdRef<IMessageMetadata> m_in;
    FirebirdRef<IMessageMetadata> m_out;
    std::vector<Slot> m_inSlots;
    std::vector<Slot> m_outSlots;
    QStringList m_names;
    std::vector<unsigned char> m_inBuffer;
    std::vector<unsigned char> m_outBuffer;
    FirebirdRef<IResultSet> m_resultSet;
    FirebirdRef<ITransaction> m_own;
    bool m_executed = false;
};

FirebirdStatus newStatus()
{
    // Each backend, and each createDatabase call, gets its own wrapper; FirebirdStatusDelete
    // disposes the status and then frees the wrapper.
    return FirebirdStatus(new ThrowStatusWrapper(master()->getStatus()));
}

// Where a database on a Firebird server listens: "host:path", "host/port:path",
// "[v6 address]/port:path" or "inet://host:port/path". Empty for a local file.
struct ServerAddress {
    QByteArray host;
    QByteArray service;
};

std::optional<ServerAddress> serverAddress(const QString &database)
{
    static const QRegularExpression url(QStringLiteral(R"(^inet[46]?://(\[[^\]]*\]|[^/:\[\]]+)(?::([^/]+))?/)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression legacy(QStringLiteral(R"(^(\[[^\]]*\]|[^/:\[\]\\]+)(?:/([^:]+))?:)"));
    QRegularExpressionMatch match = url.match(database);
    if (!match.hasMatch())
        match = legacy.match(database);
    if (!match.hasMatch())
        return std::nullopt;
    QString host = match.captured(1);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    const QString service = match.captured(2);
    return ServerAddress{host.toUtf8(), service.isEmpty() ? QByteArrayLiteral("3050") : service.toUtf8()};
}

// NoAnswer only when an address timed out; Failed covers failed name lookups and refusals, which
// the attach then reports in the client library's words.
enum class Reach { Connected, NoAnswer, Failed };

// A TCP connection to the server within the time-out. The client library's own connect
// waits for the system's retries (minutes) when the host does not answer at all.
Reach reachServer(const ServerAddress &address, std::chrono::seconds timeout)
{
    // Addresses of every family are tried in turn under one shared deadline.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host.constData(), address.service.constData(), &hints, &found) != 0)
        return Reach::Failed; // the client library says what is wrong with the name
    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(found, freeaddrinfo);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Reach reach = Reach::Failed;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        // Non-blocking, so connect() returns at once with EINPROGRESS and the wait is bounded by
        // poll.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Waits for the socket to become writable for what is left of the deadline, never less
            // than 0: with a 10 s limit and 7 s spent on a first address, the next one gets 3 s.
            const int rc = poll(&p, 1, int(std::max<qint64>(0, left.count())));
            int error = 0;
            socklen_t length = sizeof error;
            // A poll time-out marks NoAnswer but the loop still tries the next address if time
            // remains; otherwise SO_ERROR tells success from refusal.
            if (rc == 0)
                reach = Reach::NoAnswer;
            else
                connected = rc > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        // The probe socket is closed in every case: it only shows that the server answers, and the
        // client library opens its own connection.
        close(fd);
        if (connected)
            return Reach::Connected;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return reach;
}

} // namespace

void FirebirdStatusDelete::operator()(ThrowStatusWrapper *status) const noexcept
{
    status->dispose();
    delete status;
}

// Only stores the settings; nothing is attached until open(), and the watchdog starts with the
// stall limit and no attachment to watch.
FirebirdBackend::FirebirdBackend(QString database, QString user, QString password, QString charset,
                                 FirebirdTimeouts timeouts)
    : m_database(std::move(database))
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_timeouts(timeouts)
    , m_watchdog(std::make_unique<FirebirdWatchdog>(timeouts.stall))
    , m_charsetSetting(std::move(charset))
    , m_status(newStatus())
{
}

FirebirdBackend::~FirebirdBackend()
{
    // close() is noexcept, so destroying the backend never throws.
    close();
}

void FirebirdBackend::createDatabase(const QString &database, const QString &user, const QString &password,
                                     bool forcedWrites, const QString &charset)
{
    // Uses its own status and provider, so no FirebirdBackend is needed, and the default connect
    // time-out applies. The new database is detached at once; open() attaches to it later.
    if (database.trimmed().isEmpty())
        throw EQuilDBEngineException(QStringLiteral("Nenhum caminho de banco de dados foi informado."));
    // Only a name without ':' is checked as a local file; any other name is left for the engine to
    // judge.
    if (!database.contains(QLatin1Char(':')) && QFileInfo::exists(database))
        throw EQuilDBEngineException(QStringLiteral("O arquivo %1 já existe.").arg(database));
    const FirebirdStatus st = newStatus();
    const FirebirdRef<IProvider> provider(master()->getDispatcher());
    guarded([&] {
        const std::vector<unsigned char> dpb =
            attachParameters(*st, user, password, FirebirdTimeouts().connect, true, forcedWrites, CharsetUtf8,
                             charset.toLatin1());
        FirebirdRef<IAttachment> attachment(
            provider->createDatabase(st.get(), database.toUtf8().constData(), unsigned(dpb.size()), dpb.data()));
        endOrThrow(attachment, [&](IAttachment *created) { created->detach(st.get()); });
    });
}

void FirebirdBackend::open()
{
    // Calling it while attached does nothing.
    if (m_attachment)
        return;
    if (m_database.trimmed().isEmpty())
        throw EQuilDBEngineException(QStringLiteral("Nenhum caminho de banco de dados foi informado."));
    unsigned charset = CharsetUtf8;
    // A Server.Charset setting is used as given, with NONE meaning Windows-1252. Without one, the
    // first attach uses UTF8; the database's own set is then read, and the connection is attached
    // again when another set fits.
    const bool given = !m_charsetSetting.trimmed().isEmpty();
    if (given) {
        charset = charsetId(m_charsetSetting);
        if (charset == CharsetNone && m_charsetSetting.trimmed().toUpper() == u"NONE")
            charset = CharsetWin1252;
        if (charset == CharsetNone)
            throw EQuilDBEngineException(QStringLiteral("O conjunto de caracteres \"%1\" de Server.Charset não é aceito: "
                                                        "use UTF8, WIN1252 ou ISO8859_1.")
                                             .arg(m_charsetSetting.trimmed()));
    }
    const std::optional<ServerAddress> address = serverAddress(m_database);
    // The TCP probe runs only for a server address with a positive connect time-out; only NoAnswer
    // stops here, and every other result goes on to the attach so the engine reports it.
    if (address && m_timeouts.connect.count() > 0 && reachServer(*address, m_timeouts.connect) == Reach::NoAnswer) {
        Log::error(QStringLiteral("Firebird: %1 não atendeu à conexão TCP em %2 s.")
                       .arg(m_database)
                       .arg(m_timeouts.connect.count()));
        throw EQuilDBEngineException(connectTimeoutText(m_timeouts.connect));
    }
    // Shared by the first and second attach; m_charset and the watchdog's attachment change only
    // after attaching succeeds.
    const auto attach = [&](unsigned connectionCharset) {
        const auto started = std::chrono::steady_clock::now();
        try {
            // The provider is kept across attaches and dropped in close().
            if (!m_provider)
                m_provider.reset(master()->getDispatcher());
            const std::vector<unsigned char> dpb =
                attachParameters(*m_status, m_user, m_password, m_timeouts.connect, false, true, connectionCharset);
            m_attachment.reset(m_provider->attachDatabase(m_status.get(), m_database.toUtf8().constData(),
                                                          unsigned(dpb.size()), dpb.data()));
        } catch (const FbException &e) {
            // The client library ends a wait for the server's answer as a refusal.
            const std::vector<ISC_STATUS> codes = errorCodes(e.getStatus());
            // Example: with a 10 s limit, a refusal after 12 s is reported as the time-out, while
            // one after 1 s goes through rethrow as a refusal.
            if (address && m_timeouts.connect.count() > 0
                && std::find(codes.begin(), codes.end(), isc_connect_reject) != codes.end()
                && std::chrono::steady_clock::now() - started >= m_timeouts.connect) {
                Log::error(QStringLiteral("Firebird: ") + engineText(e.getStatus()));
                throw EQuilDBEngineException(connectTimeoutText(m_timeouts.connect));
            }
            rethrow(e);
        }
        m_charset = connectionCharset;
        m_watchdog->watch(m_attachment.get());
    };
    attach(charset);
    if (given)
        return;
    // The database's own character set: a database of NONE filled by Windows clients holds
    // Windows-1252 bytes, which a UTF-8 connection would hand over unconverted.
    try {
        QString own;
        {
            // Runs through prepare(), which encodes and decodes with the m_charset the first
            // attach set.
            const std::unique_ptr<SqlStatement> query =
                prepare(QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"));
            if (query->step())
                own = query->column(0).toText().trimmed().toUpper();
        } // ended before the attachment may be
        // Example: NONE or an empty name gives Windows-1252, and WIN1252 or ISO8859_1 gives that
        // same set. UTF8, UNICODE_FSS and every other set give UTF8, so a UTF8 database needs no
        // second attach.
        unsigned wanted = charsetId(own);
        if (own.isEmpty() || own == u"NONE")
            wanted = CharsetWin1252;
        else if (own == u"UNICODE_FSS" || wanted == CharsetNone)
            wanted = CharsetUtf8; // the engine converts other sets to UTF-8
        if (wanted == charset)
            return;
        close();
        attach(wanted);
    } catch (...) {
        close();
        throw;
    }
}

void FirebirdBackend::close() noexcept
{
    {
        // An explicit transaction still open is rolled back before the detach; with nothing open,
        // each step is skipped, and the destructor calls this again.
        FirebirdWatchdog::Watch watch(*m_watchdog);
        endOrRelease(m_transaction, "", [&](ITransaction *transaction) { transaction->rollback(m_status.get()); });
        endOrRelease(m_attachment, "FirebirdBackend.close",
                     [&](IAttachment *attachment) { attachment->detach(m_status.get()); });
    }
    // The watchdog stops watching the old attachment; the next open() points it at the new one.
    m_watchdog->watch(nullptr);
    m_provider.reset();
}

std::unique_ptr<SqlStatement> FirebirdBackend::prepare(const QString &sql)
{
    // prepare() needs an open connection; it throws here instead of calling the engine.
    if (!m_attachment)
        throw EQuilDBEngineException(QStringLiteral("A conexão com o banco de dados está fechada."));
    return guarded(*this, [&]() -> std::unique_ptr<SqlStatement> {
        // CharsetNone makes encodeText use the connection's set for the SQL text.
        const QByteArray text = encodeText(sql, CharsetNone, m_charset);
        // Preparing reads the metadata in a transaction; a short one when none was begun.
        FirebirdRef<ITransaction> own = m_transaction ? nullptr : startOwnTransaction();
        FirebirdRef<IStatement> statement(m_attachment->prepare(m_status.get(), m_transaction ? m_transaction.get() : own.get(),
                                                                unsigned(text.size()), text.constData(), Dialect,
                                                                IStatement::PREPARE_PREFETCH_METADATA));
        // The short transaction commits right after preparing; the statement later runs in the
        // backend's transaction or in one of its own.
        if (own)
            endOrThrow(own, [&](ITransaction *t) { t->commit(m_status.get()); });
        return std::make_unique<FirebirdStatement>(*this, std::move(statement));
    });
}

FirebirdRef<ITransaction> FirebirdBackend::startOwnTransaction()
{
    // Failures pass through raise(), so a stall during the start reads as a stall.
    return guarded(*this, [&] { return startTransaction(*m_status, m_attachment.get()); });
}

void FirebirdBackend::begin()
{
    if (!m_attachment)
        throw EQuilDBEngineException(QStringLiteral("A conexão com o banco de dados está fechada."));
    // Only one explicit transaction at a time. While it lasts, every statement runs in it through
    // transaction(), whether prepared before or after begin().
    if (m_transaction)
        throw EQuilDBEngineException(QStringLiteral("Uma transação já está ativa."));
    m_transaction = startOwnTransaction();
}

void FirebirdBackend::commit()
{
    if (!m_transaction)
        throw EQuilDBEngineException(QStringLiteral("Nenhuma transação foi iniciada."));
    // If the commit fails, m_transaction stays set, so the caller can still roll back.
    guarded(*this,
            [&] { endOrThrow(m_transaction, [&](ITransaction *transaction) { transaction->commit(m_status.get()); }); });
}

void FirebirdBackend::rollback()
{
    if (!m_transaction)
        throw EQuilDBEngineException(QStringLiteral("Nenhuma transação foi iniciada."));
    try {
        FirebirdWatchdog::Watch watch(*m_watchdog);
        endOrThrow(m_transaction, [&](ITransaction *transaction) { transaction->rollback(m_status.get()); });
    } catch (const FbException &e) {
        // Unlike commit, a failed rollback drops the transaction (released without ending), so
        // begin() can start a new one.
        m_transaction.reset();
        raise(e);
    }
}

void FirebirdBackend::raise(const FbException &e) const
{
    // A fired watchdog means the failure came from a stall: the engine's text goes to the log and
    // the operator reads the stall sentence instead.
    if (m_watchdog->fired()) {
        Log::error(QStringLiteral("Firebird: ") + engineText(e.getStatus()));
        throw EQuilDBEngineException(stallText(m_watchdog->limit()));
    }
    rethrow(e);
}

QString FirebirdBackend::sequenceBlockSql(const QString &sequence) const
{
    // Advances the sequence by the bound step and returns the new value, so a step of 10 from 100
    // gives 110. The name is placed in the text unquoted and unbound.
    return QStringLiteral("SELECT GEN_ID(%1, CAST(? AS BIGINT)) FROM RDB$DATABASE").arg(sequence);
}

} // namespace quil
