/*
 * Builds the logging library's configuration from Logs.properties, a file of Log4D-style keys
 * under the "log4d." prefix, and applies it. ConfigureLogging loads that file, or writes the
 * defaults when it is missing. translate then maps the root logger and each named appender to
 * log4cplus keys, with dateFormat, pattern and fileSize rewriting values whose syntax differs.
 * LogSettingsProblem checks the same keys separately and reports the first one it finds wrong.
 */
#include "shell/logging.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "shell/properties_file.h"

#include <QDir>
#include <QRegularExpression>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/initializer.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>

#include <limits>

namespace quil {

namespace {

const QString Prefix = QStringLiteral("log4d.");
const QString Appender = QStringLiteral("log4d.appender.");

// These values go into a new Logs.properties: a rolling file Logs/Logs.txt under the application
// directory, taking every level, with 2 MB per file and 9 backups.
PropertiesFile defaults(const QString &path)
{
    PropertiesFile file(path);
    const QString logFile = QDir::toNativeSeparators(AppPaths::file(QStringLiteral("Logs/Logs.txt")));
    const std::pair<const char *, QString> entries[] = {
        {"log4d.debug", QStringLiteral("TRUE")},
        {"log4d.loggerFactory", QStringLiteral("TLogDefaultLoggerFactory")},
        {"log4d.rootLogger", QStringLiteral("ALL,ROOT")},
        {"log4d.appender.ROOT", QStringLiteral("TLogRollingFileAppender")},
        {"log4d.appender.ROOT.append", QStringLiteral("TRUE")},
        {"log4d.appender.ROOT.fileName", logFile},
        {"log4d.appender.ROOT.errorHandler", QStringLiteral("TLogOnlyOnceErrorHandler")},
        {"log4d.appender.ROOT.layout", QStringLiteral("TLogPatternLayout")},
        {"log4d.appender.ROOT.layout.dateFormat", QStringLiteral("yyyy-mm-dd hh:MM:ss,zzz")},
        {"log4d.appender.ROOT.layout.pattern", QStringLiteral("%d [%p] %c (%t) - %m%n")},
        {"log4d.appender.ROOT.maxBackupIndex", QStringLiteral("9")},
        {"log4d.appender.ROOT.maxFileSize", QStringLiteral("2MB")},
    };
    for (const auto &[key, value] : entries)
        file.setValue(QLatin1String(key), value);
    return file;
}

// A date format of the Log4D settings ("yyyy-mm-dd hh:nn:ss,zzz", letters in any case; "m"
// right after an hour means minutes) as the logging library's strftime-like format.
QString dateFormat(const QString &format)
{
    // Alternatives are tried in order, so "yyyy" wins over "yy" and "mm" wins over "m". Quoted
    // text, a percent sign and any other single character are tokens too.
    static const QRegularExpression token(
        QStringLiteral("yyyy|yy|mm|m|dd|d|hh|h|nn|n|ss|s|zzz|z|\"[^\"]*\"|'[^']*'|%|."),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    bool afterHour = false;
    // Traced for the default "yyyy-mm-dd hh:MM:ss,zzz", the result is "%Y-%m-%d %H:%M:%S,%q". The
    // first mm gives months; the MM after hh gives minutes; zzz becomes %q, the library's
    // milliseconds.
    for (const auto &match : token.globalMatch(format)) {
        const QString t = match.captured().toLower();
        const QChar c = t.at(0);
        if (t == u"yyyy")
            result += QStringLiteral("%Y");
        else if (t == u"yy")
            result += QStringLiteral("%y");
        else if (c == u'm')
            result += afterHour ? QStringLiteral("%M") : QStringLiteral("%m");
        else if (c == u'd')
            result += QStringLiteral("%d");
        else if (c == u'h')
            result += QStringLiteral("%H");
        else if (c == u'n')
            result += QStringLiteral("%M");
        else if (c == u's')
            result += QStringLiteral("%S");
        else if (c == u'z')
            result += QStringLiteral("%q");
        else if (c == u'"' || c == u'\'')
            result += t.mid(1, t.size() - 2).replace(u'%', QStringLiteral("%%"));
        else if (c == u'%')
            result += QStringLiteral("%%");
        else
            result += match.captured();
        // Only letters update the flag, so a separator such as ':' between hh and mm keeps it set.
        // Any other letter, including that mm itself, clears it.
        if (c.isLetter())
            afterHour = c == u'h';
    }
    return result;
}

// A Log4D layout pattern as the library's: the date in local time with the date format, and
// the numeric thread id for %t.
QString pattern(const QString &log4d, const QString &format)
{
    // Each match is a % with its width and alignment modifiers and one letter. "%%" matches with
    // '%' as its letter and is copied as it is, so literal percent signs survive.
    static const QRegularExpression conversion(QStringLiteral("%([-0-9.]*)(.?)"));
    QString result;
    qsizetype last = 0;
    for (const auto &match : conversion.globalMatch(log4d)) {
        result += QStringView(log4d).sliced(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString modifiers = match.captured(1);
        const QString letter = match.captured(2);
        // %d becomes %D with the translated date format in braces, and %t becomes %T. For example,
        // "%d [%p] %c (%t) - %m%n" becomes "%D{...} [%p] %c (%T) - %m%n".
        if (letter == u"d")
            result += u'%' + modifiers + QStringLiteral("D{") + dateFormat(format) + u'}';
        else if (letter == u"t")
            result += u'%' + modifiers + u'T';
        else
            result += match.captured();
    }
    result += QStringView(log4d).sliced(last);
    return result;
}

// "2MB", "512KB", "1GB" or a plain byte count as bytes; the text unchanged otherwise. The
// library reads the limit as an int and takes anything beyond it for its smallest size, so
// larger limits are held at the largest it reads.
QString fileSize(const QString &value)
{
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d+)\\s*(KB|MB|GB)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = size.match(value);
    if (!match.hasMatch())
        return value;
    const QString unit = match.captured(2).toUpper();
    const int power = unit.isEmpty() ? 0 : unit == u"KB" ? 1 : unit == u"MB" ? 2 : 3;
    constexpr qint64 largest = std::numeric_limits<int>::max();
    bool ok = false;
    const qint64 count = match.captured(1).toLongLong(&ok);
    const int shift = 10 * power;
    // For "2MB" the shift is 20 and the result is 2097152. For "4GB", 4 exceeds 2147483647 >> 30 =
    // 1, so the limit becomes 2147483647. A count too long for qint64 fails toLongLong and also
    // gets 2147483647.
    return QString::number(ok && count <= (largest >> shift) ? count << shift : largest);
}

QString appenderClass(const QString &log4d)
{
    if (log4d == u"TLogRollingFileAppender")
        return QStringLiteral("log4cplus::RollingFileAppender");
    if (log4d == u"TLogFileAppender")
        return QStringLiteral("log4cplus::FileAppender");
    if (log4d == u"TLogNullAppender")
        return QStringLiteral("log4cplus::NullAppender");
    return log4d;
}

void put(log4cplus::helpers::Properties &props, const QString &key, const QString &value)
{
    props.setProperty(key.toStdString(), value.toStdString());
}

// Logs.properties as the library's configuration: the root logger with its level and
// appenders, and per appender its class, file, append switch, size limit, backups and layout.
log4cplus::helpers::Properties translate(const PropertiesFile &file)
{
    log4cplus::helpers::Properties props;
    // The Log4D value, a level followed by appender names such as "ALL,ROOT", is passed on
    // unchanged because the library reads the same form.
    put(props, QStringLiteral("log4cplus.rootLogger"), file.value(Prefix + QStringLiteral("rootLogger")));

    QStringList appenders = file.value(Prefix + QStringLiteral("rootLogger")).split(u',');
    appenders.removeFirst(); // the level
    for (QString name : appenders) {
        name = name.trimmed();
        const QString from = Appender + name;
        const QString to = QStringLiteral("log4cplus.appender.") + name;
        put(props, to, appenderClass(file.value(from)));
        put(props, to + QStringLiteral(".File"), file.value(from + QStringLiteral(".fileName")));
        put(props, to + QStringLiteral(".CreateDirs"), QStringLiteral("true"));
        // Optional keys are passed on only when present, so the library's own defaults apply
        // otherwise. The append switch is lower-cased, so "TRUE" becomes "true".
        if (file.contains(from + QStringLiteral(".append")))
            put(props, to + QStringLiteral(".Append"), file.value(from + QStringLiteral(".append")).toLower());
        if (file.contains(from + QStringLiteral(".maxFileSize")))
            put(props, to + QStringLiteral(".MaxFileSize"), fileSize(file.value(from + QStringLiteral(".maxFileSize"))));
        if (file.contains(from + QStringLiteral(".maxBackupIndex")))
            put(props, to + QStringLiteral(".MaxBackupIndex"), file.value(from + QStringLiteral(".maxBackupIndex")));
        // Only the pattern layout is translated; an appender with any other layout gets no layout
        // key.
        if (file.value(from + QStringLiteral(".layout")) == u"TLogPatternLayout") {
            put(props, to + QStringLiteral(".layout"), QStringLiteral("log4cplus::PatternLayout"));
            put(props, to + QStringLiteral(".layout.ConversionPattern"),
                pattern(file.value(from + QStringLiteral(".layout.pattern")),
                        file.value(from + QStringLiteral(".layout.dateFormat"))));
        }
    }
    return props;
}

PropertiesFile loadOrCreate()
{
    const QString path = AppPaths::file(QStringLiteral("Logs.properties"));
    if (auto existing = PropertiesFile::loadIfExists(path))
        return *existing;
    PropertiesFile file = defaults(path);
    QDir(AppPaths::dir()).mkpath(QStringLiteral("Logs"));
    try {
        file.save();
    } catch (const Exception &e) {
        // The log still goes where the defaults say; the settings file comes at the next start.
        log4cplus::helpers::LogLog::getLogLog()->error(e.message().toStdString());
    }
    return file;
}

} // namespace

// Returns the first problem found as a Portuguese message, or an empty string when all is well.
// All is well when the root logger names a known level and each appender has a known class, a file
// name unless it is the null appender, and a usable size limit when one is given.
QString LogSettingsProblem(const PropertiesFile &file)
{
    static const QStringList levels = {QStringLiteral("ALL"),  QStringLiteral("TRACE"), QStringLiteral("DEBUG"),
                                       QStringLiteral("INFO"), QStringLiteral("WARN"),  QStringLiteral("ERROR"),
                                       QStringLiteral("FATAL"), QStringLiteral("OFF")};
    const QString rootKey = Prefix + QStringLiteral("rootLogger");
    const QString root = file.value(rootKey);
    if (root.trimmed().isEmpty())
        return QStringLiteral("%1 não informado").arg(rootKey);
    QStringList appenders = root.split(u',');
    const QString level = appenders.takeFirst().trimmed();
    if (!levels.contains(level, Qt::CaseInsensitive))
        return QStringLiteral("%1: nível \"%2\" desconhecido").arg(rootKey, level);
    if (appenders.isEmpty())
        return QStringLiteral("%1 não tem appender").arg(rootKey);
    for (QString name : appenders) {
        name = name.trimmed();
        const QString key = Appender + name;
        const QString kind = file.value(key);
        // appenderClass returns an unknown name unchanged, so equality here means the appender is
        // unknown. An empty entry, as left by "ALL,ROOT,", fails here too.
        if (appenderClass(kind) == kind)
            return QStringLiteral("%1: appender \"%2\" desconhecido").arg(key, kind);
        if (kind != u"TLogNullAppender" && file.value(key + QStringLiteral(".fileName")).trimmed().isEmpty())
            return QStringLiteral("%1.fileName não informado").arg(key);
        const QString size = file.value(key + QStringLiteral(".maxFileSize"));
        // A size is refused only when fileSize leaves it unchanged and it is not a positive
        // number. "2MB" becomes bytes and passes, and "1000" stays the same but is positive; "0"
        // and "abc" fail.
        if (file.contains(key + QStringLiteral(".maxFileSize")) && fileSize(size) == size && size.toLongLong() <= 0)
            return QStringLiteral("%1.maxFileSize: \"%2\" não é um tamanho").arg(key, size);
    }
    return {};
}

void ConfigureLogging()
{
    // Being static, the initializer sets up the library once per process and stays in place until
    // exit, however often ConfigureLogging runs.
    static log4cplus::Initializer initializer;
    log4cplus::helpers::Properties props;
    try {
        props = translate(loadOrCreate());
    } catch (const Exception &e) { // an unreadable Logs.properties: no log, but the terminal runs
        log4cplus::helpers::LogLog::getLogLog()->error(e.message().toStdString());
    }
    // Clearing the previous configuration first keeps a second call from adding its appenders to
    // those already present. When props is empty, the result has no appenders.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    log4cplus::PropertyConfigurator(props).configure();
}

} // namespace quil
