/*
 * Works out why an encrypted store will not open by reading its bytes directly with OpenSSL, with
 * no engine connection except one immutable one. It rebuilds the page keys from the passphrase and
 * the salt in the file's first 16 bytes, checks each page's HMAC, decrypts the first page's header
 * to get the stated page count, and walks the write-ahead log beside the file. InspectStoreFile
 * tries the faults in a fixed order and stops at the first that holds. StoreFileProblem then turns
 * the Fault into the operator's message, and StoreRawKey reuses the same derivation to give the
 * engine a precomputed key.
 */
#include "ticket/store/store_file_check.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>

namespace quil {

namespace {

// The engine's defaults, which the terminal keeps.
constexpr int PageSize = 1024;
constexpr int SaltSize = 16;
constexpr int KdfIterations = 64000;
constexpr int HmacKdfIterations = 2;
constexpr int KeySize = 32;
constexpr int IvSize = 16;
constexpr int HmacSize = 20; // SHA-1
// Each page ends with its IV at PageSize - Reserve, followed at once by its HMAC; 16 + 20 = 36
// bytes, rounded up to three 16-byte blocks, makes 48.
constexpr int Reserve = 48;  // IV and HMAC rounded up to whole cipher blocks
constexpr int WalHeaderSize = 32;
constexpr int WalFrameHeaderSize = 24;

// These are the first 16 bytes of an unencrypted SQLite file; an encrypted store keeps its salt
// there instead.
const QByteArray PlainHeader("SQLite format 3\0", 16);

struct PageKeys {
    QByteArray cipher;
    QByteArray hmac;
};

QByteArray pbkdf2(const QByteArray &pass, const QByteArray &salt, int iterations)
{
    QByteArray out(KeySize, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                           int(salt.size()), iterations, KeySize, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// The cipher key takes the full KdfIterations. The HMAC key is derived from the cipher key in
// HmacKdfIterations rounds, with the salt masked byte by byte, so the two keys differ even for the
// same passphrase and salt.
PageKeys pageKeys(const QByteArray &passphrase, const QByteArray &salt)
{
    PageKeys keys;
    keys.cipher = pbkdf2(passphrase, salt, KdfIterations);
    QByteArray hmacSalt = salt;
    for (char &c : hmacSalt)
        c = char(c ^ 0x3a);
    keys.hmac = pbkdf2(keys.cipher, hmacSalt, HmacKdfIterations);
    return keys;
}

// The first page's salt is outside both the ciphertext and the code.
bool authentic(const PageKeys &keys, const char *page, quint32 number)
{
    // The signed bytes run from the start of the ciphertext through the IV: 1024 - 48 + 16 = 992
    // bytes on most pages, and 976 on page 1, whose first 16 bytes are the salt. The page number
    // is appended as 4 little-endian bytes, so a page copied to another position fails.
    const int from = number == 1 ? SaltSize : 0;
    const int signedLength = PageSize - Reserve + IvSize - from;
    QByteArray signedPart(page + from, signedLength);
    const char pgno[4] = {char(number), char(number >> 8), char(number >> 16), char(number >> 24)};
    signedPart.append(pgno, sizeof pgno);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), keys.hmac.constData(), int(keys.hmac.size()),
         reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()), mac, &macLength);
    // Only the first 20 bytes of the digest are compared, against the code stored right after the
    // IV; SHA-1 yields exactly 20.
    return QByteArray::fromRawData(page + PageSize - Reserve + IvSize, HmacSize)
        == QByteArray::fromRawData(reinterpret_cast<const char *>(mac), HmacSize);
}

// The database size in pages that the first page's header states, or 0 when the header
// does not vouch for it (its change counter and its "valid for" counter differ).
qint64 statedPages(const PageKeys &keys, const char *page)
{
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Page 1's ciphertext runs from byte 16 to the IV at byte 976. That is 960 bytes, 60 whole AES
    // blocks, so padding is off and all 960 must come out.
    const int length = PageSize - Reserve - SaltSize;
    // The 32 spare bytes leave room for output beyond the input length that EVP_DecryptUpdate may
    // write.
    QByteArray plain(length + 32, '\0');
    int written = 0;
    // Any failure to set up or decrypt also yields 0, and 0 never exceeds the file's pages, so
    // InspectStoreFile then does not report Shorter.
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(keys.cipher.constData()),
                              reinterpret_cast<const unsigned char *>(page + PageSize - Reserve))
            != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                             reinterpret_cast<const unsigned char *>(page + SaltSize), length)
            != 1
        || written != length)
        return 0;
    // The decrypted text starts at file offset 16, so a header field at offset N sits at N - 16.
    // For example, the page count at 28 is plain[12..16), read big-endian.
    const auto at = [&](int offset) { return plain.mid(offset - SaltSize, 4); };
    if (at(24) != at(92))
        return 0;
    const QByteArray n = at(28);
    return qint64(uchar(n[0])) << 24 | qint64(uchar(n[1])) << 16 | qint64(uchar(n[2])) << 8 | qint64(uchar(n[3]));
}

