#include "shell/properties_file.h"

#include "base/exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace quil {

namespace {

const QString CrLf = QStringLiteral("\r\n");
constexpr const char *Windows1252 = "windows-1252";

struct Decoded {
    QString text;
    PropertiesFile::Encoding encoding;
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
                return {decoder(bytes), ours};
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

QByteArray encode(const QString &text, PropertiesFile::Encoding encoding)
{
    using E = PropertiesFile::Encoding;
    using F = QStringConverter::Flag;
    switch (encoding) {
    case E::Utf8: return QStringEncoder(QStringConverter::Utf8)(text);
    case E::Utf8Bom: return QStringEncoder(QStringConverter::Utf8, F::WriteBom)(text);
    case E::Utf16LE: return QStringEncoder(QStringConverter::Utf16LE, F::WriteBom)(text);
    case E::Utf16BE: return QStringEncoder(QStringConverter::Utf16BE, F::WriteBom)(text);
    case E::Utf32LE: return QStringEncoder(QStringConverter::Utf32LE, F::WriteBom)(text);
    case E::Utf32BE: return QStringEncoder(QStringConverter::Utf32BE, F::WriteBom)(text);
    case E::Windows1252: {
        QStringEncoder ansi(Windows1252);
        QByteArray bytes = ansi(text);
        return ansi.hasError() ? QStringEncoder(QStringConverter::Utf8)(text) : bytes;
    }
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
    Decoded decoded = decode(file.readAll());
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
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encode(text, m_encoding)) < 0 || !file.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_path, file.errorString()));
}

} // namespace quil
