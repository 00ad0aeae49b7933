#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quil {

// A settings file of name=value lines (QuilTicket.properties, QuilServer.properties,
// QuilWeb.properties, Logs.properties).
//
// - Lines end in CR LF when written; CR, LF or CR LF are accepted when read.
// - The file keeps its encoding: a byte-order mark (UTF-8, UTF-16, UTF-32) is kept; without
//   one the bytes are UTF-8 when they are valid UTF-8, Windows-1252 otherwise. A file whose
//   bytes are no text in the encoding its mark names is refused: read, they would become
//   other characters, and a save would write those.
// - The name is everything before the first "=" (blanks included) and is looked up without
//   regard to letter case; the first matching line wins. Lines without "=" are not entries,
//   lines that begin with "//" (after blanks) are comments.
// - A value goes on over the following lines that begin with "&" (after blanks), each adding
//   CR LF and the text after the "&".
class PropertiesFile {
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Windows1252 };

    // An empty file at `path`, not yet on disk; written as UTF-8 without a mark.
    explicit PropertiesFile(const QString &path);

    // Throws quil::Exception "File <path> not found!" when the file does not exist.
    static PropertiesFile load(const QString &path);
    static std::optional<PropertiesFile> loadIfExists(const QString &path);
    static bool exists(const QString &path);

    const QString &path() const { return m_path; }
    Encoding encoding() const { return m_encoding; }
    const QStringList &lines() const { return m_lines; }
    // The whole text, lines joined with CR LF.
    QString text() const;

    bool contains(const QString &name) const;
    // Empty when the name has no entry.
    QString value(const QString &name) const;

    // Replaces the entry of that name (with its continuation lines), or appends a new one at
    // the end; an empty value deletes the entry. A value of several lines is written as
    // continuation lines.
    void setValue(const QString &name, const QString &value);
    void appendLine(const QString &line);

    // Writes every line followed by CR LF, in the file's encoding, its byte-order mark
    // included. A Windows-1252 file whose text no longer fits that code page, or whose bytes
    // would read back as another encoding, is written as UTF-8 rather than changing a value.
    // The old file is replaced only once every byte of the new one was written and flushed
    // to the disk; on any failure it stays as it was and quil::Exception says why. The file
    // is readable and writable by its owner only (0600, with the owner's execute bit kept),
    // whatever the umask: settings hold keys and passwords.
    void save() const;

private:
    // Index of the first entry line of that name, or -1.
    qsizetype indexOf(const QString &name) const;
    // Number of continuation lines after line `index`.
    qsizetype continuationCount(qsizetype index) const;

    QString m_path;
    Encoding m_encoding = Encoding::Utf8;
    QStringList m_lines;
};

} // namespace quil
