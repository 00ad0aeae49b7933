#pragma once

#include <httplib.h>

#include <QRegularExpression>
#include <QString>

namespace quil::test {

// The CSRF token a page of the back office carries in its forms; empty when it has none.
inline std::string CsrfOf(const std::string &html)
{
    const QRegularExpressionMatch csrf =
        QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\"")).match(QString::fromStdString(html));
    return csrf.hasMatch() ? csrf.captured(1).toStdString() : std::string();
}

// A signed-in organiser's browser: its session cookie and the CSRF token of its forms.
struct BackOfficeSession {
    std::string cookie; // "quil_sessao=..."
    std::string csrf;
    bool ok() const { return !cookie.empty() && !csrf.empty(); }
};

// Signs in as a browser does (the account must exist): the sign-in form's session and CSRF
// token, the sign-in, then the dashboard for the new session's token. Not ok() when any step
// fails.
inline BackOfficeSession SignIn(quint16 port, const QString &user, const QString &password)
{
    httplib::Client client("127.0.0.1", port);
    const auto form = client.Get("/entrar");
    if (!form || form->status != 200)
        return {};
    const auto cookieOf = [](const httplib::Result &reply) {
        const std::string set = reply->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    };
    const std::string csrf = CsrfOf(form->body);
    if (csrf.empty())
        return {};
    const httplib::Params fields{{"csrf", csrf}, {"usuario", user.toStdString()}, {"senha", password.toStdString()}};
    const auto signedIn = client.Post("/entrar", {{"Cookie", cookieOf(form)}}, fields);
    if (!signedIn || signedIn->status != 303)
        return {};
    BackOfficeSession session{cookieOf(signedIn), {}};
    const auto page = client.Get("/", {{"Cookie", session.cookie}});
    if (page && page->status == 200)
        session.csrf = CsrfOf(page->body);
    return session;
}

// A page of quil-web's back office as a signed-in organiser's browser gets it (the account
// must exist). Empty when any step fails.
inline QString SignedInPage(quint16 port, const QString &user, const QString &password, const char *path = "/")
{
    const BackOfficeSession session = SignIn(port, user, password);
    if (!session.ok())
        return {};
    httplib::Client client("127.0.0.1", port);
    const auto page = client.Get(path, {{"Cookie", session.cookie}});
    return page && page->status == 200 ? QString::fromStdString(page->body) : QString();
}

} // namespace quil::test
