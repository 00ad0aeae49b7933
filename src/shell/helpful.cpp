/*
 * Small helpers for the terminal: Base64 decoding, text splitting, dotted-version comparison, date
 * parsing and formatting in fixed Brazilian formats, the version compiled into a program file, a
 * plain-socket reachability probe, the date editors' empty value and the daily reprint password.
 * The version lookup depends on VersionMarker, a string this unit puts into every program that
 * links it; GetFileVersion searches any file's bytes for its prefix. Every parse failure goes
 * through conversionError, which throws EConvertError quoting the text.
 */
#include "shell/helpful.h"

#include <QFile>
#include <QLocale>
#include <QElapsedTimer>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QRegularExpression>

// Two levels are needed so that a macro argument such as QUIL_VERSION_MAJOR is expanded to its
// number before it is turned into a string.
#define QUIL_STRINGIFY2(x) #x
#define QUIL_STRINGIFY(x) QUIL_STRINGIFY2(x)
// "@(#)" is the customary prefix of identification strings in program files.
#define QUIL_MARKER_PREFIX "@(#)QuilTicket version "

namespace quil {

namespace {

// The version marker every program linking this unit carries in its file; GetFileVersion
// looks for it in any file.
constexpr char MarkerPrefix[] = QUIL_MARKER_PREFIX;
// gnu::used keeps the string in the object file even though no code reads it. The string ends with
// four dotted numbers and its NUL, which is the form parseMarker accepts.
[[gnu::used]] constexpr char VersionMarker[] = QUIL_MARKER_PREFIX QUIL_STRINGIFY(QUIL_VERSION_MAJOR) "." QUIL_STRINGIFY(
    QUIL_VERSION_MINOR) "." QUIL_STRINGIFY(QUIL_VERSION_PATCH) "." QUIL_STRINGIFY(QUIL_VERSION_TWEAK);

const QString DateTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
// Parsing takes the fields with or without their leading zero.
const QString DateParseFormat = QStringLiteral("d/M/yyyy");
const QString TimeParseFormat = QStringLiteral("H:m:s");

// The four numbers right after the prefix, ended by the string's NUL.
std::optional<FileVersion> parseMarker(QByteArrayView rest)
{
    quint16 numbers[4] = {};
    qsizetype pos = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (pos >= rest.size() || rest[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const qsizetype start = pos;
        uint value = 0;
        while (pos < rest.size() && pos - start < 5 && rest[pos] >= '0' && rest[pos] <= '9')
            value = value * 10 + uint(rest[pos++] - '0');
        if (pos == start || value > 0xFFFF)
            return std::nullopt;
        numbers[n] = quint16(value);
    }
    if (pos >= rest.size() || rest[pos] != '\0')
        return std::nullopt;
    return FileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<FileVersion> findMarker(QByteArrayView bytes)
{
    const QByteArrayView prefix(MarkerPrefix);
    // Every occurrence is tried, not only the first. One that is not followed by four numbers and
    // a NUL, such as a bare copy of the prefix, is skipped, and the search resumes one byte later.
    for (qsizetype at = bytes.indexOf(prefix); at >= 0; at = bytes.indexOf(prefix, at + 1)) {
        if (auto version = parseMarker(bytes.sliced(at + prefix.size())))
            return version;
    }
    return std::nullopt;
}

[[noreturn]] void conversionError(const QString &text, const char *what)
{
    throw EConvertError(QStringLiteral("'%1' não é %2 válida").arg(text, QString::fromUtf8(what)));
}

} // namespace

QByteArray Base64ToStream(const QString &text)
{
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t')
            continue;
        // Non-ASCII characters are refused here because the cast to char below would keep only the
        // low byte. The error quotes at most 20 characters of the text.
        if (c.unicode() > 0x7F)
            conversionError(text.left(20), "uma codificação Base64");
        ascii += char(c.unicode());
    }
    // With AbortOnBase64DecodingErrors, a character outside the alphabet yields no result instead
    // of being skipped.
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        conversionError(text.left(20), "uma codificação Base64");
    return *decoded;
}

QStringList SplitText(const QString &text, const QString &separator)
{
    QString replaced = text;
    // Only a non-empty separator is replaced; with an empty one, the text is split at line breaks
    // alone.
    if (!separator.isEmpty())
        replaced.replace(separator, QStringLiteral("\n"), Qt::CaseInsensitive);
    QStringList lines = replaced.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // One trailing empty line is dropped, so "1.2." gives "1" and "2", and an empty text gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int CompareVersion(const QString &first, const QString &second)
{
    QStringList a = SplitText(first, QStringLiteral("."));
    QStringList b = SplitText(second, QStringLiteral("."));
    // An empty version counts as older than any non-empty one. Two empty versions fall through and
    // compare equal as 0.0.0.0.
    if (a.isEmpty() && !b.isEmpty())
        return 2;
    if (!a.isEmpty() && b.isEmpty())
        return 1;
    while (a.size() < 4)
        a << QStringLiteral("0");
    while (b.size() < 4)
        b << QStringLiteral("0");
    const auto number = [](const QString &part) {
        // Padding on the right turns "5" into 5000 and "05" into 0500, so 1.5 is newer than 1.05;
        // an empty part becomes 0.
        const QString padded = part.leftJustified(4, u'0');
        bool ok = false;
        const int value = padded.toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(padded));
        return value;
    };
    for (int i = 0; i < 4; ++i) {
        const int pa = number(a.at(i));
        const int pb = number(b.at(i));
        if (pa < pb)
            return 2;
        if (pb < pa)
            return 1;
    }
    return 0;
}

QString FormatDateTimeBR(const QDateTime &value)
{
    return QLocale::c().toString(value, DateTimeFormat);
}

QDate StrToDateBR(const QString &text)
{
    const QDate date = QDate::fromString(text, DateParseFormat);
    if (!date.isValid())
        conversionError(text, "uma data");
    return date;
}

QDateTime StrToDateTimeBR(const QString &text)
{
    const QDateTime value = QDateTime::fromString(text, DateParseFormat + u' ' + TimeParseFormat);
    if (!value.isValid())
        conversionError(text, "uma data e hora");
    return value;
}

QTime StrToTimeBR(const QString &text)
{
    const QTime time = QTime::fromString(text, TimeParseFormat);
    if (!time.isValid())
        conversionError(text, "uma hora");
    return time;
}

std::optional<FileVersion> GetFileVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<FileVersion> version;
    // Mapping avoids copying the whole file into memory; when mapping fails, the file is read in
    // full instead.
    if (const uchar *mapped = file.map(0, file.size())) {
        version = findMarker(QByteArrayView(mapped, file.size()));
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        version = findMarker(file.readAll());
    }
    if (version && version->isNull())
        return std::nullopt;
    return version;
}

QString VersionText(const QString &path)
{
    return QStringLiteral("Versão: ") + FileVersionString(path);
}

QString FileVersionString(const QString &path)
{
    const FileVersion v = GetFileVersion(path).value_or(FileVersion{});
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

bool IsInternetReachable()
{
    // Cloudflare's public resolver answers HTTPS on its address; no name lookup can stall.
    return IsHostReachable(QStringLiteral("1.1.1.1"), 443, 1500);
}

bool IsHostReachable(const QString &host, quint16 port, int timeoutMs)
{
    // Plain sockets: the terminal's start does not load Qt's network module for this.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool connected = false;
    QElapsedTimer clock;
    clock.start();
    // Addresses are tried in turn until one connects. They all share the single timeoutMs budget
    // measured by clock, so a slow first address leaves less time for the next.
    for (const addrinfo *a = found; a && !connected; a = a->ai_next) {
        // The socket is non-blocking, so connect returns at once and poll bounds the wait;
        // SOCK_CLOEXEC keeps the descriptor out of child processes.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            // After a signal, poll restarts with only the time still left. Ready is 1 once the
            // socket is writable, but only SO_ERROR below tells whether the connection succeeded.
            do
                ready = poll(&p, 1, int(std::max<qint64>(0, timeoutMs - clock.elapsed())));
            while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t size = sizeof error;
            connected = ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return connected;
}

QDateTime NullDate()
{
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(NullDateValue)), QTime(0, 0));
}

bool IsNullDate(double dayCount)
{
    return dayCount == NullDateValue;
}

bool IsNullDate(const QDateTime &value)
{
    if (!value.isValid())
        return true;
    const QDateTime empty = NullDate();
    // Only date and time are compared, so a value matching NullDate in another time spec still
    // counts as empty.
    return value.date() == empty.date() && value.time() == empty.time();
}

bool CheckSenhaLiberacao(const QString &typed, const QDate &today)
{
    // For 15/03/2024 the product is 15 × 3 × 2024 = 91080, so only the text "91080" matches.
    const qint64 product = qint64(today.day()) * today.month() * today.year();
    return typed == QString::number(product);
}

} // namespace quil
