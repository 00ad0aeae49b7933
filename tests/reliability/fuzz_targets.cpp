#include "reliability/fuzz_targets.h"

#include "base/currency.h"
#include "shell/helpful.h"
#include "shell/properties_file.h"
#include "web/dto.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace quil::test {

namespace {

void check(bool ok, const std::string &what)
{
    if (!ok)
        throw FuzzFinding(what);
}

QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Expected refusals: the terminal's own exceptions (EConvertError, the JSON errors, ...).
template <class F>
void refusing(F &&f)
{
    try {
        f();
    } catch (const FuzzFinding &) {
        throw;
    } catch (const Exception &) {
    }
}

// Read, write, read again: the second reading must write the same text.
template <class R>
void recordRoundTrip(std::string_view json, bool list)
{
    refusing([&] {
        if (list) {
            const std::string once = json::writeList(json::readList<R>(json));
            check(json::writeList(json::readList<R>(once)) == once, "list round trip changed " + once);
        } else {
            const std::string once = json::writeRecord(json::readRecord<R>(json));
            check(json::writeRecord(json::readRecord<R>(once)) == once, "record round trip changed " + once);
        }
    });
}

// The first byte chooses the record kind and whether a list of it is read.
void records(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return;
    using Reader = void (*)(std::string_view, bool);
    static const Reader readers[] = {
        recordRoundTrip<TCategoriaDTO>,         recordRoundTrip<TOrganizadorDTO>,
        recordRoundTrip<TFichaViaDTO>,          recordRoundTrip<TFichaDTO>,
        recordRoundTrip<TIngressoDTO>,          recordRoundTrip<TCamaroteCompradorDTO>,
        recordRoundTrip<TCamaroteDTO>,          recordRoundTrip<TEventoDTO>,
        recordRoundTrip<TFichaVendaDTO>,        recordRoundTrip<TFichaReimpressaoDTO>,
        recordRoundTrip<TIngressoReimpressaoDTO>, recordRoundTrip<TEquipamentoCaixaDTO>,
        recordRoundTrip<TEquipamentoDTO>,       recordRoundTrip<TServidorEquipamentoDTO>,
        recordRoundTrip<TServidorDTO>,          recordRoundTrip<TVersaoDTO>,
        recordRoundTrip<TSituacaoDTO>,
    };
    constexpr std::size_t kinds = sizeof readers / sizeof readers[0];
    readers[data[0] % kinds](std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1),
                             (data[0] / kinds) % 2 == 1);
}

// Loaded, saved and loaded again: the same text and the same value for every name (a file
// whose bytes are no text in its marked encoding is refused, never rewritten).
void properties(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.properties"));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    refusing([&] {
        const PropertiesFile first = PropertiesFile::load(path);
        first.save();
        const PropertiesFile second = PropertiesFile::load(path);
        check(second.text() == first.text(), "text changed by save: " + utf8(first.text()));
        for (const QString &line : first.lines()) {
            const QString name = line.section(QLatin1Char('='), 0, 0);
            check(second.value(name) == first.value(name), "value of " + utf8(name) + " changed by save");
        }
    });
}

// Dates: whatever parses formats back to a text that parses to the same value.
void dates(const std::uint8_t *data, std::size_t size)
{
    const QString s = text(data, size);
    refusing([&] {
        const QDateTime t = StrToDateTimeBR(s);
        check(StrToDateTimeBR(FormatDateTimeBR(t)) == t, "date-time round trip: " + utf8(s));
    });
    refusing([&] {
        const QDate d = StrToDateBR(s);
        check(d.isValid() && StrToDateBR(d.toString(QStringLiteral("dd/MM/yyyy"))) == d, "date round trip: " + utf8(s));
    });
    refusing([&] {
        const QTime t = StrToTimeBR(s);
        check(t.isValid() && StrToTimeBR(t.toString(QStringLiteral("hh:mm:ss"))) == t, "time round trip: " + utf8(s));
    });
}

// Two versions split at the first NUL: the answer is one of 0, 1, 2 and mirrors when swapped.
void versions(const std::uint8_t *data, std::size_t size)
{
    const QString s = text(data, size);
    const qsizetype cut = s.indexOf(QChar(0));
    const QString a = cut < 0 ? s : s.left(cut), b = cut < 0 ? QString() : s.mid(cut + 1);
    refusing([&] {
        const int ab = CompareVersion(a, b), ba = CompareVersion(b, a);
        check(ab >= 0 && ab <= 2, "answer out of range");
        check(ab == (ba == 0 ? 0 : 3 - ba), "not symmetric: " + utf8(a) + " / " + utf8(b));
        check(CompareVersion(a, a) == 0, "not equal to itself: " + utf8(a));
    });
}

// Text and separator split at the first NUL: no line keeps a line break or the separator.
void split(const std::uint8_t *data, std::size_t size)
{
    const QString s = text(data, size);
    const qsizetype cut = s.indexOf(QChar(0));
    const QString t = cut < 0 ? s : s.mid(cut + 1), sep = cut < 0 ? QStringLiteral(";") : s.left(cut);
    refusing([&] {
        const QStringList lines = SplitText(t, sep);
        qsizetype total = 0;
        for (const QString &line : lines) {
            check(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), "line break kept");
            total += line.size();
        }
        check(total <= t.size(), "lines longer than the text");
        check(!t.isEmpty() || lines.isEmpty(), "lines from an empty text");
    });
}

// Whatever decodes encodes back to a text that decodes to the same bytes.
void base64(const std::uint8_t *data, std::size_t size)
{
    const QString s = text(data, size);
    refusing([&] {
        const QByteArray bytes = Base64ToStream(s);
        check(Base64ToStream(QString::fromLatin1(bytes.toBase64())) == bytes, "base64 round trip: " + utf8(s));
        QString compact = s;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        check(bytes == QByteArray::fromBase64(compact.toLatin1()), "differs from the standard decoder: " + utf8(s));
    });
}

// Amounts: whatever parses, with either separator, prints to a text that parses back to it.
void currency(const std::uint8_t *data, std::size_t size)
{
    const QString s = text(data, size);
    for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
        refusing([&] {
            const std::optional<Currency> c = Currency::parse(s, separator);
            if (!c)
                return;
            const QString plain = c->toPlainString(4);
            check(Currency::parse(plain, QLatin1Char('.')) == c, "plain text round trip: " + utf8(s) + " -> " + utf8(plain));
            const QString cents = c->toPlainString(2);
            check(Currency::parse(cents, QLatin1Char('.')) == c->roundedToCents(), "cents round trip: " + utf8(s));
        });
    }
}

const FuzzTarget targets[] = {
    {"records", records}, {"properties", properties}, {"dates", dates}, {"versions", versions},
    {"split", split},     {"base64", base64},         {"currency", currency},
};

} // namespace

std::span<const FuzzTarget> fuzzTargets()
{
    return targets;
}

const FuzzTarget *findFuzzTarget(const std::string &name)
{
    for (const FuzzTarget &t : targets)
        if (name == t.name)
            return &t;
    return nullptr;
}

} // namespace quil::test
