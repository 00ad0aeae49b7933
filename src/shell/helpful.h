#pragma once

#include "base/exception.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>
#include <optional>

namespace quil {

// A text that is not the number, date, time or Base64 text it should be.
QUIL_EXCEPTION(EConvertError, Exception);

// Decodes standard Base64 (pictures and logos received as text). Line breaks and blanks
// between the characters are skipped; anything else outside the alphabet throws EConvertError.
QByteArray Base64ToStream(const QString &text);

// Splits at every occurrence of the separator (any letter case) and at line breaks. An empty
// text gives no lines, a final separator no empty last line.
QStringList SplitText(const QString &text, const QString &separator);

// Compares dotted versions: 0 equal, 1 the first is newer, 2 the second is newer. Missing
// parts count as 0 and parts are compared as leading digits of a fraction (1.2 is newer than
// 1.10; 1.5 equals 1.5.0.0). A part that is not a number throws EConvertError.
int CompareVersion(const QString &first, const QString &second);

// The fixed Brazilian formats of every date exchanged with the server store and the web
// service, whatever the locale: "dd/mm/yyyy hh:mm:ss", "dd/mm/yyyy", "hh:mm:ss".
// Parsing also accepts fields without their leading zero; anything else throws EConvertError.
QString FormatDateTimeBR(const QDateTime &value);
QDate StrToDateBR(const QString &text);
QDateTime StrToDateTimeBR(const QString &text);
QTime StrToTimeBR(const QString &text);

// Version numbers compiled into a program file (major, minor, release, build).
struct FileVersion {
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
    bool isNull() const { return major == 0 && minor == 0 && release == 0 && build == 0; }
};

// Finds the version marker that every program of the terminal carries in its file. Nothing
// when the file is unreadable, has no marker or its version is 0.0.0.0.
std::optional<FileVersion> GetFileVersion(const QString &path);
// "Versão: a.b.c.d" of the file; a file without version gives "Versão: 0.0.0.0".
QString VersionText(const QString &path);
// "a.b.c.d" of the file, 0.0.0.0 without version.
QString FileVersionString(const QString &path);

// Whether a TCP connection to a well-known public address opens within a short time-out.
// Asked anew on every call; every failure is false.
bool IsInternetReachable();
// The same check against a numeric address (a name look-up could outlast the time-out)
// and port, within timeoutMs.
bool IsHostReachable(const QString &host, quint16 port, int timeoutMs);

// The date editors' empty value: the day count -700000.0 (days since 30/12/1899).
inline constexpr double NullDateValue = -700000.0;
// The date-time that day count stands for (00:00 on 18/06/-18).
QDateTime NullDate();
// True for the day count -700000.0, exactly.
bool IsNullDate(double dayCount);
// True for a null (or invalid) QDateTime, the form an empty date takes in this program, and
// for the date-time of the day count -700000.0.
bool IsNullDate(const QDateTime &value);

// The daily reprint password: day x month x four-digit year of `today`, as decimal text.
bool CheckSenhaLiberacao(const QString &typed, const QDate &today = QDate::currentDate());

} // namespace quil
