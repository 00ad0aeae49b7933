#pragma once

#include <httplib.h>

#include <QRegularExpression>
#include <QString>

namespace quil::test {

// A page of quil-web's back office as a signed-in organiser's browser gets it (the account
// must exist): the sign-in form's session and CSRF token, the sign-in, then the page. Empty
// when any step fails.
inline QString SignedInPage(quint16 port, const QString &user, const QString &password, const char *path = "/")
{
    httplib::Client client("127.0.0.1", port);
    const auto form = client.Get("/entrar");
    if (!form || form->status != 200)
        return {};
    const auto cookieOf = [](const httplib::Result &reply) {
        const std::string set = reply->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    };
    const QRegularExpressionMatch csrf =
        QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\"")).match(QString::fromStdString(form->body));
    if (!csrf.hasMatch())
        return {};
    const httplib::Params fields{{"csrf", csrf.captured(1).toStdString()},
                                 {"usuario", user.toStdString()},
                                 {"senha", password.toStdString()}};
    const auto signedIn = client.Post("/entrar", {{"Cookie", cookieOf(form)}}, fields);
    if (!signedIn || signedIn->status != 303)
        return {};
    const auto page = client.Get(path, {{"Cookie", cookieOf(signedIn)}});
    return page && page->status == 200 ? QString::fromStdString(page->body) : QString();
}

} // namespace quil::test