// Reads four bytes as an unsigned big-endian 32-bit word, the form in which the log's header
// fields and checksums are stored.
quint32 bigEndian(const char *p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | quint32(uchar(p[3]));
}

// The engine's running checksum of a write-ahead log; it replays frames only while it holds.
struct WalChecksum {
    bool bigEndianWords;
    quint32 s1 = 0, s2 = 0;
    void add(const char *data, int length)
    {
        // Takes the data as pairs of 32-bit words and ignores a tail under 8 bytes; every caller
        // passes 24, 8 or 1024 bytes. When the log's magic number has its low bit clear, the words
        // are little-endian, hence the swap of the big-endian read.
        for (int i = 0; i + 8 <= length; i += 8) {
            quint32 x0 = bigEndian(data + i), x1 = bigEndian(data + i + 4);
            if (!bigEndianWords) {
                x0 = __builtin_bswap32(x0);
                x1 = __builtin_bswap32(x1);
            }
            // Each sum feeds the next, so a changed byte alters every checksum after it; the
            // unsigned additions wrap modulo 2^32.
            s1 += x0 + s2;
            s2 += x1 + s1;
        }
    }
    bool matches(const char *p) const { return bigEndian(p) == s1 && bigEndian(p + 4) == s2; }
};

// Whether the frames the engine would replay from the log beside the store fail under the
// store's keys: a log of another store (or another key) left beside it.
bool foreignLog(const QString &path, const PageKeys &keys)
{
    // No log, or a log that cannot be opened, counts as not foreign.
    QFile file(path + QStringLiteral("-wal"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(WalHeaderSize);
    // Only a log with the magic number (in either byte order) and this store's 1024-byte page size
    // is examined; anything else returns false.
    if (header.size() < WalHeaderSize || (bigEndian(header.constData()) & ~1u) != 0x377f0682u
        || bigEndian(header.constData() + 8) != PageSize)
        return false;
    // The header's own checksum covers its first 24 bytes and seeds the running sum carried
    // through the frames.
    WalChecksum sum{(bigEndian(header.constData()) & 1u) != 0};
    sum.add(header.constData(), 24);
    if (!sum.matches(header.constData() + 24))
        return false;
    int replayed = 0, failing = 0;
    for (;;) {
        // Each frame is a 24-byte header followed by one page. The header holds the page number at
        // 0, the log's salts at 8 (which must match the header's at 16) and the cumulative
        // checksum at 16.
        const QByteArray frame = file.read(WalFrameHeaderSize + PageSize);
        if (frame.size() < WalFrameHeaderSize + PageSize || frame.mid(8, 8) != header.mid(16, 8))
            break;
        // The chain covers the frame header's first 8 bytes and the page. The first frame that
        // breaks it ends the walk, as the engine stops replaying there.
        WalChecksum next = sum;
        next.add(frame.constData(), 8);
        next.add(frame.constData() + WalFrameHeaderSize, PageSize);
        if (!next.matches(frame.constData() + 16))
            break;
        sum = next;
        ++replayed;
        if (!authentic(keys, frame.constData() + WalFrameHeaderSize, bigEndian(frame.constData())))
            ++failing;
    }
    // The log is foreign only when at least one frame would replay and every replayed frame fails.
    // For example, 3 replayed with 2 failing returns false, because one authenticating frame ties
    // the log to this store.
    return replayed > 0 && failing == replayed;
}

// The tables whose every row and column no longer reads, through a connection that reads the
// file alone (immutable: no lock, no log, nothing created beside it).
QStringList unreadableTables(const QString &path, const QByteArray &key)
{
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(uri.toEncoded().constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE, nullptr);
    // The handle is closed even when the open fails, since sqlite3_open_v2 can still allocate one.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    // A failed open or keying gives an empty list, the same result as no unreadable table.
    if (rc != SQLITE_OK || sqlite3_key(raw, key.constData(), int(key.size())) != SQLITE_OK)
        return {};
    const auto rows = [&](const QByteArray &sql, QStringList *names) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(raw, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            return false;
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(stmt, sqlite3_finalize);
        int step = SQLITE_OK;
        // A table counts as read only when stepping reaches SQLITE_DONE. An error from a damaged
        // page ends the loop early and makes rows() false.
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sqlite3_column_blob(stmt, c); // reads the value's overflow pages too
            if (names)
                *names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        }
        return step == SQLITE_DONE;
    };
    QStringList tables;
    // If the schema table itself does not read, no table can be listed, so it is reported by
    // itself.
    if (!rows("SELECT name FROM sqlite_master WHERE type = 'table'", &tables))
        return {QStringLiteral("sqlite_master")};
    QStringList unreadable;
    for (const QString &table : tables) {
        // Doubling embedded quotes keeps any table name a single identifier. NOT INDEXED makes the
        // scan go through the table's own pages rather than through an index.
        const QString quoted = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\""))
            + QLatin1Char('"');
        if (!rows(QStringLiteral("SELECT * FROM %1 NOT INDEXED").arg(quoted).toUtf8(), nullptr))
            unreadable << table;
    }
    return unreadable;
}

