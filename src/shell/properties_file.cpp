#include "shell/properties_file.h"

#include "base/exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quil {

namespace {

const QString CrLf = QStringLiteral("\r\n");
constexpr const char *Windows1252 = "windows-1252";

struct Decoded {
    QString text;
    PropertiesFile::Encoding encoding;
    // Bytes that are no text in the encoding its mark names: read, they became replacement
    // characters, and written back they would change a value.
    bool invalid = false;
};

Decoded decode(const QByteArray &bytes)
{
    using E = PropertiesFile::Encoding;
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        // encodingForData only answers from a byte-order mark here.
        static const std::pair<QStringConverter::Encoding, E> known[] = {
            {QStringConverter::Utf8, E::Utf8Bom},       {QStringConverter::Utf16LE, E::Utf16LE},
            {QStringConverter::Utf16BE, E::Utf16BE},    {QStringConverter::Utf32LE, E::Utf32LE},
            {QStringConverter::Utf32BE, E::Utf32BE},
        };
        for (const auto &[qt, ours] : known) {
            if (qt == *bom) {
                QStringDecoder decoder(qt);
                QString text = decoder(bytes);
                return {std::move(text), ours, decoder.hasError()};
            }
        }
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return {text, E::Utf8};
    QStringDecoder ansi(Windows1252);
    return {ansi(bytes), E::Windows1252};
}

QByteArray byteOrderMark(PropertiesFile::Encoding encoding)
{
    using E = PropertiesFile::Encoding;
    switch (encoding) {
    case E::Utf8Bom: return QByteArrayLiteral("\xEF\xBB\xBF");
    case E::Utf16LE: return QByteArrayLiteral("\xFF\xFE");
    case E::Utf16BE: return QByteArrayLiteral("\xFE\xFF");
    case E::Utf32LE: return QByteArray("\xFF\xFE\0\0", 4);
    case E::Utf32BE: return QByteArray("\0\0\xFE\xFF", 4);
    case E::Utf8:
    case E::Windows1252: return {};
    }
    Q_UNREACHABLE();
}

// The text in that encoding, with its byte-order mark also when the text is empty; nothing
// when a character does not fit the code page.
std::optional<QByteArray> encode(const QString &text, PropertiesFile::Encoding encoding)
{
    using E = PropertiesFile::Encoding;
    const auto converter = [&]() -> QStringEncoder {
        switch (encoding) {
        case E::Utf8:
        case E::Utf8Bom: return QStringEncoder(QStringConverter::Utf8);
        case E::Utf16LE: return QStringEncoder(QStringConverter::Utf16LE);
        case E::Utf16BE: return QStringEncoder(QStringConverter::Utf16BE);
        case E::Utf32LE: return QStringEncoder(QStringConverter::Utf32LE);
        case E::Utf32BE: return QStringEncoder(QStringConverter::Utf32BE);
        case E::Windows1252: return QStringEncoder(Windows1252);
        }
        Q_UNREACHABLE();
    };
    QStringEncoder encoder = converter();
    QByteArray bytes = byteOrderMark(encoding) + QByteArray(encoder(text));
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

// The bytes to write: in the file's own encoding when they read back as the same text in
// that encoding. Otherwise (a character the code page lacks, or code-page bytes that would
// read as UTF-8 or begin with a byte-order mark once a line was removed) as UTF-8, which
// reads back as written.
QByteArray encodeForSave(const QString &text, PropertiesFile::Encoding encoding)
{
    using E = PropertiesFile::Encoding;
    for (const E candidate : {encoding, E::Utf8, E::Utf8Bom}) {
        if (const auto bytes = encode(text, candidate)) {
            const Decoded back = decode(*bytes);
            if (back.text == text && (back.encoding == candidate || candidate != encoding))
                return *bytes;
        }
    }
    // Only text that came from no file (a lone surrogate put in by a caller) gets here.
    return byteOrderMark(E::Utf8Bom) + text.toUtf8();
}

QString encodingName(PropertiesFile::Encoding encoding)
{
    using E = PropertiesFile::Encoding;
    switch (encoding) {
    case E::Utf8Bom: return QStringLiteral("UTF-8");
    case E::Utf16LE:
    case E::Utf16BE: return QStringLiteral("UTF-16");
    case E::Utf32LE:
    case E::Utf32BE: return QStringLiteral("UTF-32");
    case E::Utf8: return QStringLiteral("UTF-8");
    case E::Windows1252: return QStringLiteral("Windows-1252");
    }
    Q_UNREACHABLE();
}

// Lines split at CR LF, CR or LF; a final line break does not start another line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// Read and write for the owner, and what else the owner had of an existing file.
mode_t privateMode(const QString &path)
{
    struct stat info {};
    const mode_t owner = S_IRUSR | S_IWUSR;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return owner;
    return (info.st_mode & S_IRWXU) | owner;
}

bool isComment(const QString &line)
{
    return line.trimmed().startsWith(QStringLiteral("//"));
}

bool isContinuation(const QString &line)
{
    return line.trimmed().startsWith(u'&');
}

} // namespace

PropertiesFile::PropertiesFile(const QString &path)
    : m_path(path)
{
}

bool PropertiesFile::exists(const QString &path)
{
    return QFileInfo(path).isFile();
}

PropertiesFile PropertiesFile::load(const QString &path)
{
    if (!exists(path))
        throw Exception(QStringLiteral("File %1 not found!").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    Decoded decoded = decode(bytes);
    // The decoders let some of those bytes through without an error (a lone surrogate, some
    // code points past the last): text that does not encode back to the same bytes is none.
    if (!decoded.invalid && !byteOrderMark(decoded.encoding).isEmpty())
        decoded.invalid = encode(decoded.text, decoded.encoding) != bytes;
    if (decoded.invalid) {
        // Read, those bytes would become other characters, and the next save would write
        // those: the terminal never changes a value, so it does not take the file.
        throw Exception(QStringLiteral("O arquivo %1 não pode ser lido: ele começa com a marca de %2, mas tem bytes que "
                                       "não são texto nessa codificação. Corrija-o num editor de texto; o terminal "
                                       "não o altera.")
                            .arg(path, encodingName(decoded.encoding)));
    }
    PropertiesFile result(path);
    result.m_encoding = decoded.encoding;
    result.m_lines = splitLines(decoded.text);
    return result;
}

std::optional<PropertiesFile> PropertiesFile::loadIfExists(const QString &path)
{
    if (!exists(path))
        return std::nullopt;
    return load(path);
}

QString PropertiesFile::text() const
{
    return m_lines.join(CrLf);
}

qsizetype PropertiesFile::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && !isComment(line) && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype PropertiesFile::continuationCount(qsizetype index) const
{
    qsizetype n = 0;
    while (index + 1 + n < m_lines.size() && isContinuation(m_lines.at(index + 1 + n)))
        ++n;
    return n;
}

bool PropertiesFile::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QString PropertiesFile::value(const QString &name) const
{
    const qsizetype index = indexOf(name);
    if (index < 0)
        return {};
    const QString &line = m_lines.at(index);
    QString result = line.mid(line.indexOf(u'=') + 1);
    const qsizetype count = continuationCount(index);
    for (qsizetype i = index + 1; i <= index + count; ++i) {
        const QString &next = m_lines.at(i);
        result += CrLf + next.mid(next.indexOf(u'&') + 1);
    }
    return result;
}

void PropertiesFile::setValue(const QString &name, const QString &value)
{
    const qsizetype index = indexOf(name);
    if (index >= 0)
        m_lines.remove(index, 1 + continuationCount(index));
    if (value.isEmpty())
        return;

    QStringList entry;
    for (const QString &part : splitLines(value))
        entry << (entry.isEmpty() ? name + u'=' + part : u'&' + part);
    const qsizetype at = index >= 0 ? index : m_lines.size();
    for (qsizetype i = 0; i < entry.size(); ++i)
        m_lines.insert(at + i, entry.at(i));
}

void PropertiesFile::appendLine(const QString &line)
{
    m_lines << line;
}

void PropertiesFile::save() const
{
    QString text;
    for (const QString &line : m_lines)
        text += line + CrLf;
    const QByteArray bytes = encodeForSave(text, m_encoding);
    const auto failed = [&](const QString &reason) {
        return Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1 (o arquivo anterior foi mantido): %2").arg(m_path, reason));
    };
    // Unbuffered, so that a failed write (a full disk) is seen by the write itself: a write
    // buffered to the close is flushed where QSaveFile no longer looks at its result.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed(file.errorString());
    // Settings hold keys and passwords: only the owner reads them, whatever the umask, and
    // the new file never opens up what the old one kept closed.
    if (::fchmod(file.handle(), privateMode(m_path)) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throw failed(reason);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError
            ? file.errorString()
            : QStringLiteral("o disco aceitou só parte dos dados (disco cheio?)");
        file.cancelWriting();
        throw failed(reason);
    }
    // The new file must be on the disk before it replaces the old one.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throw failed(reason);
    }
    if (!file.commit())
        throw failed(file.errorString());
}

} // namespace quil
