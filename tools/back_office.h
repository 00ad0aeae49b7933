#pragma once

#include "base/currency.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace quil {

class SqlConnection;

// Money on the pages: hundredths in 128 bits, so no sum of a site's sales can wrap.
__extension__ typedef __int128 Cents;
// Throws quil::Exception when the sum leaves 128 bits.
Cents AddCents(Cents a, Cents b);
// A decimal text of the engine ("-1234.5", "12.00") in hundredths, rounded half away from zero.
Cents CentsOfDecimal(const QString &text);
// "R$ 1.234.567,89".
QString MoneyText(Cents cents);

// Equal non-empty secrets, compared in a time that does not depend on where they differ.
bool SameSecret(const std::string &a, const std::string &b);

// Passwords of the back office's accounts: scrypt (memory-hard), a random salt per
// password, kept as "scrypt$LOG2N$R$P$SALT$HASH" (Base64).
QString HashPassword(const QString &password);
bool VerifyPassword(const QString &password, const QString &stored);

// Creates the organiser's account, or gives an existing one this new password and lifts its
// lock-out. Names: 1 to 60 letters, digits and . _ @ -; passwords: 8 to 200 characters.
// Throws quil::Exception in Portuguese. Answers whether the account is new.
bool SetBackOfficeUser(SqlConnection &db, const QString &name, const QString &password);

// The largest request body of a page (a form, a logo upload).
inline constexpr size_t BackOfficeMaxBody = 1024 * 1024;

// What the back office takes from the web service it lives in.
struct BackOfficeHooks {
    // Runs the work on an attachment of the server database (one request at a time on a
    // database file).
    std::function<void(const std::function<void(SqlConnection &)> &)> withDatabase;
    // The tables of every sale, register and reprint since the start, as HTML.
    std::function<QString()> allTimeTables;
    // When each equipment (by id) last reached the web service, in this run.
    std::function<std::map<qint64, QDateTime>()> lastContacts;
    // The largest price of a ficha or via: the service refuses sales above it.
    Currency maxPrice = Currency::fromUnits(100'000);
};

// The organiser's pages: sign-in, the dashboard, the catalogue (events, organisers, fichas,
// vias), the terminals and their keys, and the CSV exports. Every page but the sign-in needs
// a signed-in organiser; every form carries its session's CSRF token.
class BackOffice {
public:
    explicit BackOffice(BackOfficeHooks hooks);
    ~BackOffice();
    BackOffice(const BackOffice &) = delete;
    BackOffice &operator=(const BackOffice &) = delete;

    // Adds the routes (everything outside /rest/ and /download/) to the server.
    void install(httplib::Server &server);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quil