QString pageList(const std::vector<qint64> &pages)
{
    QStringList numbers;
    // At most ten numbers are shown, then an ellipsis; twelve failing pages show the first ten
    // followed by "…".
    for (size_t i = 0; i < pages.size() && i < 10; ++i)
        numbers << QString::number(pages[i]);
    if (pages.size() > 10)
        numbers << QStringLiteral("…");
    return numbers.join(QStringLiteral(", "));
}

// The whole pages of the file whose code fails; a partial page at the end is not read.
std::vector<qint64> pagesFailing(QFile &file, const QByteArray &key)
{
    // InspectStoreFile has already read page 1 from the same file, so the position is reset before
    // the salt is taken.
    file.seek(0);
    QByteArray page = file.read(PageSize);
    const PageKeys keys = pageKeys(key, page.left(SaltSize));
    std::vector<qint64> bad;
    // Numbering starts at 1, and the loop ends at the first short read, so a trailing partial page
    // or an empty file adds nothing.
    for (quint32 n = 1; page.size() == PageSize; ++n, page = file.read(PageSize)) {
        if (!authentic(keys, page.constData(), n))
            bad.push_back(n);
    }
    return bad;
}

} // namespace

std::vector<qint64> StorePagesFailingAuthentication(const QString &path, const QByteArray &key)
{
    QFile file(path);
    // {0} cannot be a page number, so callers can tell an unreadable or ragged file from a list of
    // failing pages; a file under one page also gets it.
    if (!file.open(QIODevice::ReadOnly) || file.size() < PageSize || file.size() % PageSize != 0)
        return {0};
    return pagesFailing(file, key);
}

QByteArray StoreRawKey(const QString &path, const QByteArray &passphrase)
{
    // A passphrase already in raw-key form is left for the engine as it is.
    if (passphrase.startsWith("x'") || passphrase.startsWith("X'"))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = file.read(SaltSize);
    // A plain SQLite file has no salt to derive from.
    if (salt.size() < SaltSize || salt == PlainHeader)
        return {};
    // The 32-byte cipher key, derived exactly as pageKeys does, becomes 64 hex digits between x'
    // and '.
    return "x'" + pbkdf2(passphrase, salt, KdfIterations).toHex() + "'";
}

StoreFileFindings InspectStoreFile(const QString &path, const QByteArray &key)
{
    using Fault = StoreFileFindings::Fault;
    StoreFileFindings found;
    QFile file(path);
    // A file that cannot be opened yields Fault::None with size 0, so the engine's own message
    // stands.
    if (!file.open(QIODevice::ReadOnly))
        return found;
    // pages counts whole pages only: 2500 bytes give 2, with 452 bytes over.
    found.size = file.size();
    found.pages = found.size / PageSize;
    const QByteArray first = file.read(PageSize);
    // The faults are tried in this order, and the first that holds wins.
    if (found.size == 0) {
        found.fault = Fault::Empty;
    } else if (first.startsWith(PlainHeader)) {
        found.fault = Fault::Plain;
    } else {
        // A store cut short still has pages that authenticate; a foreign file or a wrong key has none.
        found.badPages = pagesFailing(file, key);
        const PageKeys keys = pageKeys(key, first.left(SaltSize));
        // Every whole page failing means a wrong key or a foreign file, even when the size is also
        // ragged. A cut-short store keeps some pages that authenticate and so reaches PartialPage.
        if (qint64(found.badPages.size()) == found.pages) {
            found.fault = Fault::WrongKey;
        } else if (found.size % PageSize != 0) {
            found.fault = Fault::PartialPage;
        } else if (!found.badPages.empty()) {
            found.fault = Fault::DamagedPages;
            // Tables are read only when page 1 authenticates, since page 1 holds the schema that
            // lists them.
            if (found.badPages.front() != 1)
                found.damagedTables = unreadableTables(path, key);
        } else if ((found.headerPages = statedPages(keys, first.constData())) > found.pages) {
            found.fault = Fault::Shorter;
        } else if (foreignLog(path, keys)) {
            found.fault = Fault::ForeignLog;
        }
    }
    return found;
}

QString StoreFileProblem(const QString &path, const StoreFileFindings &found, bool defaultKey)
{
    using Fault = StoreFileFindings::Fault;
    // Only the file name, not the folder, goes into the messages.
    const QString file = QFileInfo(path).fileName();
    const QString keep = QStringLiteral("Não apague o arquivo, ele guarda as vendas: copie a pasta do terminal e chame "
                                        "o suporte técnico.");
    switch (found.fault) {
    case Fault::None: return {};
    case Fault::Empty:
        return QStringLiteral("O arquivo %1 está vazio (0 bytes): não guarda nenhum banco de dados, e nada foi gravado "
                              "nele. Restaure o arquivo de uma cópia ou prepare a pasta de novo com quil-ticket-admin "
                              "init.")
            .arg(file);
    case Fault::Plain:
        return QStringLiteral("O arquivo %1 é um banco SQLite comum, sem criptografia, e não o banco de dados do "
                              "terminal; nada foi gravado nele. Coloque na pasta o arquivo %1 do terminal ou prepare a "
                              "pasta de novo com quil-ticket-admin init.")
            .arg(file);
    case Fault::PartialPage:
        return QStringLiteral("O banco de dados %1 está danificado: o arquivo está incompleto, com %2 bytes, que não "
                              "formam páginas inteiras de %3 bytes (cópia interrompida ou falha do disco). %4")
            .arg(file)
            .arg(found.size)
            .arg(PageSize)
            .arg(keep);
    case Fault::Shorter:
        return QStringLiteral("O banco de dados %1 está danificado: o arquivo está incompleto, com %2 páginas, mas o "
                              "seu cabeçalho indica %3 (cópia interrompida ou falha do disco). %4")
            .arg(file)
            .arg(found.pages)
            .arg(found.headerPages)
            .arg(keep);
    case Fault::WrongKey:
        // defaultKey means the settings supplied no key, so the message points at
        // Ticket.DatabaseKey as the place to give one.
        if (defaultKey) {
            return QStringLiteral("O arquivo %1 não abre com a chave padrão, que vale porque Ticket.DatabaseKey está "
                                  "vazia ou ausente em QuilTicket.properties: nenhuma página do arquivo confere com "
                                  "ela, então o banco foi criado com outra chave ou o arquivo não é um banco do "
                                  "terminal. Informe em Ticket.DatabaseKey a chave com que o banco foi criado; não "
                                  "apague o arquivo, ele pode guardar vendas.")
                .arg(file);
        }
        return QStringLiteral("O arquivo %1 não abre com a chave de Ticket.DatabaseKey (QuilTicket.properties): "
                              "nenhuma página do arquivo confere com ela, então a chave não é a deste banco ou o "
                              "arquivo não é um banco do terminal. Confira a chave; não apague o arquivo, ele pode "
                              "guardar vendas.")
            .arg(file);
    case Fault::DamagedPages:
        // A damaged page 1 takes precedence, because InspectStoreFile then skipped reading the
        // tables.
        if (found.badPages.front() == 1) {
            return QStringLiteral("O banco de dados %1 está danificado no cabeçalho: a página 1, que descreve as "
                                  "tabelas, não confere com a chave, e %2 das %3 páginas não conferem. %4")
                .arg(file)
                .arg(found.badPages.size())
                .arg(found.pages)
                .arg(keep);
        }
        if (!found.damagedTables.isEmpty()) {
            return QStringLiteral("O banco de dados %1 está danificado nos dados: as páginas %2 não conferem com a "
                                  "chave, e a tabela %3 não pode ser lida por inteiro. %4")
                .arg(file, pageList(found.badPages), found.damagedTables.join(QStringLiteral(", ")), keep);
        }
        // With no table reported unreadable, the failing pages are put down to an index.
        return QStringLiteral("O banco de dados %1 está danificado num índice: as páginas %2 não conferem com a chave, "
                              "mas todas as tabelas leem por inteiro, e um índice pode ser refeito a partir delas. %3")
            .arg(file, pageList(found.badPages), keep);
    case Fault::ForeignLog:
        return QStringLiteral("O banco de dados %1 está íntegro, mas o registro de gravação %1-wal ao lado dele é de "
                              "outro banco ou de outra chave (um resto de outra instalação); nada foi gravado. Não "
                              "apague nenhum dos dois arquivos: copie a pasta do terminal e chame o suporte técnico.")
            .arg(file);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace quil
