/*
 * Serves the organiser's back office: signed-in pages to edit events, fichas and their vias,
 * organisers and terminals, a dashboard of today's sales, and CSV exports, all through the
 * database that hooks.withDatabase lends. install registers the routes. All of them except
 * /estilo.css and /entrar pass through Impl::page, which resolves the session cookie and, for a
 * POST, checks the CSRF token first. Sessions live only in memory, keyed by the SHA-256 of the
 * cookie token and guarded by one mutex. A sign-in replaces the anonymous session that GET /entrar
 * opened. A refused form is thrown as Invalid and drawn again with status 422; a success redirects
 * with a one-shot flash note.
 */
#include "tools/back_office.h"

#include "base/exception.h"
#include "base/record_set.h"
#include "base/sql_connection.h"
#include "server/server_schema.h"
#include "shell/helpful.h"

#include <QCryptographicHash>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

namespace quil {

namespace {

// scrypt's cost: 2^15 × 8 × 128 bytes = 32 MB and a tenth of a second per password.
constexpr int ScryptLog2N = 15;
constexpr int ScryptR = 8;
constexpr int ScryptP = 1;
// Five wrong passwords in a row lock the account for LockMinutes. signIn counts the failures in
// USW_FALHAS and sets the count back to zero when it sets the lock, so once a lock ends, the next
// lock again takes five failures.
constexpr int FailuresBeforeLock = 5;
constexpr int LockMinutes = 15;
// Idle limits measured from Session::seen. A signed-in session lasts 8 hours without a request. An
// anonymous one, opened by GET /entrar only to carry a CSRF token, lasts 1 hour. Both sessionOf
// and open apply these limits.
constexpr auto SignedInIdle = std::chrono::hours(8);
constexpr auto SignedOutIdle = std::chrono::hours(1);
// Cap on the in-memory session table. open first drops expired sessions and then, if the table is
// still full, the one seen longest ago, so the table never holds more than this many entries.
constexpr size_t MaxSessions = 10'000;
// Upload limits for an organiser's logo, checked by saveOrganiser: at most 256 KiB of file, and at
// most 2000 pixels on either side of the decoded image.
constexpr qsizetype MaxLogoBytes = 256 * 1024;
constexpr int MaxLogoSide = 2000;
// Name of the session cookie. open sets it, cookieToken reads it back and /sair expires it.
constexpr const char *CookieName = "quil_sessao";
constexpr const char *HtmlType = "text/html;charset=utf-8";
// The tickets print 35 characters of a description.
constexpr int TicketDescription = 35;

// Escapes text for HTML. Qt's toHtmlEscaped turns <, >, & and " into entities, so the result can
// go into element text or into the double-quoted attributes this file writes. Values from the
// database and from forms pass through it before they reach a page.
QString h(const QString &text)
{
    return text.toHtmlEscaped();
}

// Returns `bytes` random bytes from OpenSSL's generator as lowercase hex, which is twice as many
// characters. randomHex(32) gives the 64-character session and CSRF tokens that sessionOf and
// SameSecret expect. If the generator fails, this throws rather than return anything.
std::string randomHex(int bytes)
{
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    if (RAND_bytes(buffer.data(), bytes) != 1)
        throw Exception(QStringLiteral("O gerador de números aleatórios falhou."));
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), bytes).toHex().toStdString();
}

// Derives a 32-byte key from the password and salt with OpenSSL's scrypt, at cost N = 2^log2n,
// block size r and parallelism p. Any failure of the call throws, including a parameter set that
// needs more than maxMemory.
QByteArray scrypt(const QByteArray &password, const QByteArray &salt, int log2n, int r, int p)
{
    QByteArray key(32, '\0');
    const uint64_t n = uint64_t(1) << log2n;
    // Memory ceiling handed to OpenSSL, which refuses parameters that need more than this: twice
    // 128·N·r·p bytes, plus 64 MiB. For the defaults (log2n 15, r 8, p 1) that is 256 × 32768 × 8
    // = 64 MiB, plus 64 MiB, giving 128 MiB.
    const uint64_t maxMemory = 256 * n * uint64_t(r) * uint64_t(p) + 1024 * 1024 * 64;
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                       size_t(salt.size()), n, uint64_t(r), uint64_t(p), maxMemory,
                       reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()))
        != 1)
        throw Exception(QStringLiteral("Não foi possível calcular o resumo da senha (scrypt)."));
    return key;
}

// A value of the request: a form field (URL-encoded or multipart) or a query parameter.
QString param(const httplib::Request &req, const char *name)
{
    // Looks first among URL-encoded fields and query parameters, then among multipart parts, whose
    // content is taken whole as text. A name in neither place gives an empty string, so callers
    // cannot tell an absent field from an empty one.
    if (req.has_param(name))
        return QString::fromUtf8(req.get_param_value(name).c_str());
    if (req.has_file(name))
        return QString::fromStdString(req.get_file_value(name).content);
    return {};
}

// A form as posted, with a message per field that is wrong.
struct Form {
    // Field name to the text that was posted, or that was loaded from the database when a page
    // first shows a row. fieldHtml, input, checkbox and select read it back to fill their
    // controls.
    std::map<QString, QString> values;
    // Field name to its message. A field with an entry is drawn with the erro class and the
    // message beside it, and any entry makes ok() false.
    std::map<QString, QString> errors;

    // A name that is not in values reads as an empty string.
    QString value(const QString &name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? QString() : found->second;
    }
    // Any non-empty text counts as checked, not only the "1" a checkbox posts. The pages store "1"
    // or an empty string for a saved flag.
    bool checked(const QString &name) const { return !value(name).isEmpty(); }
    bool ok() const { return errors.empty(); }
    // emplace keeps the first message of a field and drops any later fail on the same name, so the
    // check that ran first is the one shown.
    void fail(const QString &name, const QString &message) { errors.emplace(name, message); }
    // The trimmed text, required or not, at most `max` characters.
    QString text(const QString &name, int max, bool required)
    {
        // The text is trimmed before both checks, so "  " fails as empty and surrounding spaces do
        // not count toward the limit. With max 100 and 130 characters, the message reads "tem
        // 130". The trimmed text is returned even after a failure, so a caller can keep checking
        // other fields and throw once.
        const QString v = value(name).trimmed();
        if (required && v.isEmpty())
            fail(name, QStringLiteral("Preencha este campo."));
        else if (v.size() > max)
            fail(name, QStringLiteral("Use no máximo %1 caracteres (tem %2).").arg(max).arg(v.size()));
        return v;
    }
};

// Reads the listed names from the request into a Form. Posted fields that are not listed are
// ignored, and listed ones absent from the request are stored as empty strings.
Form formOf(const httplib::Request &req, std::initializer_list<const char *> names)
{
    Form form;
    for (const char *name : names)
        form.values[QLatin1String(name)] = param(req, name);
    return form;
}

// A price as the organiser types it ("12,50", "1.234,50", "0"): two decimals at most,
// never negative, never above the service's limit.
std::optional<Currency> priceOf(Form &form, const QString &name, const Currency &max)
{
    // The checks run in order and stop at the first failure, each leaving one message on the
    // field: empty, minus sign, shape, more than two decimals, refusal by Currency::parse, above
    // `max`.
    const QString text = form.value(name).trimmed();
    if (text.isEmpty()) {
        form.fail(name, QStringLiteral("Informe o valor (ex.: 12,50)."));
        return std::nullopt;
    }
    // Tested before the pattern, which has no sign and would only report a wrong format, so a
    // negative value gets its own message.
    if (text.startsWith(u'-')) {
        form.fail(name, QStringLiteral("O valor não pode ser negativo."));
        return std::nullopt;
    }
    // The integer part is either in groups of three separated by dots, with at least one dot
    // ("1.234", "12.345.678"), or up to twelve plain digits ("1234"). An optional comma and digits
    // may follow. "12.50" fails because "50" is not a group of three, and so does "1234.567",
    // whose first group has four digits.
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3}(\\.\\d{3})+|\\d{1,12})(,(\\d+))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) {
        form.fail(name, QStringLiteral("Valor inválido: use o formato 12,50."));
        return std::nullopt;
    }
    // Group 4 holds the digits after the comma. "12,5" and "12,50" pass; "12,505" stops here
    // instead of being rounded.
    if (m.captured(4).size() > 2) {
        form.fail(name, QStringLiteral("Use no máximo duas casas decimais (ex.: 12,50)."));
        return std::nullopt;
    }
    // The text that passed the pattern goes to Currency::parse whole, dots and comma included. An
    // empty result gets the same format message.
    const std::optional<Currency> value = Currency::parse(text);
    if (!value) {
        form.fail(name, QStringLiteral("Valor inválido: use o formato 12,50."));
        return std::nullopt;
    }
    // The limit is shown in R$ form: its two-decimal plain text goes through CentsOfDecimal and
    // MoneyText, so a limit of 5000 reads "R$ 5.000,00".
    if (*value > max) {
        form.fail(name, QStringLiteral("O valor passa do limite de %1.").arg(MoneyText(CentsOfDecimal(max.toPlainString(2)))));
        return std::nullopt;
    }
    return value;
}

// "12,50" for the forms and the CSV files.
QString decimalComma(const Currency &value)
{
    // Fills a price field for editing: the two-decimal plain text with its dot turned into a
    // comma. For example, 12.5 becomes "12,50", which priceOf accepts back unchanged.
    return value.toPlainString(2).replace(u'.', u',');
}

QString decimalComma(Cents cents)
{
    // Built from MoneyText so the digits agree with the pages. mid(3) drops "R$ " and the thousand
    // dots are removed: 123450 cents, shown as "R$ 1.234,50", becomes "1234,50", and -1200 becomes
    // "-12,00".
    return MoneyText(cents).mid(3).remove(u'.');
}

std::optional<QDate> dateOf(Form &form, const QString &name, bool required)
{
    // An empty field is an error only when the date is required; either way no date is returned.
    const QString text = form.value(name).trimmed();
    if (text.isEmpty()) {
        if (required)
            form.fail(name, QStringLiteral("Informe a data (dd/mm/aaaa)."));
        return std::nullopt;
    }
    // StrToDateBR may throw or may return an invalid date. Both end in the same field message
    // instead of failing the request.
    try {
        const QDate d = StrToDateBR(text);
        if (d.isValid())
            return d;
    } catch (const std::exception &) {
    }
    form.fail(name, QStringLiteral("Data inválida: use dd/mm/aaaa (ex.: 24/06/2026)."));
    return std::nullopt;
}

std::optional<QTime> timeOf(Form &form, const QString &name)
{
    // The time is optional: an empty field returns no value and records no message.
    QString text = form.value(name).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A time typed as hh:mm gets seconds added before StrToTimeBR, so "18:30" becomes "18:30:00".
    // Text with no colon, or with two, is passed on as typed.
    if (text.count(u':') == 1)
        text += QStringLiteral(":00");
    try {
        const QTime t = StrToTimeBR(text);
        if (t.isValid())
            return t;
    } catch (const std::exception &) {
    }
    form.fail(name, QStringLiteral("Hora inválida: use hh:mm (ex.: 18:30)."));
    return std::nullopt;
}

// The 27 two-letter codes of Brazil's states and federal district. They are the choices of the UF
// select in eventFields and the only non-empty values saveEvent accepts.
const QStringList Ufs{QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AP"), QStringLiteral("AM"), QStringLiteral("BA"),
                      QStringLiteral("CE"), QStringLiteral("DF"), QStringLiteral("ES"), QStringLiteral("GO"), QStringLiteral("MA"),
                      QStringLiteral("MT"), QStringLiteral("MS"), QStringLiteral("MG"), QStringLiteral("PA"), QStringLiteral("PB"),
                      QStringLiteral("PR"), QStringLiteral("PE"), QStringLiteral("PI"), QStringLiteral("RJ"), QStringLiteral("RN"),
                      QStringLiteral("RS"), QStringLiteral("RO"), QStringLiteral("RR"), QStringLiteral("SC"), QStringLiteral("SP"),
                      QStringLiteral("SE"), QStringLiteral("TO")};

// Dates as the pages and CSV files show them. A NULL column gives an empty string, not a default
// date.
QString dateText(const SqlValue &v)
{
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
}

// Hours and minutes only; seconds stored in the column are not shown. When the event is saved
// again, timeOf gives them as :00.
QString timeText(const SqlValue &v)
{
    return v.isNull() ? QString() : v.toTime().toString(QStringLiteral("HH:mm"));
}

// Full date and time through FormatDateTimeBR. Used for register openings and closings, reprints
// and sale times.
QString stampText(const SqlValue &v)
{
    return v.isNull() ? QString() : FormatDateTimeBR(v.toDateTime());
}

// The movements of a register, added up here as the sales are: its float (credit items) and
// its withdrawals (debit items).
struct CaixaItens {
    // Float put in the register at opening: the sum of its items with tipo 1.
    Cents abertura = 0;
    // Number of withdrawals (items with tipo -1); their sum is the next field. With a float of
    // 10000 cents, sales of 25000 and withdrawals of 5000, esperado gives 30000, shown as R$
    // 300,00.
    qint64 retiradas = 0;
    Cents retirado = 0;

    // Any tipo other than 1 or -1 is ignored. `valor` is the decimal text of the column (see
    // CaixaItensSql), rounded to cents by CentsOfDecimal. Each addition throws instead of
    // wrapping.
    void add(qint64 tipo, const QString &valor)
    {
        if (tipo == 1) {
            abertura = AddCents(abertura, CentsOfDecimal(valor));
        } else if (tipo == -1) {
            ++retiradas;
            retirado = AddCents(retirado, CentsOfDecimal(valor));
        }
    }
    // The cash the register should hold at its closing: float + sales - withdrawals.
    Cents esperado(Cents vendas) const { return AddCents(AddCents(abertura, vendas), -retirado); }
};

// The values are cast to text so they reach CentsOfDecimal as decimal strings. The query has no
// WHERE: dashboard appends one for a single register, and csv reads every item at once.
const QString CaixaItensSql = QStringLiteral("SELECT ECI_EQC_ID, ECI_TIPO, CAST(ECI_VALOR AS VARCHAR(40)) FROM EQUIPAMENTO_CAIXA_ITEM");

// ---- HTML pieces -------------------------------------------------------------------

QString fieldHtml(const Form &form, const QString &name, const QString &label, const QString &control)
{
    // Wraps a control with its label. label for="f-name" points at the control's id, which input
    // and select build the same way. When the field has an error, the div also gets the erro
    // class, which the stylesheet uses to mark the control in red.
    const auto error = form.errors.find(name);
    QString html = QStringLiteral("<div class=\"campo%1\"><label for=\"f-%2\">%3</label>%4")
                       .arg(error == form.errors.end() ? QString() : QStringLiteral(" erro"), name, h(label), control);
    if (error != form.errors.end())
        html += QStringLiteral("<span class=\"msg\" id=\"e-%1\">%2</span>").arg(name, h(error->second));
    return html + QStringLiteral("</div>\n");
}

// The posted or loaded value is escaped into value="...". `attributes` is inserted raw, exactly as
// the callers write it.
QString input(const Form &form, const QString &name, const QString &label, const QString &attributes = {})
{
    return fieldHtml(form, name, label,
                     QStringLiteral("<input id=\"f-%1\" name=\"%1\" value=\"%2\" %3>").arg(name, h(form.value(name)), attributes));
}

// Posts the value "1" when ticked. The box is drawn ticked whenever the form holds any non-empty
// value for the name, so a refused form keeps the tick.
QString checkbox(const Form &form, const QString &name, const QString &label)
{
    const auto error = form.errors.find(name);
    return QStringLiteral("<div class=\"campo marca\"><label><input type=\"checkbox\" id=\"f-%1\" name=\"%1\" value=\"1\"%2> %3</label>%4</div>\n")
        .arg(name, form.checked(name) ? QStringLiteral(" checked") : QString(), h(label),
             error == form.errors.end() ? QString() : QStringLiteral("<span class=\"msg\">%1</span>").arg(h(error->second)));
}

// Marks as selected the option whose value equals the form's value. When none matches, for example
// a UF outside the list, no option is marked and the browser shows the first one.
QString select(const Form &form, const QString &name, const QString &label, const std::vector<std::pair<QString, QString>> &options)
{
    QString control = QStringLiteral("<select id=\"f-%1\" name=\"%1\">").arg(name);
    for (const auto &[value, text] : options) {
        control += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                       .arg(h(value), value == form.value(name) ? QStringLiteral(" selected") : QString(), h(text));
    }
    return fieldHtml(form, name, label, control + QStringLiteral("</select>"));
}

// Rows are already HTML, so callers escape their own text. A cell that starts with "<td" (from
// numberCell) is used as it is; any other cell is wrapped in <td>. With no rows, the table is
// replaced by a paragraph with `empty`. A non-empty `id` names the table element.
QString table(const QStringList &head, const QList<QStringList> &rowsHtml, const QString &empty, const QString &id = {})
{
    if (rowsHtml.isEmpty())
        return QStringLiteral("<p class=\"vazio\">%1</p>\n").arg(h(empty));
    QString html = QStringLiteral("<div class=\"rolagem\"><table%1><thead><tr>")
                       .arg(id.isEmpty() ? QString() : QStringLiteral(" id=\"%1\"").arg(id));
    for (const QString &c : head)
        html += QStringLiteral("<th>") + h(c) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead><tbody>\n");
    for (const QStringList &row : rowsHtml) {
        html += QStringLiteral("<tr>");
        for (const QString &cell : row)
            html += cell.startsWith(QLatin1String("<td")) ? cell : QStringLiteral("<td>") + cell + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</tbody></table></div>\n");
}

// A right-aligned cell: the stylesheet's td.n rule sets text-align:right, and table passes the
// cell through unchanged because it starts with "<td".
QString numberCell(const QString &text)
{
    return QStringLiteral("<td class=\"n\">") + h(text) + QStringLiteral("</td>");
}

// A CSV field: quoted when it holds a separator, a quote or a line break; a text a
// spreadsheet would run as a formula gets a leading apostrophe.
QString csvField(QString text)
{
    // A field beginning with =, +, - or @ gets a leading apostrophe, unless it is a number with an
    // optional minus sign. So "-12,50" stays a number, while "=SUM(A1)" becomes "'=SUM(A1)" and
    // "+5" becomes "'+5".
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()) && !QRegularExpression(QStringLiteral("^-?\\d")).match(text).hasMatch())
        text.prepend(u'\'');
    // The separator is ';' (see csv's line), so that character, quotes and line breaks force
    // quoting, with inner quotes doubled: a"b becomes "a""b".
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return text;
}

// Served at /estilo.css. The Content-Security-Policy set in headers() allows styles only from this
// origin, so the pages carry no inline style. The class names here match the ones the page
// builders emit, such as campo, erro, painel, retirado and confirmar.
const char Stylesheet[] = R"css(*{box-sizing:border-box}
body{margin:0;font:16px/1.4 "DejaVu Sans",Arial,sans-serif;color:#1d2733;background:#f3f5f8}
header{background:#17324d;color:#fff;padding:.6em 1em;display:flex;flex-wrap:wrap;align-items:center;gap:.4em 1.2em}
header strong{font-size:1.1em}
header nav{display:flex;flex-wrap:wrap;gap:.2em .9em}
header a{color:#fff;text-decoration:none}
header a.ativo{text-decoration:underline;font-weight:bold}
header form{margin-left:auto}
header button{background:none;border:1px solid #fff;color:#fff;padding:.2em .7em;border-radius:4px;font-size:.9em}
main{max-width:1200px;margin:0 auto;padding:1em}
h1{font-size:1.4em;margin:.2em 0 .6em}
h2{font-size:1.15em;margin:1.4em 0 .5em}
.cartoes{display:grid;grid-template-columns:repeat(auto-fit,minmax(160px,1fr));gap:.8em}
.cartao{background:#fff;border-radius:8px;padding:.8em 1em;box-shadow:0 1px 3px #0002}
.cartao span{display:block;color:#555;font-size:.9em}
.cartao b{font-size:1.6em}
.grafico{background:#fff;border-radius:8px;padding:.5em;box-shadow:0 1px 3px #0002}
.grafico svg{width:100%;height:auto;max-height:300px;display:block}
.rolagem{overflow-x:auto;background:#fff;border-radius:8px;box-shadow:0 1px 3px #0002}
table{border-collapse:collapse;width:100%}
th,td{padding:.4em .6em;border-bottom:1px solid #dde3ea;text-align:left;white-space:nowrap}
th{background:#e8edf3;font-weight:600}
td.n{text-align:right}
.vazio{color:#666}
form.painel{background:#fff;border-radius:8px;padding:1em;box-shadow:0 1px 3px #0002;display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:.6em 1em;align-items:start}
form.painel .acoes{grid-column:1/-1}
form.linha{display:inline}
.campo label{display:block;font-size:.9em;color:#333;margin-bottom:.15em}
.campo input,.campo select,.campo textarea{width:100%;padding:.45em;border:1px solid #9aa7b5;border-radius:4px;font:inherit}
.campo.marca label{display:flex;gap:.4em;align-items:center;font-size:1em;margin-top:1.5em}
.campo.marca input{width:auto}
.campo.erro input,.campo.erro select{border-color:#b00020;background:#fff4f5}
.msg{display:block;color:#b00020;font-size:.88em;margin-top:.2em}
button,.botao{background:#1f6fb2;color:#fff;border:0;border-radius:4px;padding:.5em 1em;font:inherit;cursor:pointer;text-decoration:none;display:inline-block}
button.perigo,.botao.perigo{background:#a33}
.botao.secundario{background:#e8edf3;color:#17324d}
.aviso{background:#e3f4e6;border-left:4px solid #2e7d32;padding:.6em 1em;margin:.6em 0}
.falha{background:#fde8ea;border-left:4px solid #b00020;padding:.6em 1em;margin:.6em 0}
.chave{background:#fff8e1;border:2px solid #f0a500;padding:1em;border-radius:8px;overflow-wrap:anywhere}
code{background:#eef1f5;padding:.1em .3em;border-radius:3px;font-size:.95em}
.logo{width:240px;max-width:100%;background:#fff;border:1px dashed #999;padding:4px;filter:grayscale(1)}
.entrar{max-width:360px;margin:3em auto}
.entrar form.painel{grid-template-columns:1fr}
.retirado{color:#888}
.confirmar{background:#fff;border-radius:8px;border-left:4px solid #a33;padding:1em;box-shadow:0 1px 3px #0002;max-width:42em}
.confirmar .pergunta{font-size:1.15em;font-weight:bold;margin-top:0}
.confirmar .acoes{display:flex;flex-wrap:wrap;gap:.6em;align-items:center;margin-top:1em}
@media (max-width:600px){body{font-size:15px}main{padding:.6em}th,td{padding:.35em .4em}}
)css";

// One browser's state, kept only in memory in Impl::sessions, so restarting the process signs
// everyone out.
struct Session {
    qint64 userId = 0; // 0: not signed in
    // User name as typed at sign-in, shown on the Sair button.
    QString user;
    // The session's own CSRF token, 64 hex characters from randomHex(32). csrfField writes it into
    // forms, and page and signIn compare it with SameSecret.
    std::string csrf;
    // A one-shot note. flash sets it after a successful change; takeFlash clears it when layout
    // draws the next page.
    QString flash;
    // Time of the last request on this session, on the monotonic clock so that changes to the wall
    // clock neither expire nor extend sessions. It is compared with SignedInIdle or SignedOutIdle.
    std::chrono::steady_clock::time_point seen;
};

// What the chart shows of an hour.
struct Hour {
    // Sales count and total in cents. Used for one hour of the chart, and also as a plain pair of
    // sums for fichas, terminals and registers.
    qint64 count = 0;
    Cents total = 0;
};

// Draws a bar chart of the day's sales. `hours` must hold 24 entries indexed by hour. Bar heights
// are scaled to the largest hour total, which is printed at the top left.
QString chartSvg(const std::vector<Hour> &hours)
{
    Cents top = 0;
    for (const Hour &hour : hours)
        top = std::max(top, hour.total);
    // Geometry in viewBox units. Bars stand on the axis at y 210 and rise at most 180. Bar i
    // starts at x 44 + 29.5·i, so hour 23 starts at 722.5 and ends at 744.5, inside the axis that
    // runs to 754.
    const int width = 760, height = 240, left = 44, bottom = 210, barArea = 180;
    QString svg = QStringLiteral("<svg viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"Vendas por hora, hoje\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(width)
                      .arg(height);
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#889\"/>").arg(left).arg(bottom).arg(width - 6);
    svg += QStringLiteral("<text x=\"4\" y=\"24\" font-size=\"16\" fill=\"#444\">%1</text>").arg(h(MoneyText(top)));
    for (int i = 0; i < 24; ++i) {
        const double x = left + i * 29.5;
        const Hour &hour = hours[size_t(i)];
        // Each height is in proportion to the best hour: if the best hour has 20000 cents, an hour
        // with 5000 gets 45 units. With no money at all (top 0), every height is 0.
        const int bar = top > 0 ? int(double(hour.total) / double(top) * barArea) : 0;
        // Hours without sales get no bar. An hour with sales but a tiny or zero total, as courtesy
        // sales give, still shows a 2-unit bar. The title element supplies the hover text.
        if (hour.count > 0) {
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"22\" height=\"%3\" fill=\"#1f6fb2\"><title>%4h: %5 ficha(s), %6</title></rect>")
                       .arg(x, 0, 'f', 1)
                       .arg(bottom - std::max(bar, 2))
                       .arg(std::max(bar, 2))
                       .arg(i)
                       .arg(hour.count)
                       .arg(h(MoneyText(hour.total)));
        }
        // Labels go under every third bar: 0h, 3h, up to 21h.
        if (i % 3 == 0)
            svg += QStringLiteral("<text x=\"%1\" y=\"228\" font-size=\"16\" fill=\"#444\">%2h</text>").arg(x + 2, 0, 'f', 1).arg(i);
    }
    return svg + QStringLiteral("</svg>");
}

// A form refused: the page again with the messages beside the fields.
struct Invalid {
    // The refused Form, with its values and messages. The save functions throw it, and install's
    // submit catches it and draws the page again with status 422; page does not catch it.
    Form form;
};

// A request refused before its work: status and sentence.
struct Denied {
    // HTTP status for errorPage (403 or 404 in this file). Caught by page and by POST /entrar.
    int status;
    QString message;
};

} // namespace

// Compares through CRYPTO_memcmp, in time that depends only on the length. Strings of different
// lengths never match, and neither does an empty string. A missing session yields a Session{} with
// an empty csrf, so a request with neither token nor session is refused.
bool SameSecret(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Adds with the compiler's overflow check and throws instead of wrapping. The day, terminal,
// register and CSV totals are all summed through it.
Cents AddCents(Cents a, Cents b)
{
    Cents sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw Exception(QStringLiteral("O total passa do que o serviço sabe somar."));
    return sum;
}

// Turns a database decimal rendered as text into whole cents, rounding half up on the third
// decimal: "12.345" gives 1235, "7" gives 700, "0.5" gives 50. A blank text gives 0.
Cents CentsOfDecimal(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    static const QRegularExpression decimal(QStringLiteral("^([-+]?)(\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = decimal.match(t);
    // Any other text, such as one with an exponent or a comma, throws with the text in the
    // message.
    if (!m.hasMatch())
        throw Exception(QStringLiteral("Total ilegível no banco: %1").arg(t));
    Cents value = 0;
    for (QChar c : m.captured(2)) {
        // The integer digits are read one at a time, and each step is checked for overflow.
        if (__builtin_mul_overflow(value, Cents(10), &value) || __builtin_add_overflow(value, Cents(c.digitValue()), &value))
            throw Exception(QStringLiteral("O total passa do que o serviço sabe somar."));
    }
    // Padding with three zeros makes the first three decimals always present. For example, "5"
    // becomes "5000": digits 5 and 0 give 50 cents, and the third digit, 0, does not round.
    // Decimals beyond the third are ignored.
    const QString fraction = m.captured(3) + QStringLiteral("000");
    value = AddCents(value * 100, fraction.at(0).digitValue() * 10 + fraction.at(1).digitValue());
    if (fraction.at(2).digitValue() >= 5)
        value = AddCents(value, 1);
    // The sign is applied last, so rounding works on the magnitude: "-0.005" gives -1.
    return m.captured(1) == u"-" ? -value : value;
}

// Formats cents as Brazilian money, with dots between thousands and a decimal comma: -123456 gives
// "R$ -1.234,56", and 0 gives "R$ 0,00".
QString MoneyText(Cents cents)
{
    __extension__ typedef unsigned __int128 UnsignedCents;
    const bool negative = cents < 0;
    // The magnitude is held in an unsigned 128-bit type. Computing -(cents + 1) + 1 avoids
    // negating the smallest value of the signed type directly, which would overflow.
    UnsignedCents v = negative ? static_cast<UnsignedCents>(-(cents + 1)) + 1 : static_cast<UnsignedCents>(cents);
    const int hundredths = int(v % 100);
    v /= 100;
    QString units;
    int digits = 0;
    // do/while so that zero still yields one digit. A dot is added before each new group of three,
    // counting from the right, so 1234 gives "1.234".
    do {
        if (digits > 0 && digits % 3 == 0)
            units.prepend(QLatin1Char('.'));
        units.prepend(QLatin1Char(char('0' + int(v % 10))));
        v /= 10;
        ++digits;
    } while (v > 0);
    return QStringLiteral("R$ %1%2,%3").arg(negative ? QStringLiteral("-") : QString(), units).arg(hundredths, 2, 10, QLatin1Char('0'));
}

// Salts with 16 fresh random bytes, so two hashes of the same password differ, and writes
// "scrypt$log2n$r$p$salt$key" with salt and key in base64. Base64 contains no '$', so
// VerifyPassword can split the text into exactly six parts. The cost is stored with each row.
QString HashPassword(const QString &password)
{
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw Exception(QStringLiteral("O gerador de números aleatórios falhou."));
    const QByteArray key = scrypt(password.toUtf8(), salt, ScryptLog2N, ScryptR, ScryptP);
    return QStringLiteral("scrypt$%1$%2$%3$%4$%5")
        .arg(ScryptLog2N)
        .arg(ScryptR)
        .arg(ScryptP)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// Recomputes the key with the row's own cost and salt, so rows hashed with other parameters still
// verify. A malformed row gives false rather than an exception; a failing scrypt call still
// throws.
bool VerifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 6 || parts[0] != u"scrypt")
        return false;
    // Numbers that fail to parse come out as 0, which the bounds below refuse.
    const int log2n = parts[1].toInt(), r = parts[2].toInt(), p = parts[3].toInt();
    // A row written by hand cannot make a sign-in cost the machine.
    if (log2n < 10 || log2n > 20 || r < 1 || r > 16 || p < 1 || p > 4)
        return false;
    // A stored key whose length differs from the 32 bytes scrypt returns fails the size check
    // before the constant-time comparison.
    const QByteArray expected = QByteArray::fromBase64(parts[5].toLatin1());
    const QByteArray key = scrypt(password.toUtf8(), QByteArray::fromBase64(parts[4].toLatin1()), log2n, r, p);
    return expected.size() == key.size() && CRYPTO_memcmp(expected.constData(), key.constData(), size_t(key.size())) == 0;
}

// Creates the named back-office user, or replaces the password of an existing one. Returns true
// only when a row was inserted. A replacement also clears the failure count and any lock.
bool SetBackOfficeUser(SqlConnection &db, const QString &name, const QString &password)
{
    // Name rule: 1 to 60 ASCII letters, digits and the characters . _ @ -. signIn cuts the typed
    // name at 60 characters to match.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._@-]{1,60}$"));
    if (!valid.match(name).hasMatch())
        throw Exception(QStringLiteral("Nome de usuário inválido: use de 1 a 60 letras sem acento, algarismos e . _ @ -."));
    if (password.size() < 8 || password.size() > 200)
        throw Exception(QStringLiteral("A senha deve ter de 8 a 200 caracteres."));
    // The password is hashed before the transaction opens, so scrypt's tenth of a second is spent
    // outside it.
    const QString hash = HashPassword(password);
    UpgradeBackOfficeSchema(db);
    Transaction tx(db);
    // The lookup and the write share one transaction.
    const SqlResult found = db.fetch(QStringLiteral("SELECT USW_ID FROM USUARIO_WEB WHERE USW_NOME = ?"), {name});
    if (found.rows.empty()) {
        db.execute(QStringLiteral("INSERT INTO USUARIO_WEB (USW_ID, USW_NOME, USW_SENHA, USW_FALHAS) VALUES (NEXT VALUE FOR SEQ_USW_ID, ?, ?, 0)"),
                   {name, hash});
    } else {
        db.execute(QStringLiteral("UPDATE USUARIO_WEB SET USW_SENHA = ?, USW_FALHAS = 0, USW_BLOQUEADO_ATE = NULL WHERE USW_ID = ?"),
                   {hash, found.rows[0][0].toInt64()});
    }
    tx.commit();
    return found.rows.empty();
}

// State shared by all handlers. The session table is reached only through the methods below, each
// of which takes the mutex; database work goes through hooks.withDatabase.
struct BackOffice::Impl {
    // Set by the constructor after Impl exists. Supplies withDatabase, lastContacts, allTimeTables
    // and maxPrice.
    BackOfficeHooks hooks;
    // Guards `sessions` only. No method here holds it during a database call or while building a
    // page.
    std::mutex mutex;
    std::map<std::string, Session> sessions; // by the SHA-256 of the cookie's token
    // Verified against when the name is unknown, so the answer takes as long.
    QString decoyHash = HashPassword(QStringLiteral("senha-de-ninguem"));

    // Runs `work` on the connection that withDatabase lends and returns its result. The optional
    // carries the value out of the callback, so the result type needs no default constructor.
    template <class Work>
    auto db(Work work)
    {
        std::optional<decltype(work(std::declval<SqlConnection &>()))> result;
        hooks.withDatabase([&](SqlConnection &c) { result.emplace(work(c)); });
        return std::move(*result);
    }

    // Runs the work in one transaction.
    template <class Work>
    auto change(Work work)
    {
        // The work runs inside a Transaction that is committed only after the work returns. If the
        // work throws (an Invalid, a Denied or a database error), commit is never reached and the
        // exception leaves through db.
        return db([&](SqlConnection &c) {
            Transaction tx(c);
            auto result = work(c);
            tx.commit();
            return result;
        });
    }

    // Sessions are keyed by the hex SHA-256 of the token, so the table holds no value that a
    // request could present as its cookie.
    static std::string tokenHash(const std::string &token)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
    }

    // Finds this service's cookie in the Cookie header by splitting on ';' and skipping the spaces
    // and semicolons between pairs. "a=1; <CookieName>=abc" gives "abc". The prefix includes '=',
    // and it is compared at the start of each pair, so a pair whose name only ends or begins with
    // CookieName does not match. No such cookie gives an empty string.
    static std::string cookieToken(const httplib::Request &req)
    {
        const std::string cookies = req.get_header_value("Cookie");
        const std::string prefix = std::string(CookieName) + "=";
        size_t at = 0;
        while (at < cookies.size()) {
            while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
                ++at;
            size_t end = cookies.find(';', at);
            if (end == std::string::npos)
                end = cookies.size();
            if (cookies.compare(at, prefix.size(), prefix) == 0)
                return cookies.substr(at + prefix.size(), end - at - prefix.size());
            at = end;
        }
        return {};
    }

    // The session of the request's cookie, when it is known and fresh: its key in the table.
    std::optional<std::string> sessionOf(const httplib::Request &req)
    {
        // Tokens are always 64 hex characters (from randomHex(32)). Any other length is rejected
        // before hashing or locking.
        const std::string token = cookieToken(req);
        if (token.size() != 64)
            return std::nullopt;
        const std::string key = tokenHash(token);
        std::lock_guard lock(mutex);
        const auto found = sessions.find(key);
        if (found == sessions.end())
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        // An expired session is erased as soon as it is seen. The limit depends on whether the
        // session is signed in (non-zero userId).
        if (now - found->second.seen > (found->second.userId ? SignedInIdle : SignedOutIdle)) {
            sessions.erase(found);
            return std::nullopt;
        }
        // Each accepted request updates `seen`, so the idle limits count from the last request,
        // not from sign-in.
        found->second.seen = now;
        return key;
    }

    // Copies the session under the lock so callers can read it without holding the mutex. An
    // unknown key gives a default Session, with userId 0 and an empty csrf, which page treats as
    // signed out.
    Session copyOf(const std::string &key)
    {
        std::lock_guard lock(mutex);
        const auto found = sessions.find(key);
        return found == sessions.end() ? Session{} : found->second;
    }

    // A new session (signed in or not) and its cookie on the reply.
    std::string open(const httplib::Request &req, httplib::Response &res, qint64 userId, const QString &user)
    {
        // A fresh 64-character token for the cookie; only its hash is stored.
        const std::string token = randomHex(32);
        const std::string key = tokenHash(token);
        {
            std::lock_guard lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            // When the table is full, every expired session is removed first, using the same
            // limits as sessionOf.
            if (sessions.size() >= MaxSessions) {
                std::erase_if(sessions, [&](const auto &s) {
                    return now - s.second.seen > (s.second.userId ? SignedInIdle : SignedOutIdle);
                });
            }
            // If the table is still full, the session seen longest ago is dropped, found by a
            // linear scan. This keeps the table at MaxSessions however many anonymous sessions GET
            // /entrar opens.
            if (sessions.size() >= MaxSessions) {
                auto oldest = sessions.begin();
                for (auto it = sessions.begin(); it != sessions.end(); ++it) {
                    if (it->second.seen < oldest->second.seen)
                        oldest = it;
                }
                sessions.erase(oldest);
            }
            // The new session gets its own CSRF token, separate from the cookie token, along with
            // an empty flash and `seen` set to now.
            sessions[key] = Session{userId, user, randomHex(32), {}, now};
        }
        // Behind the TLS proxy the cookie never travels in the clear.
        const bool tls = req.get_header_value("X-Forwarded-Proto") == "https";
        // HttpOnly stops page scripts from reading the token. SameSite=Strict stops the browser
        // from sending it on requests started by other sites. Path=/ covers every route.
        res.set_header("Set-Cookie", std::string(CookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict"
                                         + (tls ? "; Secure" : ""));
        return key;
    }

    // Forgets the session. Its cookie then matches nothing, and sessionOf returns no key.
    void close(const std::string &key)
    {
        std::lock_guard lock(mutex);
        sessions.erase(key);
    }

    // Replaces any note not yet shown. A key no longer in the table is ignored.
    void flash(const std::string &key, const QString &text)
    {
        std::lock_guard lock(mutex);
        if (auto found = sessions.find(key); found != sessions.end())
            found->second.flash = text;
    }

    // Returns the note and empties it in one step under the lock, so the note appears on one page
    // only.
    QString takeFlash(const std::string &key)
    {
        std::lock_guard lock(mutex);
        const auto found = sessions.find(key);
        if (found == sessions.end())
            return {};
        return std::exchange(found->second.flash, QString());
    }

    // The frame of every signed-in page.
    QString layout(const std::string &key, const QString &title, const QString &active, const QString &body, bool refresh = false)
    {
        // The session is copied and the flash taken before the page is built, so drawing a page
        // consumes the note.
        const Session s = copyOf(key);
        const QString flashText = takeFlash(key);
        QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
        // Only the dashboard asks for this; the browser then reloads the page every 30 seconds.
        if (refresh)
            html += QStringLiteral("<meta http-equiv=\"refresh\" content=\"30\">");
        html += QStringLiteral("<title>%1 - Quil Ticket</title><link rel=\"stylesheet\" href=\"/estilo.css\"></head><body>\n")
                    .arg(h(title));
        html += QStringLiteral("<header><strong>Quil Ticket</strong><nav>");
        // Navigation. The link whose href equals `active` gets the ativo class. A page passes the
        // list path of its area: a ficha page, for example, passes "/eventos".
        const std::pair<const char *, const char *> links[] = {
            {"/", "Painel"}, {"/eventos", "Eventos"}, {"/organizadores", "Organizadores"}, {"/terminais", "Terminais"}};
        for (const auto &[href, text] : links) {
            html += QStringLiteral("<a href=\"%1\"%2>%3</a>")
                        .arg(QLatin1String(href), active == QLatin1String(href) ? QStringLiteral(" class=\"ativo\"") : QString(),
                             QString::fromUtf8(text));
        }
        // Sign-out is a POST that carries the CSRF token, because /sair goes through page, which
        // refuses any POST without it.
        html += QStringLiteral("</nav><form method=\"post\" action=\"/sair\">%1<button type=\"submit\">Sair (%2)</button></form></header>\n<main>")
                    .arg(csrfField(key), h(s.user));
        if (!flashText.isEmpty())
            html += QStringLiteral("<p class=\"aviso\" id=\"aviso\">%1</p>").arg(h(flashText));
        return html + QStringLiteral("<h1>%1</h1>\n").arg(h(title)) + body + QStringLiteral("</main></body></html>\n");
    }

    // The session's token as a hidden field named csrf. An unknown key writes an empty value,
    // which SameSecret refuses.
    QString csrfField(const std::string &key)
    {
        return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">").arg(QString::fromStdString(copyOf(key).csrf));
    }

    // Sent on every page and error page. default-src 'none' blocks scripts and anything else not
    // named; only same-origin styles, images and form targets are allowed, and framing is
    // forbidden. no-store keeps pages with sales data out of caches.
    static void headers(httplib::Response &res)
    {
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                                                  "frame-ancestors 'none'; base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
    }

    // 303 makes the browser follow with a GET, so reloading the resulting page does not post the
    // form again.
    static void redirect(httplib::Response &res, const std::string &to)
    {
        res.status = 303;
        res.set_header("Location", to);
    }

    // A whole page with only the message and a link back to the dashboard. It loads the stylesheet
    // but reads no session data.
    static void errorPage(httplib::Response &res, int status, const QString &message)
    {
        res.status = status;
        res.set_content(QStringLiteral("<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                                       "content=\"width=device-width, initial-scale=1\"><title>Quil Ticket</title><link rel=\"stylesheet\" "
                                       "href=\"/estilo.css\"></head><body><main><p class=\"falha\" id=\"falha\">%1</p><p><a href=\"/\">Voltar "
                                       "ao painel</a></p></main></body></html>\n")
                            .arg(h(message))
                            .toStdString(),
                        HtmlType);
    }

    using Handler = std::function<void(const httplib::Request &, httplib::Response &, const std::string &session)>;

    // A page of a signed-in organiser; a POST carries the session's CSRF token.
    httplib::Server::Handler page(Handler handler)
    {
        // Wraps a handler: sets the security headers, resolves the session, enforces the CSRF
        // token and sign-in, then turns exceptions into error pages.
        return [this, handler](const httplib::Request &req, httplib::Response &res) {
            headers(res);
            try {
                const std::optional<std::string> key = sessionOf(req);
                const Session s = key ? copyOf(*key) : Session{};
                // The token check comes before the sign-in check, so any POST without a matching
                // token is refused with 403, even from a signed-out browser, instead of being
                // redirected.
                if (req.method == "POST" && (!key || !SameSecret(param(req, "csrf").toStdString(), s.csrf)))
                    throw Denied{403, QStringLiteral("Formulário recusado: ele veio sem a chave de segurança desta sessão "
                                                     "(ou a sessão terminou). Abra a página de novo e repita.")};
                // Signed-out or unknown sessions are redirected to the sign-in page, so a handler
                // never receives a session with userId 0.
                if (!key || s.userId == 0) {
                    redirect(res, "/entrar");
                    return;
                }
                handler(req, res, *key);
            } catch (const Denied &d) {
                errorPage(res, d.status, d.message);
            } catch (const std::exception &e) {
                // Any other exception is written to standard error with the method and path, and
                // answered with a generic 500. messageOf supplies the text.
                std::cerr << "quil-web: " << req.method << ' ' << req.path << ": " << messageOf(e).toStdString() << std::endl;
                errorPage(res, 500, QStringLiteral("Erro interno do serviço web; o motivo está no registro do serviço. Nada foi alterado."));
            }
        };
    }

    void install(httplib::Server &server);

    // Pages.
    QString signInPage(const std::string &key, const QString &name, const QString &message);
    void signIn(const httplib::Request &req, httplib::Response &res);
    QString dashboard(const std::string &key);
    QString eventsPage(const std::string &key, const Form &form);
    QString eventPage(const std::string &key, qint64 id, const Form &eventForm, const Form &fichaForm);
    // The ficha with its vias; `editedVia` is the via whose `editForm` was refused.
    QString fichaPage(const std::string &key, qint64 id, const Form &fichaForm, const Form &viaForm, qint64 editedVia = 0,
                      const Form &editForm = {});
    QString organisersPage(const std::string &key, const Form &form);
    QString organiserPage(const std::string &key, qint64 id, const Form &form);
    QString terminalsPage(const std::string &key, const Form &form, const QString &shownKey = {});
    QString terminalPage(const std::string &key, qint64 id, const Form &form);
    // Names what a destructive action will do before it is done: the button posts to
    // `action` with the session's token, "Voltar" goes back to `back` and changes nothing.
    QString confirmPage(const std::string &key, const QString &title, const QString &active, const QString &question,
                        const QString &consequence, const QString &action, const QString &button, const QString &back);

    // What the confirmations and notes name; each throws Denied (404) for a row that is not there.
    struct EventInfo {
        QString nome;
        bool retirado = false;
    };
    struct FichaInfo {
        qint64 evento = 0;
        QString eventoNome;
        qint64 numero = 0;
        QString descricao;
        bool retirada = false;
    };
    struct ViaInfo {
        qint64 ficha = 0;
        QString fichaDescricao;
        qint64 numero = 0;
        QString descricao;
        Currency valor;
        qint64 viasDaFicha = 0;
    };
    struct TerminalInfo {
        QString nome;
        bool cortesia = false;
        bool revogado = false;
    };
    EventInfo eventInfo(qint64 id);
    FichaInfo fichaInfo(qint64 id);
    ViaInfo viaInfo(qint64 id);
    TerminalInfo terminalInfo(qint64 id);

    QString eventFields(const Form &form, const std::vector<std::pair<QString, QString>> &organisers);
    QString fichaFields(const Form &form);
    QString organiserFields(const Form &form);

    std::vector<std::pair<QString, QString>> organiserOptions();
    // Validates and saves the event form. Returns the event's id, new or `id`, and throws Invalid
    // for a refused form.
    qint64 saveEvent(const httplib::Request &req, qint64 id);
    // Same for a ficha of `evento`; id 0 creates a new one.
    qint64 saveFicha(const httplib::Request &req, qint64 evento, qint64 id);
    // A new via of the ficha (via 0), or the via's new description and value.
    void saveVia(const httplib::Request &req, qint64 ficha, qint64 via);
    // Returns the organiser's id; id 0 creates a new one.
    qint64 saveOrganiser(const httplib::Request &req, qint64 id);
    // The terminal's name and courtesy flag.
    void saveTerminal(const httplib::Request &req, qint64 id);
    // Removes the via and numbers the ficha's other vias 1, 2, ... again.
    void removeVia(qint64 via);
    // CSV text for "vendas", for "caixas" or, for any other value, for the reprints.
    QByteArray csv(const QString &which);
};

// The sign-in page, built without layout because there is no signed-in user yet. The form posts
// the anonymous session's CSRF token. The typed name comes back escaped, and the password input
// has no value attribute.
QString BackOffice::Impl::signInPage(const std::string &key, const QString &name, const QString &message)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                          "content=\"width=device-width, initial-scale=1\"><title>Entrar - Quil Ticket</title><link "
                          "rel=\"stylesheet\" href=\"/estilo.css\"></head><body><main class=\"entrar\"><h1>Quil Ticket: "
                          "escritório do organizador</h1>%1<form class=\"painel\" method=\"post\" action=\"/entrar\">%2"
                          "<div class=\"campo\"><label for=\"f-usuario\">Usuário</label><input id=\"f-usuario\" name=\"usuario\" "
                          "value=\"%3\" autocomplete=\"username\" required></div><div class=\"campo\"><label for=\"f-senha\">Senha"
                          "</label><input id=\"f-senha\" name=\"senha\" type=\"password\" autocomplete=\"current-password\" "
                          "required></div><div class=\"acoes\"><button type=\"submit\">Entrar</button></div></form></main>"
                          "</body></html>\n")
        .arg(message.isEmpty() ? QString() : QStringLiteral("<p class=\"falha\" id=\"falha\">%1</p>").arg(h(message)),
             csrfField(key), h(name));
}

void BackOffice::Impl::signIn(const httplib::Request &req, httplib::Response &res)
{
    // The token must match the session that GET /entrar opened. A browser that posts without
    // having that session is refused with 403.
    const std::optional<std::string> key = sessionOf(req);
    if (!key || !SameSecret(param(req, "csrf").toStdString(), copyOf(*key).csrf))
        throw Denied{403, QStringLiteral("Formulário recusado: ele veio sem a chave de segurança desta sessão (ou a sessão "
                                         "terminou). Abra a página de entrada de novo.")};
    // Cut to the limits SetBackOfficeUser enforces, 60 characters of trimmed name and 200 of
    // password, which also bounds scrypt's input.
    const QString name = param(req, "usuario").trimmed().left(60);
    const QString password = param(req, "senha").left(200);
    struct Account {
        qint64 id = 0;
        QString hash;
        QDateTime lockedUntil;
    };
    // The account is fetched outside any transaction. A name with no row gives no account.
    const std::optional<Account> account = db([&](SqlConnection &c) {
        const SqlResult rows = c.fetch(QStringLiteral("SELECT USW_ID, USW_SENHA, USW_BLOQUEADO_ATE FROM USUARIO_WEB WHERE USW_NOME = ?"), {name});
        return rows.rows.empty() ? std::optional<Account>()
                                 : Account{rows.rows[0][0].toInt64(), rows.rows[0][1].toText(),
                                           rows.rows[0][2].isNull() ? QDateTime() : rows.rows[0][2].toDateTime()};
    });
    const QDateTime now = QDateTime::currentDateTime();
    QString message;
    // While the account is locked, the password is not checked and the failure count does not
    // grow. The message shows the local hour at which the lock ends.
    if (account && account->lockedUntil.isValid() && account->lockedUntil > now) {
        message = QStringLiteral("Esta conta está bloqueada até %1 depois de %2 senhas erradas seguidas.")
                      .arg(account->lockedUntil.toString(QStringLiteral("HH:mm")))
                      .arg(FailuresBeforeLock);
    } else if (!VerifyPassword(password, account ? account->hash : decoyHash) || !account) {
        message = QStringLiteral("Usuário ou senha incorretos.");
        if (account) {
            // Increment and read-back happen in one transaction. When the count reaches
            // FailuresBeforeLock, it is reset to 0 and the lock is set: the fifth wrong password
            // in a row locks the account for 15 minutes.
            const bool locked = change([&](SqlConnection &c) {
                c.execute(QStringLiteral("UPDATE USUARIO_WEB SET USW_FALHAS = USW_FALHAS + 1 WHERE USW_ID = ?"), {account->id}, false);
                if (c.asInteger(QStringLiteral("SELECT USW_FALHAS FROM USUARIO_WEB WHERE USW_ID = ?"), {account->id}) < FailuresBeforeLock)
                    return false;
                c.execute(QStringLiteral("UPDATE USUARIO_WEB SET USW_FALHAS = 0, USW_BLOQUEADO_ATE = ? WHERE USW_ID = ?"),
                          {now.addSecs(LockMinutes * 60), account->id}, false);
                return true;
            });
            // The lock message replaces the plain one only on the failure that set the lock.
            if (locked) {
                message = QStringLiteral("Senha errada %1 vezes seguidas: a conta fica bloqueada por %2 minutos.")
                              .arg(FailuresBeforeLock)
                              .arg(LockMinutes);
            }
        }
    } else {
        // A correct password clears the failure count and any expired lock.
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE USUARIO_WEB SET USW_FALHAS = 0, USW_BLOQUEADO_ATE = NULL WHERE USW_ID = ?"), {account->id}, false);
            return 0;
        });
        // A new token once signed in: a token planted before cannot ride along.
        close(*key);
        open(req, res, account->id, name);
        redirect(res, "/");
        return;
    }
    // Every refusal (locked account, wrong name or wrong password) answers 401 with the form again
    // under the same anonymous session, so its token still works for the next try.
    res.status = 401;
    res.set_content(signInPage(*key, name, message).toStdString(), HtmlType);
}

// Organisers for the event form's select. First comes an empty value shown as "(nenhum)", which
// saveEvent stores as NULL; then each organiser by name, with its id as text.
std::vector<std::pair<QString, QString>> BackOffice::Impl::organiserOptions()
{
    std::vector<std::pair<QString, QString>> options{{QString(), QStringLiteral("(nenhum)")}};
    db([&](SqlConnection &c) {
        for (const auto &r : c.fetch(QStringLiteral("SELECT ORG_ID, ORG_NOME FROM ORGANIZADOR ORDER BY ORG_NOME")).rows)
            options.emplace_back(r[0].toText(), r[1].toText());
        return 0;
    });
    return options;
}

// The event form's controls. The maxlength attributes match the limits saveEvent checks again on
// the server. The UF select starts with an empty value, which saveEvent also accepts.
QString BackOffice::Impl::eventFields(const Form &form, const std::vector<std::pair<QString, QString>> &organisers)
{
    std::vector<std::pair<QString, QString>> ufs{{QString(), QStringLiteral("—")}};
    for (const QString &uf : Ufs)
        ufs.emplace_back(uf, uf);
    return input(form, QStringLiteral("nome"), QStringLiteral("Nome do evento"), QStringLiteral("maxlength=\"200\" required"))
        + input(form, QStringLiteral("local"), QStringLiteral("Local"), QStringLiteral("maxlength=\"100\""))
        + input(form, QStringLiteral("cidade"), QStringLiteral("Cidade"), QStringLiteral("maxlength=\"100\""))
        + select(form, QStringLiteral("uf"), QStringLiteral("Estado (UF)"), ufs)
        + input(form, QStringLiteral("inicio"), QStringLiteral("Início (dd/mm/aaaa)"), QStringLiteral("placeholder=\"dd/mm/aaaa\" inputmode=\"numeric\""))
        + input(form, QStringLiteral("hora_inicio"), QStringLiteral("Hora de início (hh:mm)"), QStringLiteral("placeholder=\"hh:mm\""))
        + input(form, QStringLiteral("fim"), QStringLiteral("Fim (dd/mm/aaaa)"), QStringLiteral("placeholder=\"dd/mm/aaaa\" inputmode=\"numeric\""))
        + input(form, QStringLiteral("hora_fim"), QStringLiteral("Hora de fim (hh:mm)"), QStringLiteral("placeholder=\"hh:mm\""))
        + select(form, QStringLiteral("situacao"), QStringLiteral("Situação"),
                 {{QStringLiteral("Aberto"), QStringLiteral("Aberto")},
                  {QStringLiteral("Fechado"), QStringLiteral("Fechado")}})
        + input(form, QStringLiteral("categoria"), QStringLiteral("Categoria"), QStringLiteral("maxlength=\"100\" placeholder=\"Festa\""))
        + select(form, QStringLiteral("organizador"), QStringLiteral("Organizador"), organisers);
}

// The ficha form. Price and courtesy share one column: fichaPage ticks cortesia when the stored
// price is zero, and saveFicha requires the two to agree.
QString BackOffice::Impl::fichaFields(const Form &form)
{
    return input(form, QStringLiteral("numero"), QStringLiteral("Número"), QStringLiteral("inputmode=\"numeric\" required"))
        + input(form, QStringLiteral("descricao"), QStringLiteral("Descrição (o ticket imprime 35 caracteres)"),
                QStringLiteral("maxlength=\"100\" required"))
        + input(form, QStringLiteral("preco"), QStringLiteral("Preço (R$)"), QStringLiteral("inputmode=\"decimal\" placeholder=\"12,50\""))
        + checkbox(form, QStringLiteral("cortesia"), QStringLiteral("Cortesia (gratuita, preço zero)"));
}

// The organiser form. The logo control is a file input, so the pages that use this form send it as
// multipart/form-data, and a refused form cannot keep the chosen file.
QString BackOffice::Impl::organiserFields(const Form &form)
{
    return input(form, QStringLiteral("nome"), QStringLiteral("Nome"), QStringLiteral("maxlength=\"100\" required"))
        + input(form, QStringLiteral("cpfcnpj"), QStringLiteral("CPF ou CNPJ"), QStringLiteral("maxlength=\"18\""))
        + input(form, QStringLiteral("responsavel"), QStringLiteral("Responsável"), QStringLiteral("maxlength=\"100\""))
        + input(form, QStringLiteral("email"), QStringLiteral("E-mail"), QStringLiteral("maxlength=\"100\" type=\"email\""))
        + input(form, QStringLiteral("fone"), QStringLiteral("Telefone"), QStringLiteral("maxlength=\"20\""))
        + input(form, QStringLiteral("cabecalho"), QStringLiteral("Cabeçalho do ticket"), QStringLiteral("maxlength=\"50\""))
        + fieldHtml(form, QStringLiteral("logo"), QStringLiteral("Logotipo (PNG, até 256 KB)"),
                    QStringLiteral("<input id=\"f-logo\" name=\"logo\" type=\"file\" accept=\"image/png\">"));
}

qint64 BackOffice::Impl::saveEvent(const httplib::Request &req, qint64 id)
{
    // Every check below runs before any throw, so one refused post shows all the bad fields at
    // once. Only the organiser's existence needs the database, and it is checked inside the
    // transaction.
    Form form = formOf(req, {"nome", "local", "cidade", "uf", "inicio", "hora_inicio", "fim", "hora_fim", "situacao", "categoria",
                             "organizador"});
    const QString nome = form.text(QStringLiteral("nome"), 200, true);
    const QString local = form.text(QStringLiteral("local"), 100, false);
    const QString cidade = form.text(QStringLiteral("cidade"), 100, false);
    // The UF is taken untrimmed; empty means none.
    const QString uf = form.value(QStringLiteral("uf"));
    if (!uf.isEmpty() && !Ufs.contains(uf))
        form.fail(QStringLiteral("uf"), QStringLiteral("Escolha um estado da lista."));
    // The start date is required; the end date and both times are optional.
    const auto inicio = dateOf(form, QStringLiteral("inicio"), true);
    const auto horaInicio = timeOf(form, QStringLiteral("hora_inicio"));
    const auto fim = dateOf(form, QStringLiteral("fim"), false);
    const auto horaFim = timeOf(form, QStringLiteral("hora_fim"));
    // An end date before the start date is refused on `fim`. On the same day, an end time before
    // the start time is refused on `hora_fim`, for example start 18:30 and end 17:00. If either
    // time is missing, the second test is skipped.
    if (inicio && fim && *fim < *inicio)
        form.fail(QStringLiteral("fim"), QStringLiteral("O fim não pode ser antes do início."));
    else if (inicio && fim && *fim == *inicio && horaInicio && horaFim && *horaFim < *horaInicio)
        form.fail(QStringLiteral("hora_fim"), QStringLiteral("No mesmo dia, o fim não pode ser antes do início."));
    const QString situacao = form.value(QStringLiteral("situacao"));
    // Only the two values the select offers are stored.
    if (situacao != u"Aberto" && situacao != u"Fechado")
        form.fail(QStringLiteral("situacao"), QStringLiteral("Escolha Aberto ou Fechado."));
    const QString categoria = form.text(QStringLiteral("categoria"), 100, false);
    const QString organizadorText = form.value(QStringLiteral("organizador"));
    bool organiserOk = true;
    // An empty organiser means none. Any other text must parse as a whole number, as the list's
    // values do.
    const qint64 organizador = organizadorText.toLongLong(&organiserOk);
    if (!organizadorText.isEmpty() && !organiserOk)
        form.fail(QStringLiteral("organizador"), QStringLiteral("Escolha um organizador da lista."));
    if (!form.ok())
        throw Invalid{form};
    return change([&](SqlConnection &c) {
        // Existence is checked inside the transaction. A missing organiser is refused on its
        // field, and the throw leaves the transaction uncommitted.
        if (!organizadorText.isEmpty() && c.asInteger(QStringLiteral("SELECT COUNT(*) FROM ORGANIZADOR WHERE ORG_ID = ?"), {organizador}) == 0) {
            form.fail(QStringLiteral("organizador"), QStringLiteral("Esse organizador não existe mais."));
            throw Invalid{form};
        }
        // A category is matched by its exact description. An unknown one is created with the
        // largest id + 1, so typing a new name makes a new category. An empty field stores NULL.
        SqlValue categoriaId;
        if (!categoria.isEmpty()) {
            const SqlResult found = c.fetch(QStringLiteral("SELECT CAT_ID FROM CATEGORIA WHERE CAT_DESCRICAO = ?"), {categoria});
            if (!found.rows.empty()) {
                categoriaId = found.rows[0][0];
            } else {
                categoriaId = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(CAT_ID), 0) + 1 FROM CATEGORIA"));
                c.execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (?, ?)"), {categoriaId, categoria}, false);
            }
        }
        // NULL stands for no organiser. opt and optText turn absent dates, absent times and empty
        // texts into NULL as well.
        const SqlValue org = organizadorText.isEmpty() ? SqlValue() : SqlValue(organizador);
        const auto opt = [](const auto &v) { return v ? SqlValue(*v) : SqlValue(); };
        const auto optText = [](const QString &v) { return v.isEmpty() ? SqlValue() : SqlValue(v); };
        qint64 eventId = id;
        // A new event takes the largest id + 1 and starts not retired (EVE_EXCLUIDO 0). The update
        // below leaves EVE_EXCLUIDO alone; only the retirar and restaurar routes change it.
        if (id == 0) {
            eventId = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(EVE_ID), 0) + 1 FROM EVENTO"));
            c.execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_DT_INICIO, EVE_HR_INICIO, EVE_DT_FIM,"
                                     " EVE_HR_FIM, EVE_LOCAL, EVE_CIDADE, EVE_UF, EVE_SITUACAO, EVE_EXCLUIDO)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                      {eventId, categoriaId, org, nome, *inicio, opt(horaInicio), opt(fim), opt(horaFim), optText(local),
                       optText(cidade), optText(uf), situacao},
                      false);
        } else {
            c.execute(QStringLiteral("UPDATE EVENTO SET EVE_CAT_ID = ?, EVE_ORG_ID = ?, EVE_NOME = ?, EVE_DT_INICIO = ?, EVE_HR_INICIO = ?,"
                                     " EVE_DT_FIM = ?, EVE_HR_FIM = ?, EVE_LOCAL = ?, EVE_CIDADE = ?, EVE_UF = ?, EVE_SITUACAO = ?"
                                     " WHERE EVE_ID = ?"),
                      {categoriaId, org, nome, *inicio, opt(horaInicio), opt(fim), opt(horaFim), optText(local), optText(cidade),
                       optText(uf), situacao, id},
                      false);
        }
        return eventId;
    });
}

qint64 BackOffice::Impl::saveFicha(const httplib::Request &req, qint64 evento, qint64 id)
{
    Form form = formOf(req, {"numero", "descricao", "preco", "cortesia"});
    bool numberOk = false;
    // numero must be a whole number from 1 to 999999; a parse failure leaves numberOk false.
    const qint64 numero = form.value(QStringLiteral("numero")).trimmed().toLongLong(&numberOk);
    if (!numberOk || numero < 1 || numero > 999'999)
        form.fail(QStringLiteral("numero"), QStringLiteral("Informe um número inteiro de 1 a 999999."));
    const QString descricao = form.text(QStringLiteral("descricao"), 100, true);
    const bool cortesia = form.checked(QStringLiteral("cortesia"));
    Currency preco;
    // A courtesy ficha with no price typed gets "0,00", written into the form so that a refused
    // page shows it too.
    if (cortesia && (form.value(QStringLiteral("preco")).trimmed().isEmpty()))
        form.values[QStringLiteral("preco")] = QStringLiteral("0,00");
    // Price and flag must agree: a courtesy needs zero, and a paid ficha needs more than zero. A
    // price that failed priceOf already has its message and skips these tests.
    if (const auto p = priceOf(form, QStringLiteral("preco"), hooks.maxPrice)) {
        preco = *p;
        if (cortesia && !preco.isZero())
            form.fail(QStringLiteral("preco"), QStringLiteral("Uma ficha de cortesia tem preço zero."));
        else if (!cortesia && preco.isZero())
            form.fail(QStringLiteral("preco"), QStringLiteral("O preço deve ser maior que zero (ou marque Cortesia)."));
    }
    if (!form.ok())
        throw Invalid{form};
    return change([&](SqlConnection &c) {
        // Refuses a number already used by another on-sale ficha of the same event. Retired fichas
        // do not count. For a new ficha (id 0), the FIC_ID <> ? test excludes no row, because ids
        // created here start at 1.
        if (c.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA WHERE FIC_EVE_ID = ? AND FIC_NUMERO = ? AND FIC_EXCLUIDO = 0"
                                       " AND FIC_ID <> ?"),
                        {evento, numero, id})
            > 0) {
            form.fail(QStringLiteral("numero"), QStringLiteral("Este evento já tem a ficha número %1.").arg(numero));
            throw Invalid{form};
        }
        qint64 fichaId = id;
        if (id == 0) {
            // New fichas take the largest id + 1 and start on sale.
            fichaId = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(FIC_ID), 0) + 1 FROM FICHA"));
            c.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO)"
                                     " VALUES (?, ?, ?, ?, ?, 0)"),
                      {fichaId, evento, numero, descricao, preco}, false);
        } else {
            // The event and the retired flag are left as they are.
            c.execute(QStringLiteral("UPDATE FICHA SET FIC_NUMERO = ?, FIC_DESCRICAO = ?, FIC_VALOR = ? WHERE FIC_ID = ?"),
                      {numero, descricao, preco, id}, false);
        }
        return fichaId;
    });
}

void BackOffice::Impl::saveVia(const httplib::Request &req, qint64 ficha, qint64 via)
{
    // The description is required. The value goes through priceOf, so zero is accepted but a blank
    // is not.
    Form form = formOf(req, {"via_descricao", "via_valor"});
    const QString descricao = form.text(QStringLiteral("via_descricao"), 100, true);
    const auto valor = priceOf(form, QStringLiteral("via_valor"), hooks.maxPrice);
    if (!form.ok())
        throw Invalid{form};
    change([&](SqlConnection &c) {
        // An edit changes only the description and value; the via keeps its number and its ficha.
        if (via != 0) {
            c.execute(QStringLiteral("UPDATE FICHA_VIA SET FIV_DESCRICAO = ?, FIV_VALOR = ? WHERE FIV_ID = ?"), {descricao, *valor, via}, false);
            return 0;
        }
        // A new via takes the ficha's largest number + 1, so a ficha's first via is number 1, the
        // numbering removeVia keeps.
        const qint64 numero = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(FIV_NUMERO), 0) + 1 FROM FICHA_VIA WHERE FIV_FIC_ID = ?"), {ficha});
        c.execute(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR)"
                                 " VALUES (NEXT VALUE FOR SEQ_FIV_ID, ?, ?, ?, ?)"),
                  {ficha, numero, descricao, *valor}, false);
        return 0;
    });
}

qint64 BackOffice::Impl::saveOrganiser(const httplib::Request &req, qint64 id)
{
    Form form = formOf(req, {"nome", "cpfcnpj", "responsavel", "email", "fone", "cabecalho", "sem_logo"});
    const QString nome = form.text(QStringLiteral("nome"), 100, true);
    const QString cpfcnpj = form.text(QStringLiteral("cpfcnpj"), 18, false);
    if (!cpfcnpj.isEmpty()) {
        // Only the count of digits is checked, after dots, dashes, slashes and spaces are dropped.
        // A CPF typed with dots and a dash keeps its 11 digits and passes; 12 digits fail. The
        // text is stored as typed.
        const QString digits = QString(cpfcnpj).remove(QRegularExpression(QStringLiteral("[.\\-/ ]")));
        if (!QRegularExpression(QStringLiteral("^(\\d{11}|\\d{14})$")).match(digits).hasMatch())
            form.fail(QStringLiteral("cpfcnpj"), QStringLiteral("Um CPF tem 11 algarismos, um CNPJ 14."));
    }
    const QString responsavel = form.text(QStringLiteral("responsavel"), 100, false);
    const QString email = form.text(QStringLiteral("email"), 100, false);
    // A loose shape test: text with no spaces or @, then an @, then a domain that contains a dot.
    if (!email.isEmpty() && !QRegularExpression(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$")).match(email).hasMatch())
        form.fail(QStringLiteral("email"), QStringLiteral("E-mail inválido."));
    const QString fone = form.text(QStringLiteral("fone"), 20, false);
    const QString cabecalho = form.text(QStringLiteral("cabecalho"), 50, false);
    // Three states: no value leaves the stored logo alone, an empty array clears it, and bytes
    // replace it.
    std::optional<QByteArray> logo;
    // An empty file part counts as no upload.
    if (req.has_file("logo") && !req.get_file_value("logo").content.empty()) {
        const std::string &content = req.get_file_value("logo").content;
        const QByteArray bytes(content.data(), qsizetype(content.size()));
        const QImage image = QImage::fromData(bytes, "PNG");
        // Checks size first, then the PNG signature and a successful decode, then the image's
        // sides. A file that passes all three is stored byte for byte, not re-encoded.
        if (bytes.size() > MaxLogoBytes)
            form.fail(QStringLiteral("logo"), QStringLiteral("O logotipo tem %1 KB; o limite é 256 KB.").arg(bytes.size() / 1024));
        else if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || image.isNull())
            form.fail(QStringLiteral("logo"), QStringLiteral("O arquivo não é uma imagem PNG."));
        else if (image.width() > MaxLogoSide || image.height() > MaxLogoSide)
            form.fail(QStringLiteral("logo"), QStringLiteral("Imagem grande demais: até %1 × %1 pixels.").arg(MaxLogoSide));
        else
            logo = bytes;
    } else if (form.checked(QStringLiteral("sem_logo"))) {
        // Removal applies only when no new file came, so a file sent with the box ticked replaces
        // the logo.
        logo = QByteArray();
    }
    if (!form.ok())
        throw Invalid{form};
    const auto optText = [](const QString &v) { return v.isEmpty() ? SqlValue() : SqlValue(v); };
    return change([&](SqlConnection &c) {
        qint64 orgId = id;
        // New organisers take the largest id + 1.
        if (id == 0) {
            orgId = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(ORG_ID), 0) + 1 FROM ORGANIZADOR"));
            c.execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME, ORG_CPFCNPJ, ORG_RESPONSAVEL, ORG_EMAIL, ORG_FONE,"
                                     " ORG_CABECALHO) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {orgId, nome, optText(cpfcnpj), optText(responsavel), optText(email), optText(fone), optText(cabecalho)}, false);
        } else {
            c.execute(QStringLiteral("UPDATE ORGANIZADOR SET ORG_NOME = ?, ORG_CPFCNPJ = ?, ORG_RESPONSAVEL = ?, ORG_EMAIL = ?,"
                                     " ORG_FONE = ?, ORG_CABECALHO = ? WHERE ORG_ID = ?"),
                      {nome, optText(cpfcnpj), optText(responsavel), optText(email), optText(fone), optText(cabecalho), id}, false);
        }
        // The logo is written apart from the other columns, and only when the post changed it, so
        // saving the form without a file keeps the old logo.
        if (logo) {
            c.execute(QStringLiteral("UPDATE ORGANIZADOR SET ORG_LOGO_CABECALHO = ? WHERE ORG_ID = ?"),
                      {logo->isEmpty() ? SqlValue() : SqlValue(*logo), orgId}, false);
        }
        return orgId;
    });
}

QString BackOffice::Impl::dashboard(const std::string &key)
{
    // "Today" runs from local midnight to the next local midnight, half open, for both sales and
    // reprints.
    const QDate today = QDate::currentDate();
    const QDateTime from(today, QTime(0, 0));
    const QDateTime to = from.addDays(1);
    std::vector<Hour> hours(24);
    QList<QStringList> porFicha, porTerminal, reimpressoes;
    Cents total = 0;
    qint64 count = 0;
    qint64 reprintCount = 0;
    // Last contacts come from the hooks, keyed by terminal id, before the database is opened.
    const std::map<qint64, QDateTime> contacts = hooks.lastContacts();
    db([&](SqlConnection &c) {
        // Sums in blocks of a thousand sales, added up here: the engine's sum of a whole day could wrap.
        for (const auto &r : c.fetch(QStringLiteral("SELECT EXTRACT(HOUR FROM FVE_DTHR), COUNT(*), CAST(SUM(FVE_VALOR) AS VARCHAR(40))"
                                                    " FROM FICHA_VENDA WHERE FVE_DTHR >= ? AND FVE_DTHR < ?"
                                                    " GROUP BY 1, FVE_ID / 1000"),
                                     {from, to})
                                 .rows) {
            // Clamped so the hour cannot index outside the 24 entries. Rows for the same hour
            // accumulate, one per block of a thousand sale ids: sale ids 1 to 2500 within one hour
            // give three rows, for blocks 0, 1 and 2.
            Hour &hour = hours[size_t(std::clamp<qint64>(r[0].toInt64(), 0, 23))];
            hour.count += r[1].toInt64();
            hour.total = AddCents(hour.total, CentsOfDecimal(r[2].toText()));
        }
        // The query returns one row per ficha and block. The ORDER BY keeps a ficha's blocks next
        // to each other, so equal consecutive cells are merged into one line, with counts and
        // totals summed.
        std::vector<std::pair<QStringList, Hour>> fichas;
        for (const auto &r : c.fetch(QStringLiteral("SELECT FIC_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, COUNT(*),"
                                                    " CAST(SUM(FVE_VALOR) AS VARCHAR(40)) FROM FICHA_VENDA"
                                                    " JOIN FICHA ON FVE_FIC_ID = FIC_ID JOIN EVENTO ON FIC_EVE_ID = EVE_ID"
                                                    " WHERE FVE_DTHR >= ? AND FVE_DTHR < ?"
                                                    " GROUP BY FIC_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, FVE_ID / 1000"
                                                    " ORDER BY EVE_NOME, FIC_NUMERO, FIC_ID"),
                                     {from, to})
                                 .rows) {
            // Event name and description are escaped here; the same cells also serve as the merge
            // key.
            const QStringList cells{h(r[1].toText()), r[2].toText(), h(r[3].toText())};
            if (fichas.empty() || fichas.back().first != cells)
                fichas.push_back({cells, {}});
            fichas.back().second.count += r[4].toInt64();
            fichas.back().second.total = AddCents(fichas.back().second.total, CentsOfDecimal(r[5].toText()));
        }
        for (const auto &[cells, sum] : fichas)
            porFicha << (cells + QStringList{numberCell(QString::number(sum.count)), numberCell(MoneyText(sum.total))});

        // One line per terminal, with separate queries for its sums, last sale and last register.
        for (const auto &r : c.fetch(QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_EXCLUIDO FROM EQUIPAMENTO ORDER BY EQP_ID")).rows) {
            const qint64 eqp = r[0].toInt64();
            Hour sum;
            for (const auto &s : c.fetch(QStringLiteral("SELECT COUNT(*), CAST(SUM(FVE_VALOR) AS VARCHAR(40)) FROM FICHA_VENDA"
                                                        " WHERE FVE_EQP_ID = ? AND FVE_DTHR >= ? AND FVE_DTHR < ? GROUP BY FVE_ID / 1000"),
                                         {eqp, from, to})
                                     .rows) {
                sum.count += s[0].toInt64();
                sum.total = AddCents(sum.total, CentsOfDecimal(s[1].toText()));
            }
            // A revoked terminal is left out unless it sold something today.
            if (r[2].toInt64() == 1 && sum.count == 0)
                continue;
            // The last sale ever received from the terminal, not only today's.
            const QDateTime lastSale = c.asValue(QStringLiteral("SELECT MAX(FVE_DTHR) FROM FICHA_VENDA WHERE FVE_EQP_ID = ?"), {eqp}).toDateTime();
            const auto contact = contacts.find(eqp);
            QString caixa = QStringLiteral("—");
            // The register opened last, whether open or closed. Its expected cash counts all of
            // its sales, including those from earlier days, since the sales query below has no
            // date filter.
            const SqlResult last = c.fetch(QStringLiteral("SELECT FIRST 1 EQC_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO FROM EQUIPAMENTO_CAIXA"
                                                          " WHERE EQC_EQP_ID = ? ORDER BY EQC_DTHR_ABERTURA DESC"),
                                           {eqp});
            if (!last.rows.empty()) {
                const auto &l = last.rows[0];
                Hour inRegister;
                for (const auto &s : c.fetch(QStringLiteral("SELECT COUNT(*), CAST(SUM(FVE_VALOR) AS VARCHAR(40)) FROM FICHA_VENDA"
                                                            " WHERE FVE_EQC_ID = ? GROUP BY FVE_ID / 1000"),
                                             {l[0]})
                                         .rows) {
                    inRegister.count += s[0].toInt64();
                    inRegister.total = AddCents(inRegister.total, CentsOfDecimal(s[1].toText()));
                }
                CaixaItens itens;
                for (const auto &i : c.fetch(CaixaItensSql + QStringLiteral(" WHERE ECI_EQC_ID = ?"), {l[0]}).rows)
                    itens.add(i[1].toInt64(), i[2].toText());
                // One figure a line, so the column stays narrow.
                QStringList lines;
                // An open register (no closing stamp) shows one line; a closed one shows two.
                if (l[2].isNull())
                    lines << QStringLiteral("Aberto desde %1").arg(stampText(l[1]));
                else
                    lines << QStringLiteral("Aberto em %1").arg(stampText(l[1])) << QStringLiteral("Fechado em %1").arg(stampText(l[2]));
                lines << QStringLiteral("Fundo de troco %1").arg(MoneyText(itens.abertura))
                      << QStringLiteral("Retiradas: %1, %2").arg(itens.retiradas).arg(MoneyText(itens.retirado))
                      << QStringLiteral("Vendas: %1 ficha(s), %2").arg(inRegister.count).arg(MoneyText(inRegister.total))
                      << QStringLiteral("Esperado em caixa %1").arg(MoneyText(itens.esperado(inRegister.total)));
                // Each line is escaped on its own and then joined with <br>, so the only markup in
                // the cell is the line breaks.
                for (QString &line : lines)
                    line = h(line);
                caixa = lines.join(QStringLiteral("<br>"));
            }
            // A revoked terminal carries "(revogado)" after its name.
            porTerminal << QStringList{h(r[1].toText()) + (r[2].toInt64() == 1 ? QStringLiteral(" (revogado)") : QString()),
                                       numberCell(QString::number(sum.count)), numberCell(MoneyText(sum.total)),
                                       h(contact == contacts.end() ? QStringLiteral("—") : FormatDateTimeBR(contact->second)),
                                       h(lastSale.isValid() ? FormatDateTimeBR(lastSale) : QStringLiteral("—")), caixa};
        }
        // The card counts every reprint of today; the table below lists only the 20 latest.
        reprintCount = c.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_DATA_HORA >= ? AND FRE_DATA_HORA < ?"), {from, to});
        for (const auto &r : c.fetch(QStringLiteral("SELECT FIRST 20 FRE_DATA_HORA, FIC_NUMERO, FIC_DESCRICAO, EQP_NOME FROM FICHA_REIMPRESSAO"
                                                    " JOIN FICHA ON FRE_FIC_ID = FIC_ID JOIN EQUIPAMENTO ON FRE_EQP_ID = EQP_ID"
                                                    " WHERE FRE_DATA_HORA >= ? AND FRE_DATA_HORA < ? ORDER BY FRE_DATA_HORA DESC"),
                                     {from, to})
                                 .rows)
            reimpressoes << QStringList{h(stampText(r[0])), r[1].toText(), h(r[2].toText()), h(r[3].toText())};
        return 0;
    });
    // The day's totals are summed from the 24 hours, so the cards agree with the chart.
    for (const Hour &hour : hours) {
        total = AddCents(total, hour.total);
        count += hour.count;
    }
    QString body = QStringLiteral("<p>Hoje, %1 &mdash; atualizado às %2; a página se atualiza a cada 30 segundos.</p>\n")
                       .arg(today.toString(QStringLiteral("dd/MM/yyyy")), QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    body += QStringLiteral("<div class=\"cartoes\"><div class=\"cartao\"><span>Vendido hoje</span><b id=\"total-hoje\">%1</b></div>"
                           "<div class=\"cartao\"><span>Fichas vendidas hoje</span><b id=\"fichas-hoje\">%2</b></div>"
                           "<div class=\"cartao\"><span>Reimpressões hoje</span><b id=\"reimpressoes-hoje\">%3</b></div></div>\n")
                .arg(h(MoneyText(total)))
                .arg(count)
                .arg(reprintCount);
    body += QStringLiteral("<h2>Vendas por hora</h2><div class=\"grafico\">%1</div>\n").arg(chartSvg(hours));
    body += QStringLiteral("<h2>Hoje por ficha</h2>")
        + table({QStringLiteral("Evento"), QStringLiteral("Nº"), QStringLiteral("Ficha"), QStringLiteral("Vendidas"), QStringLiteral("Total")},
                porFicha, QStringLiteral("Nenhuma venda hoje ainda."), QStringLiteral("hoje-por-ficha"));
    body += QStringLiteral("<h2>Terminais</h2>")
        + table({QStringLiteral("Terminal"), QStringLiteral("Fichas hoje"), QStringLiteral("Total hoje"),
                 QStringLiteral("Último contato com o serviço"), QStringLiteral("Última venda recebida"), QStringLiteral("Último caixa")},
                porTerminal, QStringLiteral("Nenhum terminal cadastrado: cadastre um em Terminais."), QStringLiteral("terminais"));
    body += QStringLiteral("<h2>Reimpressões de hoje</h2>")
        + table({QStringLiteral("Data e hora"), QStringLiteral("Nº"), QStringLiteral("Ficha"), QStringLiteral("Terminal")}, reimpressoes,
                QStringLiteral("Nenhuma reimpressão hoje."));
    body += QStringLiteral("<h2>Exportar (CSV)</h2><p><a class=\"botao\" href=\"/exportar/vendas.csv\">Vendas</a> "
                           "<a class=\"botao\" href=\"/exportar/caixas.csv\">Caixas</a> "
                           "<a class=\"botao\" href=\"/exportar/reimpressoes.csv\">Reimpressões</a></p>\n");
    // HTML supplied by the hooks, inserted as given.
    body += QStringLiteral("<h2>Desde o início</h2>\n") + hooks.allTimeTables();
    return layout(key, QStringLiteral("Painel"), QStringLiteral("/"), body, true);
}

QString BackOffice::Impl::eventsPage(const std::string &key, const Form &form)
{
    QList<QStringList> rows;
    db([&](SqlConnection &c) {
        // Retired events come last, then events by start date, newest first. The last column
        // counts only fichas on sale.
        for (const auto &r : c.fetch(QStringLiteral("SELECT EVE_ID, EVE_NOME, EVE_LOCAL, EVE_CIDADE, EVE_UF, EVE_DT_INICIO, EVE_DT_FIM,"
                                                    " EVE_SITUACAO, EVE_EXCLUIDO, CAT_DESCRICAO, ORG_NOME,"
                                                    " (SELECT COUNT(*) FROM FICHA WHERE FIC_EVE_ID = EVE_ID AND FIC_EXCLUIDO = 0)"
                                                    " FROM EVENTO LEFT JOIN CATEGORIA ON EVE_CAT_ID = CAT_ID"
                                                    " LEFT JOIN ORGANIZADOR ON EVE_ORG_ID = ORG_ID ORDER BY EVE_EXCLUIDO, EVE_DT_INICIO DESC, EVE_ID DESC"))
                                 .rows) {
            // A retired event shows "Retirado" in place of its Aberto or Fechado state.
            const bool retirado = r[8].toInt64() == 1;
            rows << QStringList{QStringLiteral("<a href=\"/eventos/%1\">%2</a>").arg(r[0].toInt64()).arg(h(r[1].toText())),
                                h(r[2].toText()),
                                h(r[3].toText() + (r[4].isNull() ? QString() : QStringLiteral(" / ") + r[4].toText())),
                                dateText(r[5]), dateText(r[6]),
                                retirado ? QStringLiteral("<span class=\"retirado\">Retirado</span>") : h(r[7].toText()),
                                h(r[9].toText()), h(r[10].toText()), numberCell(r[11].toText())};
        }
        return 0;
    });
    QString body = table({QStringLiteral("Evento"), QStringLiteral("Local"), QStringLiteral("Cidade"), QStringLiteral("Início"),
                          QStringLiteral("Fim"), QStringLiteral("Situação"), QStringLiteral("Categoria"), QStringLiteral("Organizador"),
                          QStringLiteral("Fichas")},
                         rows, QStringLiteral("Nenhum evento cadastrado ainda."), QStringLiteral("eventos"));
    // The new-event form below the list. A refused post comes back here with its values and
    // messages; the GET route presets situacao to Aberto.
    body += QStringLiteral("<h2>Novo evento</h2><form class=\"painel\" id=\"novo-evento\" method=\"post\" action=\"/eventos\">")
        + csrfField(key) + eventFields(form, organiserOptions())
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Criar evento</button></div></form>\n");
    return layout(key, QStringLiteral("Eventos"), QStringLiteral("/eventos"), body);
}

QString BackOffice::Impl::eventPage(const std::string &key, qint64 id, const Form &given, const Form &fichaForm)
{
    Form form = given;
    QList<QStringList> fichas;
    bool found = false;
    bool retirado = false;
    db([&](SqlConnection &c) {
        const SqlResult e = c.fetch(QStringLiteral("SELECT EVE_NOME, EVE_LOCAL, EVE_CIDADE, EVE_UF, EVE_DT_INICIO, EVE_HR_INICIO, EVE_DT_FIM,"
                                                   " EVE_HR_FIM, EVE_SITUACAO, CAT_DESCRICAO, EVE_ORG_ID, EVE_EXCLUIDO FROM EVENTO"
                                                   " LEFT JOIN CATEGORIA ON EVE_CAT_ID = CAT_ID WHERE EVE_ID = ?"),
                                    {id});
        if (e.rows.empty())
            return 0;
        found = true;
        const auto &r = e.rows[0];
        retirado = r[11].toInt64() == 1;
        // The form is filled from the row only when the caller passed an empty one, as the GET
        // does; a refused post keeps what was typed.
        if (form.values.empty()) {
            form.values = {{QStringLiteral("nome"), r[0].toText()},       {QStringLiteral("local"), r[1].toText()},
                           {QStringLiteral("cidade"), r[2].toText()},     {QStringLiteral("uf"), r[3].toText().trimmed()},
                           {QStringLiteral("inicio"), dateText(r[4])},    {QStringLiteral("hora_inicio"), timeText(r[5])},
                           {QStringLiteral("fim"), dateText(r[6])},       {QStringLiteral("hora_fim"), timeText(r[7])},
                           {QStringLiteral("situacao"), r[8].toText()},   {QStringLiteral("categoria"), r[9].toText()},
                           {QStringLiteral("organizador"), r[10].toText()}};
        }
        for (const auto &f : c.fetch(QStringLiteral("SELECT FIC_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO,"
                                                    " (SELECT COUNT(*) FROM FICHA_VIA WHERE FIV_FIC_ID = FIC_ID)"
                                                    " FROM FICHA WHERE FIC_EVE_ID = ? ORDER BY FIC_EXCLUIDO, FIC_NUMERO, FIC_ID"),
                                     {id})
                                 .rows) {
            const bool out = f[4].toInt64() == 1;
            const Currency valor = f[3].toCurrency();
            // A retired ficha is restored directly by a POST button. An on-sale ficha links to the
            // GET confirmation page before it can be retired.
            const QString action = out ? QStringLiteral("<form class=\"linha\" method=\"post\" action=\"/fichas/%1/restaurar\">%2<button "
                                                        "type=\"submit\">Pôr à venda de novo</button></form>")
                                             .arg(f[0].toInt64())
                                             .arg(csrfField(key))
                                       : QStringLiteral("<a class=\"botao perigo\" href=\"/fichas/%1/retirar\">Retirar</a>").arg(f[0].toInt64());
            // The description is cut to the 35 characters the tickets print. The price goes
            // through CentsOfDecimal and MoneyText, and a zero price reads as courtesy.
            fichas << QStringList{numberCell(f[1].toText()),
                                  QStringLiteral("<a href=\"/fichas/%1\">%2</a>").arg(f[0].toInt64()).arg(h(f[2].toText().left(TicketDescription))),
                                  numberCell(MoneyText(CentsOfDecimal(valor.toPlainString(2)))),
                                  valor.isZero() ? QStringLiteral("Sim") : QStringLiteral("Não"), numberCell(f[5].toText()),
                                  out ? QStringLiteral("<span class=\"retirado\">Retirada</span>") : QStringLiteral("À venda"), action};
        }
        return 0;
    });
    // The 404 is raised after the callback, outside the database work.
    if (!found)
        throw Denied{404, QStringLiteral("Este evento não existe.")};
    QString body;
    if (retirado) {
        body += QStringLiteral("<div class=\"falha\"><p>Este evento foi retirado: os terminais não o recebem mais.</p><form method=\"post\" "
                               "action=\"/eventos/%1/restaurar\">%2<button type=\"submit\">Restaurar o evento</button></form></div>")
                    .arg(id)
                    .arg(csrfField(key));
    }
    body += QStringLiteral("<form class=\"painel\" id=\"evento\" method=\"post\" action=\"/eventos/%1\">").arg(id) + csrfField(key)
        + eventFields(form, organiserOptions()) + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Salvar</button></div></form>\n");
    body += QStringLiteral("<h2>Fichas</h2>")
        + table({QStringLiteral("Nº"), QStringLiteral("Descrição no ticket"), QStringLiteral("Preço"), QStringLiteral("Cortesia"),
                 QStringLiteral("Vias"), QStringLiteral("Situação"), QString()},
                fichas, QStringLiteral("Nenhuma ficha neste evento ainda."), QStringLiteral("fichas"));
    body += QStringLiteral("<h2>Nova ficha</h2><form class=\"painel\" id=\"nova-ficha\" method=\"post\" action=\"/eventos/%1/fichas\">").arg(id)
        + csrfField(key) + fichaFields(fichaForm)
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Criar ficha</button></div></form>\n");
    if (!retirado) {
        body += QStringLiteral("<h2>Retirar o evento</h2><p>Os terminais deixam de recebê-lo na próxima sincronização; as vendas "
                               "ficam.</p><p><a class=\"botao perigo\" id=\"retirar-evento\" href=\"/eventos/%1/retirar\">Retirar "
                               "evento</a></p>\n")
                    .arg(id);
    }
    // The title comes from the form, so after a refused post the page is titled with the name just
    // typed.
    return layout(key, QStringLiteral("Evento: ") + form.value(QStringLiteral("nome")), QStringLiteral("/eventos"), body);
}

QString BackOffice::Impl::fichaPage(const std::string &key, qint64 id, const Form &given, const Form &viaForm, qint64 editedVia,
                                   const Form &editForm)
{
    Form form = given;
    qint64 evento = 0;
    QString eventoNome;
    QList<QStringList> vias;
    db([&](SqlConnection &c) {
        const SqlResult f = c.fetch(QStringLiteral("SELECT FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EVE_ID, EVE_NOME FROM FICHA"
                                                   " JOIN EVENTO ON FIC_EVE_ID = EVE_ID WHERE FIC_ID = ?"),
                                    {id});
        if (f.rows.empty())
            return 0;
        const auto &r = f.rows[0];
        evento = r[3].toInt64();
        eventoNome = r[4].toText();
        // As in eventPage, the row fills the form only for an empty form. cortesia is "1" exactly
        // when the stored price is zero.
        if (form.values.empty()) {
            const Currency valor = r[2].toCurrency();
            form.values = {{QStringLiteral("numero"), r[0].toText()},
                           {QStringLiteral("descricao"), r[1].toText()},
                           {QStringLiteral("preco"), decimalComma(valor)},
                           {QStringLiteral("cortesia"), valor.isZero() ? QStringLiteral("1") : QString()}};
        }
        for (const auto &v : c.fetch(QStringLiteral("SELECT FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR, FIV_ID FROM FICHA_VIA WHERE FIV_FIC_ID = ?"
                                                    " ORDER BY FIV_NUMERO, FIV_ID"),
                                     {id})
                                 .rows) {
            // Each via is edited in its own row; a refused edit shows what was typed and why.
            const qint64 viaId = v[3].toInt64();
            Form edit;
            // Only the via named by editedVia shows the refused editForm with its messages; the
            // others show their stored values.
            if (viaId == editedVia) {
                edit = editForm;
            } else {
                edit.values = {{QStringLiteral("via_descricao"), v[1].toText()},
                               {QStringLiteral("via_valor"), decimalComma(v[2].toCurrency())}};
            }
            QString messages;
            for (const auto &[field, message] : edit.errors)
                messages += QStringLiteral("<span class=\"msg\">%1</span>").arg(h(message));
            // Each via row has its own small form, posting to /vias/id with the CSRF token; values
            // and messages are escaped.
            const QString editCell =
                QStringLiteral("<form class=\"linha\" method=\"post\" action=\"/vias/%1\">%2<input name=\"via_descricao\" "
                               "aria-label=\"Descrição da via\" maxlength=\"100\" value=\"%3\"> <input name=\"via_valor\" "
                               "aria-label=\"Valor da via\" size=\"8\" inputmode=\"decimal\" value=\"%4\"> <button type=\"submit\">"
                               "Salvar</button>%5</form>")
                    .arg(viaId)
                    .arg(csrfField(key), h(edit.value(QStringLiteral("via_descricao"))), h(edit.value(QStringLiteral("via_valor"))), messages);
            vias << QStringList{numberCell(v[0].toText()), h(v[1].toText().left(TicketDescription)),
                                numberCell(MoneyText(CentsOfDecimal(v[2].toCurrency().toPlainString(2)))), editCell,
                                QStringLiteral("<a class=\"botao perigo\" href=\"/vias/%1/remover\">Remover</a>").arg(viaId)};
        }
        return 0;
    });
    // evento stays 0 when the ficha row was not found.
    if (evento == 0)
        throw Denied{404, QStringLiteral("Esta ficha não existe.")};
    QString body = QStringLiteral("<p>Evento: <a href=\"/eventos/%1\">%2</a></p>").arg(evento).arg(h(eventoNome));
    body += QStringLiteral("<form class=\"painel\" id=\"ficha\" method=\"post\" action=\"/fichas/%1\">").arg(id) + csrfField(key)
        + fichaFields(form) + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Salvar</button></div></form>\n");
    body += QStringLiteral("<h2>Vias</h2><p>Cada via sai num ticket próprio, com a sua descrição e o seu valor.</p>")
        + table({QStringLiteral("Nº"), QStringLiteral("Descrição no ticket"), QStringLiteral("Valor"), QStringLiteral("Alterar"),
                 QString()},
                vias,
                QStringLiteral("Esta ficha imprime um ticket por unidade, sem vias."), QStringLiteral("vias"));
    // viaForm carries a refused new via's values and messages; a plain GET passes it empty.
    body += QStringLiteral("<h2>Nova via</h2><form class=\"painel\" id=\"nova-via\" method=\"post\" action=\"/fichas/%1/vias\">").arg(id)
        + csrfField(key)
        + input(viaForm, QStringLiteral("via_descricao"), QStringLiteral("Descrição da via"), QStringLiteral("maxlength=\"100\" required"))
        + input(viaForm, QStringLiteral("via_valor"), QStringLiteral("Valor (R$)"), QStringLiteral("inputmode=\"decimal\" placeholder=\"5,00\""))
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Adicionar via</button></div></form>\n");
    return layout(key, QStringLiteral("Ficha: ") + form.value(QStringLiteral("descricao")).left(TicketDescription), QStringLiteral("/eventos"), body);
}

QString BackOffice::Impl::organisersPage(const std::string &key, const Form &form)
{
    QList<QStringList> rows;
    db([&](SqlConnection &c) {
        // Only whether a logo exists is read here; the browser fetches the image itself from the
        // logo.png route.
        for (const auto &r : c.fetch(QStringLiteral("SELECT ORG_ID, ORG_NOME, ORG_CPFCNPJ, ORG_CABECALHO,"
                                                    " CASE WHEN ORG_LOGO_CABECALHO IS NULL THEN 0 ELSE 1 END FROM ORGANIZADOR ORDER BY ORG_NOME"))
                                 .rows) {
            rows << QStringList{QStringLiteral("<a href=\"/organizadores/%1\">%2</a>").arg(r[0].toInt64()).arg(h(r[1].toText())),
                                h(r[2].toText()), h(r[3].toText()),
                                r[4].toInt64() ? QStringLiteral("<img class=\"logo\" alt=\"Logotipo\" src=\"/organizadores/%1/logo.png\">").arg(r[0].toInt64())
                                               : QStringLiteral("—")};
        }
        return 0;
    });
    QString body = table({QStringLiteral("Organizador"), QStringLiteral("CPF/CNPJ"), QStringLiteral("Cabeçalho do ticket"),
                          QStringLiteral("Logotipo (como o ticket imprime)")},
                         rows, QStringLiteral("Nenhum organizador cadastrado ainda."), QStringLiteral("organizadores"));
    // Sent as multipart so the logo file can travel with it; param then reads the text fields from
    // the parts.
    body += QStringLiteral("<h2>Novo organizador</h2><form class=\"painel\" id=\"novo-organizador\" method=\"post\" action=\"/organizadores\" "
                           "enctype=\"multipart/form-data\">")
        + csrfField(key) + organiserFields(form)
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Criar organizador</button></div></form>\n");
    return layout(key, QStringLiteral("Organizadores"), QStringLiteral("/organizadores"), body);
}

QString BackOffice::Impl::organiserPage(const std::string &key, qint64 id, const Form &given)
{
    Form form = given;
    bool found = false, hasLogo = false;
    db([&](SqlConnection &c) {
        const SqlResult o = c.fetch(QStringLiteral("SELECT ORG_NOME, ORG_CPFCNPJ, ORG_RESPONSAVEL, ORG_EMAIL, ORG_FONE, ORG_CABECALHO,"
                                                   " CASE WHEN ORG_LOGO_CABECALHO IS NULL THEN 0 ELSE 1 END FROM ORGANIZADOR WHERE ORG_ID = ?"),
                                    {id});
        if (o.rows.empty())
            return 0;
        found = true;
        const auto &r = o.rows[0];
        // hasLogo decides both the preview and whether the "Remover o logotipo" box is offered.
        hasLogo = r[6].toInt64() == 1;
        if (form.values.empty()) {
            form.values = {{QStringLiteral("nome"), r[0].toText()},  {QStringLiteral("cpfcnpj"), r[1].toText()},
                           {QStringLiteral("responsavel"), r[2].toText()}, {QStringLiteral("email"), r[3].toText()},
                           {QStringLiteral("fone"), r[4].toText()},  {QStringLiteral("cabecalho"), r[5].toText()}};
        }
        return 0;
    });
    if (!found)
        throw Denied{404, QStringLiteral("Este organizador não existe.")};
    QString body;
    if (hasLogo)
        body += QStringLiteral("<p>Logotipo, como o ticket o imprime:<br><img class=\"logo\" alt=\"Logotipo\" src=\"/organizadores/%1/logo.png\"></p>").arg(id);
    body += QStringLiteral("<form class=\"painel\" id=\"organizador\" method=\"post\" action=\"/organizadores/%1\" enctype=\"multipart/form-data\">").arg(id)
        + csrfField(key) + organiserFields(form)
        + (hasLogo ? checkbox(form, QStringLiteral("sem_logo"), QStringLiteral("Remover o logotipo")) : QString())
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Salvar</button></div></form>\n");
    return layout(key, QStringLiteral("Organizador: ") + form.value(QStringLiteral("nome")), QStringLiteral("/organizadores"), body);
}

QString BackOffice::Impl::terminalsPage(const std::string &key, const Form &form, const QString &shownKey)
{
    QList<QStringList> rows;
    const std::map<qint64, QDateTime> contacts = hooks.lastContacts();
    db([&](SqlConnection &c) {
        // Active terminals come first, then revoked ones, each group by id.
        for (const auto &r : c.fetch(QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_CORTESIA, EQP_EXCLUIDO FROM EQUIPAMENTO ORDER BY EQP_EXCLUIDO, EQP_ID")).rows) {
            const bool out = r[3].toInt64() == 1;
            const auto contact = contacts.find(r[0].toInt64());
            const qint64 eqp = r[0].toInt64();
            rows << QStringList{numberCell(r[0].toText()), QStringLiteral("<a href=\"/terminais/%1\">%2</a>").arg(eqp).arg(h(r[1].toText())),
                                r[2].toInt64() == 1 ? QStringLiteral("Sim") : QStringLiteral("Não"),
                                out ? QStringLiteral("<span class=\"retirado\">Revogado</span>") : QStringLiteral("Ativo"),
                                h(contact == contacts.end() ? QStringLiteral("—") : FormatDateTimeBR(contact->second)),
                                out ? QStringLiteral("<form class=\"linha\" method=\"post\" action=\"/terminais/%1/reativar\">%2<button "
                                                     "type=\"submit\">Reativar</button></form>")
                                          .arg(eqp)
                                          .arg(csrfField(key))
                                    : QStringLiteral("<a class=\"botao perigo\" href=\"/terminais/%1/revogar\">Revogar a chave</a>").arg(eqp)};
        }
        return 0;
    });
    QString body;
    // Only POST /terminais passes shownKey, right after creating a terminal; no other page in this
    // file displays a key.
    if (!shownKey.isEmpty()) {
        body += QStringLiteral("<div class=\"chave\" id=\"chave-nova\"><p><b>Chave do terminal (mostrada só agora; anote-a ou rode o "
                               "comando já):</b> <code id=\"chave\">%1</code></p><p>No PC do caixa, crie a pasta do terminal com:</p>"
                               "<p><code id=\"comando-init\">quil-ticket-admin init FOLDER --apikey %1</code></p><p>Depois, em "
                               "QuilTicket.properties, <code>Ticket.Conexao=WEB</code> (serviço web, com o endereço deste serviço "
                               "em QuilWeb.properties) ou <code>Ticket.Conexao=SERVER</code> (este mesmo banco, em "
                               "QuilServer.properties), e <code>quil-ticket-admin sync FOLDER</code> (FOLDER: a pasta do terminal).</p></div>\n")
                    .arg(h(shownKey));
    }
    body += table({QStringLiteral("Id"), QStringLiteral("Terminal"), QStringLiteral("Cortesia"), QStringLiteral("Situação"),
                   QStringLiteral("Último contato com o serviço"), QString()},
                  rows, QStringLiteral("Nenhum terminal cadastrado ainda."), QStringLiteral("terminais"));
    body += QStringLiteral("<h2>Cadastrar terminal</h2><form class=\"painel\" id=\"novo-terminal\" method=\"post\" action=\"/terminais\">")
        + csrfField(key) + input(form, QStringLiteral("nome"), QStringLiteral("Nome do terminal"), QStringLiteral("maxlength=\"100\" required placeholder=\"Caixa 1\""))
        + checkbox(form, QStringLiteral("cortesia"), QStringLiteral("Terminal de cortesia (vende com total zero)"))
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Cadastrar e mostrar a chave</button></div></form>\n");
    return layout(key, QStringLiteral("Terminais"), QStringLiteral("/terminais"), body);
}

QString BackOffice::Impl::terminalPage(const std::string &key, qint64 id, const Form &given)
{
    // terminalInfo throws a 404 Denied for an unknown id before anything is drawn.
    const TerminalInfo t = terminalInfo(id);
    Form form = given;
    // An empty form, as the GET passes, is filled from the row, with the flag as "1" or empty.
    if (form.values.empty()) {
        form.values = {{QStringLiteral("nome"), t.nome}, {QStringLiteral("cortesia"), t.cortesia ? QStringLiteral("1") : QString()}};
    }
    QString body = QStringLiteral("<p>Situação: %1. <a href=\"/terminais\">Todos os terminais</a></p>\n")
                       .arg(t.revogado ? QStringLiteral("<span class=\"retirado\">chave revogada</span>") : QStringLiteral("ativo"));
    body += QStringLiteral("<form class=\"painel\" id=\"terminal\" method=\"post\" action=\"/terminais/%1\">").arg(id) + csrfField(key)
        + input(form, QStringLiteral("nome"), QStringLiteral("Nome do terminal"), QStringLiteral("maxlength=\"100\" required"))
        + checkbox(form, QStringLiteral("cortesia"), QStringLiteral("Terminal de cortesia (vende com total zero)"))
        + QStringLiteral("<div class=\"acoes\"><button type=\"submit\">Salvar</button></div></form>\n");
    body += QStringLiteral("<p>O nome é o que o painel e as exportações mostram. A marca de cortesia chega a um terminal em modo "
                           "servidor na sincronização seguinte; o serviço web não a envia aos terminais em modo web.</p>\n");
    if (t.revogado) {
        body += QStringLiteral("<h2>Reativar a chave</h2><p>A mesma chave volta a valer: o terminal sincroniza de novo sem ser "
                               "reinstalado.</p><form method=\"post\" action=\"/terminais/%1/reativar\">%2<button type=\"submit\">"
                               "Reativar a chave</button></form>\n")
                    .arg(id)
                    .arg(csrfField(key));
    } else {
        body += QStringLiteral("<h2>Revogar a chave</h2><p>O terminal deixa de sincronizar até que a chave seja reativada.</p><p><a "
                               "class=\"botao perigo\" href=\"/terminais/%1/revogar\">Revogar a chave</a></p>\n")
                    .arg(id);
    }
    return layout(key, QStringLiteral("Terminal: ") + t.nome, QStringLiteral("/terminais"), body);
}

QString BackOffice::Impl::confirmPage(const std::string &key, const QString &title, const QString &active, const QString &question,
                                      const QString &consequence, const QString &action, const QString &button, const QString &back)
{
    // The form posts to `action` with the CSRF token. Both URLs and all texts are escaped into the
    // markup.
    const QString body = QStringLiteral("<div class=\"confirmar\" id=\"confirmar\"><p class=\"pergunta\" id=\"pergunta\">%1</p>"
                                        "<p id=\"consequencia\">%2</p><form method=\"post\" action=\"%3\">%4<div class=\"acoes\">"
                                        "<button class=\"perigo\" type=\"submit\" id=\"confirmar-acao\">%5</button><a class=\"botao "
                                        "secundario\" id=\"voltar\" href=\"%6\">Voltar</a></div></form></div>\n")
                             .arg(h(question), h(consequence), h(action), csrfField(key), h(button), h(back));
    return layout(key, title, active, body);
}

// The event's name and retired flag. A missing row raises Denied 404, which page turns into the
// error page.
BackOffice::Impl::EventInfo BackOffice::Impl::eventInfo(qint64 id)
{
    const SqlResult r = db([&](SqlConnection &c) {
        return c.fetch(QStringLiteral("SELECT EVE_NOME, EVE_EXCLUIDO FROM EVENTO WHERE EVE_ID = ?"), {id});
    });
    if (r.rows.empty())
        throw Denied{404, QStringLiteral("Este evento não existe.")};
    return {r.rows[0][0].toText(), r.rows[0][1].toInt64() == 1};
}

// The ficha's event and that event's name, plus the ficha's number, description and retired flag,
// in one query joining EVENTO.
BackOffice::Impl::FichaInfo BackOffice::Impl::fichaInfo(qint64 id)
{
    const SqlResult r = db([&](SqlConnection &c) {
        return c.fetch(QStringLiteral("SELECT FIC_EVE_ID, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO, FIC_EXCLUIDO FROM FICHA"
                                      " JOIN EVENTO ON FIC_EVE_ID = EVE_ID WHERE FIC_ID = ?"),
                       {id});
    });
    if (r.rows.empty())
        throw Denied{404, QStringLiteral("Esta ficha não existe.")};
    const auto &f = r.rows[0];
    return {f[0].toInt64(), f[1].toText(), f[2].toInt64(), f[3].toText(), f[4].toInt64() == 1};
}

// The via, its ficha's description and the number of vias that ficha has now, counted by a
// correlated subquery. A NULL number reads as 0 and a NULL value as an empty Currency.
BackOffice::Impl::ViaInfo BackOffice::Impl::viaInfo(qint64 id)
{
    const SqlResult r = db([&](SqlConnection &c) {
        return c.fetch(QStringLiteral("SELECT FIV_FIC_ID, FIC_DESCRICAO, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR,"
                                      " (SELECT COUNT(*) FROM FICHA_VIA OUTRA WHERE OUTRA.FIV_FIC_ID = V.FIV_FIC_ID)"
                                      " FROM FICHA_VIA V JOIN FICHA ON V.FIV_FIC_ID = FIC_ID WHERE V.FIV_ID = ?"),
                       {id});
    });
    if (r.rows.empty())
        throw Denied{404, QStringLiteral("Esta via não existe.")};
    const auto &v = r.rows[0];
    return {v[0].toInt64(), v[1].toText(), v[2].isNull() ? 0 : v[2].toInt64(), v[3].toText(),
            v[4].isNull() ? Currency() : v[4].toCurrency(), v[5].toInt64()};
}

// The terminal's name, courtesy flag and revoked flag (EQP_EXCLUIDO = 1).
BackOffice::Impl::TerminalInfo BackOffice::Impl::terminalInfo(qint64 id)
{
    const SqlResult r = db([&](SqlConnection &c) {
        return c.fetch(QStringLiteral("SELECT EQP_NOME, EQP_CORTESIA, EQP_EXCLUIDO FROM EQUIPAMENTO WHERE EQP_ID = ?"), {id});
    });
    if (r.rows.empty())
        throw Denied{404, QStringLiteral("Este terminal não existe.")};
    return {r.rows[0][0].toText(), r.rows[0][1].toInt64() == 1, r.rows[0][2].toInt64() == 1};
}

void BackOffice::Impl::saveTerminal(const httplib::Request &req, qint64 id)
{
    // Only the name can be refused. The courtesy box stores 1 when ticked and 0 otherwise. The
    // POST route checks that the terminal exists before calling this.
    Form form = formOf(req, {"nome", "cortesia"});
    const QString nome = form.text(QStringLiteral("nome"), 100, true);
    if (!form.ok())
        throw Invalid{form};
    change([&](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_NOME = ?, EQP_CORTESIA = ? WHERE EQP_ID = ?"),
                  {nome, form.checked(QStringLiteral("cortesia")) ? 1 : 0, id}, false);
        return 0;
    });
}

void BackOffice::Impl::removeVia(qint64 via)
{
    change([&](SqlConnection &c) {
        // MAX over the one matching row gives its ficha, and COALESCE turns "no row" into 0, so a
        // single scalar answers both whether the via exists and which ficha it belongs to.
        const qint64 ficha = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(FIV_FIC_ID), 0) FROM FICHA_VIA WHERE FIV_ID = ?"), {via});
        if (ficha == 0)
            throw Denied{404, QStringLiteral("Esta via não existe (talvez já tenha sido removida).")};
        c.execute(QStringLiteral("DELETE FROM FICHA_VIA WHERE FIV_ID = ?"), {via}, false);
        // The terminal's sale receipt counts a unit by its via number 1: the first via left
        // must be number 1 again, and the others follow in their printing order.
        qint64 numero = 0;
        // Renumbers in print order. Removing via 2 of 1, 2, 3 leaves 1, 2. Removing via 1 makes
        // the old 2 number 1 and the old 3 number 2.
        for (const auto &v : c.fetch(QStringLiteral("SELECT FIV_ID FROM FICHA_VIA WHERE FIV_FIC_ID = ? ORDER BY FIV_NUMERO, FIV_ID"), {ficha}).rows)
            c.execute(QStringLiteral("UPDATE FICHA_VIA SET FIV_NUMERO = ? WHERE FIV_ID = ?"), {++numero, v[0]}, false);
        return 0;
    });
}

QByteArray BackOffice::Impl::csv(const QString &which)
{
    // U+FEFF at the start, which becomes a UTF-8 byte order mark once encoded, lets spreadsheet
    // programs recognise the file as UTF-8 and read the accented headers correctly.
    QString text = QStringLiteral("\xFEFF");
    // Each row is built by passing the fields through csvField, joining them with ';' and ending
    // with CRLF.
    const auto line = [&](const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields)
            out << csvField(f);
        text += out.join(u';') + QStringLiteral("\r\n");
    };
    db([&](SqlConnection &c) {
        if (which == u"vendas") {
            line({QStringLiteral("Venda"), QStringLiteral("Data e hora"), QStringLiteral("Evento"), QStringLiteral("Nº ficha"),
                  QStringLiteral("Ficha"), QStringLiteral("Valor"), QStringLiteral("Código de barras"), QStringLiteral("Terminal"),
                  QStringLiteral("Caixa")});
            // Sales are read row by row through asIterator, with fields taken by column name. The
            // cast value column is aliased VALOR so it can be found by name.
            for (RowIterator r = c.asIterator(QStringLiteral("SELECT FVE_ID, FVE_DTHR, EVE_NOME, FIC_NUMERO, FIC_DESCRICAO,"
                                                             " CAST(FVE_VALOR AS VARCHAR(40)) AS VALOR, FVE_EAN, EQP_NOME, FVE_EQC_ID"
                                                             " FROM FICHA_VENDA JOIN FICHA ON FVE_FIC_ID = FIC_ID JOIN EVENTO ON FIC_EVE_ID = EVE_ID"
                                                             " JOIN EQUIPAMENTO ON FVE_EQP_ID = EQP_ID ORDER BY FVE_DTHR, FVE_ID"));
                 r.hasNext();) {
                line({r.field(QStringLiteral("FVE_ID")).asString(), FormatDateTimeBR(r.field(QStringLiteral("FVE_DTHR")).asDateTime()),
                      r.field(QStringLiteral("EVE_NOME")).asString(), r.field(QStringLiteral("FIC_NUMERO")).asString(),
                      r.field(QStringLiteral("FIC_DESCRICAO")).asString(),
                      decimalComma(CentsOfDecimal(r.field(QStringLiteral("VALOR")).asString())), r.field(QStringLiteral("FVE_EAN")).asString(),
                      r.field(QStringLiteral("EQP_NOME")).asString(), r.field(QStringLiteral("FVE_EQC_ID")).asString()});
            }
        } else if (which == u"caixas") {
            line({QStringLiteral("Caixa"), QStringLiteral("Terminal"), QStringLiteral("Evento"), QStringLiteral("Abertura"),
                  QStringLiteral("Fechamento"), QStringLiteral("Vendas"), QStringLiteral("Total"), QStringLiteral("Fundo de troco"),
                  QStringLiteral("Retiradas"), QStringLiteral("Total retirado"), QStringLiteral("Esperado em caixa")});
            // Items and sales sums are loaded for all registers first and then looked up per
            // register. A register with no items or no sales reads zeros from the default entries.
            std::map<qint64, CaixaItens> itens;
            for (const auto &i : c.fetch(CaixaItensSql).rows)
                itens[i[0].toInt64()].add(i[1].toInt64(), i[2].toText());
            std::map<qint64, Hour> sums;
            for (const auto &s : c.fetch(QStringLiteral("SELECT FVE_EQC_ID, COUNT(*), CAST(SUM(FVE_VALOR) AS VARCHAR(40)) FROM FICHA_VENDA"
                                                        " GROUP BY FVE_EQC_ID, FVE_ID / 1000"))
                                     .rows) {
                Hour &sum = sums[s[0].toInt64()];
                sum.count += s[1].toInt64();
                sum.total = AddCents(sum.total, CentsOfDecimal(s[2].toText()));
            }
            for (const auto &r : c.fetch(QStringLiteral("SELECT EQC_ID, EQP_NOME, EVE_NOME, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO"
                                                        " FROM EQUIPAMENTO_CAIXA JOIN EQUIPAMENTO ON EQC_EQP_ID = EQP_ID"
                                                        " JOIN EVENTO ON EQC_EVE_ID = EVE_ID ORDER BY EQC_DTHR_ABERTURA, EQC_ID"))
                                     .rows) {
                const Hour sum = sums[r[0].toInt64()];
                const CaixaItens movimentos = itens[r[0].toInt64()];
                line({r[0].toText(), r[1].toText(), r[2].toText(), stampText(r[3]), stampText(r[4]), QString::number(sum.count),
                      decimalComma(sum.total), decimalComma(movimentos.abertura), QString::number(movimentos.retiradas),
                      decimalComma(movimentos.retirado), decimalComma(movimentos.esperado(sum.total))});
            }
        } else {
            // Any `which` other than vendas and caixas lands here. The route's pattern admits only
            // reimpressoes besides those two.
            line({QStringLiteral("Reimpressão"), QStringLiteral("Data e hora"), QStringLiteral("Nº ficha"), QStringLiteral("Ficha"),
                  QStringLiteral("Terminal")});
            for (const auto &r : c.fetch(QStringLiteral("SELECT FRE_ID, FRE_DATA_HORA, FIC_NUMERO, FIC_DESCRICAO, EQP_NOME FROM FICHA_REIMPRESSAO"
                                                        " JOIN FICHA ON FRE_FIC_ID = FIC_ID JOIN EQUIPAMENTO ON FRE_EQP_ID = EQP_ID"
                                                        " ORDER BY FRE_DATA_HORA, FRE_ID"))
                                     .rows)
                line({r[0].toText(), stampText(r[1]), r[2].toText(), r[3].toText(), r[4].toText()});
        }
        return 0;
    });
    return text.toUtf8();
}

void BackOffice::Impl::install(httplib::Server &server)
{
    // The number captured by a route pattern. The patterns allow 1 to 9 digits, so it always
    // parses and fits.
    const auto id = [](const httplib::Request &req) { return QString::fromStdString(req.matches[1].str()).toLongLong(); };
    const auto html = [](httplib::Response &res, const QString &page, int status = 200) {
        res.status = status;
        res.set_content(page.toStdString(), HtmlType);
    };

    // Outside page: served without a session and cacheable for five minutes.
    server.Get("/estilo.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "max-age=300");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(Stylesheet, "text/css;charset=utf-8");
    });

    // A signed-in browser goes on to the dashboard. Otherwise, a missing session is opened
    // anonymously (userId 0) so the sign-in form has a CSRF token and the browser has a cookie to
    // send with it.
    server.Get("/entrar", [this](const httplib::Request &req, httplib::Response &res) {
        headers(res);
        std::optional<std::string> key = sessionOf(req);
        if (key && copyOf(*key).userId != 0) {
            redirect(res, "/");
            return;
        }
        if (!key)
            key = open(req, res, 0, {});
        res.set_content(signInPage(*key, {}, {}).toStdString(), HtmlType);
    });
    // Outside page, because the poster is not signed in yet. signIn checks the CSRF token itself,
    // and the same exceptions become error pages.
    server.Post("/entrar", [this](const httplib::Request &req, httplib::Response &res) {
        headers(res);
        try {
            signIn(req, res);
        } catch (const Denied &d) {
            errorPage(res, d.status, d.message);
        } catch (const std::exception &e) {
            std::cerr << "quil-web: POST /entrar: " << messageOf(e).toStdString() << std::endl;
            errorPage(res, 500, QStringLiteral("Erro interno do serviço web; o motivo está no registro do serviço."));
        }
    });
    // Drops the server-side session and tells the browser to delete the cookie with Max-Age=0.
    server.Post("/sair", page([this](const httplib::Request &, httplib::Response &res, const std::string &key) {
        close(key);
        res.set_header("Set-Cookie", std::string(CookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        redirect(res, "/entrar");
    }));

    server.Get("/", page([this, html](const httplib::Request &, httplib::Response &res, const std::string &key) {
        html(res, dashboard(key));
    }));
    // The pattern admits only the three exports, so `which` is always one of three known names,
    // which also serve as the file name.
    server.Get(R"(/exportar/(vendas|caixas|reimpressoes)\.csv)",
               page([this](const httplib::Request &req, httplib::Response &res, const std::string &) {
                   const QString which = QString::fromStdString(req.matches[1].str());
                   const QByteArray data = csv(which);
                   res.set_header("Content-Disposition", ("attachment; filename=\"" + which + ".csv\"").toStdString());
                   res.set_content(std::string(data.constData(), size_t(data.size())), "text/csv;charset=utf-8");
               }));

    // A form's work: on success back to `to`, with a note; refused, the page again with its messages.
    const auto submit = [this](httplib::Response &res, const std::string &key, const std::function<std::string()> &work,
                               const QString &note, const std::function<QString(const Form &)> &again) {
        // work returns the path to redirect to. The flash is set only after work succeeds. An
        // Invalid answers 422 with the page drawn again by `again`.
        try {
            const std::string to = work();
            flash(key, note);
            redirect(res, to);
        } catch (const Invalid &invalid) {
            res.status = 422;
            res.set_content(again(invalid.form).toStdString(), HtmlType);
        }
    };

    // A blank event form with Aberto preselected.
    server.Get("/eventos", page([this, html](const httplib::Request &, httplib::Response &res, const std::string &key) {
        Form form;
        form.values[QStringLiteral("situacao")] = QStringLiteral("Aberto");
        html(res, eventsPage(key, form));
    }));
    server.Post("/eventos", page([this, submit](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        submit(res, key, [&] { return "/eventos/" + std::to_string(saveEvent(req, 0)); }, QStringLiteral("Evento criado."),
               [&](const Form &f) { return eventsPage(key, f); });
    }));
    server.Get(R"(/eventos/(\d{1,9}))", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        html(res, eventPage(key, id(req), {}, {}));
    }));
    // Saving an existing event. On success it returns to the event's page; a refusal redraws that
    // page with the posted values and the fichas below them.
    server.Post(R"(/eventos/(\d{1,9}))", page([this, submit, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 evento = id(req);
        submit(res, key, [&] { return "/eventos/" + std::to_string(saveEvent(req, evento)); }, QStringLiteral("Evento salvo."),
               [&](const Form &f) { return eventPage(key, evento, f, {}); });
    }));
    // The GET only shows the confirmation. An event that is already retired is sent back to its
    // page with a note instead.
    server.Get(R"(/eventos/(\d{1,9})/retirar)", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 evento = id(req);
        const EventInfo e = eventInfo(evento);
        if (e.retirado) {
            flash(key, QStringLiteral("Este evento já está retirado."));
            redirect(res, "/eventos/" + std::to_string(evento));
            return;
        }
        html(res, confirmPage(key, QStringLiteral("Retirar o evento"), QStringLiteral("/eventos"),
                              QStringLiteral("Retirar o evento %1?").arg(e.nome),
                              QStringLiteral("Os terminais deixam de recebê-lo, com as suas fichas, na próxima sincronização; as vendas já "
                                             "feitas ficam. Você pode restaurá-lo depois, na página do evento."),
                              QStringLiteral("/eventos/%1/retirar").arg(evento), QStringLiteral("Retirar o evento"),
                              QStringLiteral("/eventos/%1").arg(evento)));
    }));
    // eventInfo turns an unknown id into a 404 before the update runs.
    server.Post(R"(/eventos/(\d{1,9})/retirar)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 evento = id(req);
        eventInfo(evento);
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE EVENTO SET EVE_EXCLUIDO = 1 WHERE EVE_ID = ?"), {evento}, false);
            return 0;
        });
        flash(key, QStringLiteral("Evento retirado: os terminais deixam de recebê-lo na próxima sincronização."));
        redirect(res, "/eventos/" + std::to_string(evento));
    }));
    // Restoring only clears the flag. The note says terminals receive the event again only if it
    // is open.
    server.Post(R"(/eventos/(\d{1,9})/restaurar)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 evento = id(req);
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE EVENTO SET EVE_EXCLUIDO = 0 WHERE EVE_ID = ?"), {evento}, false);
            return 0;
        });
        flash(key, QStringLiteral("Evento restaurado: os terminais o recebem na próxima sincronização, se estiver aberto."));
        redirect(res, "/eventos/" + std::to_string(evento));
    }));
    // The event must exist before a ficha is added to it; the count is 0 when it does not.
    server.Post(R"(/eventos/(\d{1,9})/fichas)", page([this, submit, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 evento = id(req);
        if (db([&](SqlConnection &c) { return c.asInteger(QStringLiteral("SELECT COUNT(*) FROM EVENTO WHERE EVE_ID = ?"), {evento}); }) == 0)
            throw Denied{404, QStringLiteral("Este evento não existe.")};
        submit(res, key, [&] { saveFicha(req, evento, 0); return "/eventos/" + std::to_string(evento); }, QStringLiteral("Ficha criada."),
               [&](const Form &f) { return eventPage(key, evento, {}, f); });
    }));
    // Gives a ficha's event, or throws Denied 404 when the ficha does not exist (COALESCE turns no
    // row into 0).
    const auto eventoDaFicha = [this](qint64 ficha) {
        const qint64 evento = db([&](SqlConnection &c) {
            return c.asInteger(QStringLiteral("SELECT COALESCE(MAX(FIC_EVE_ID), 0) FROM FICHA WHERE FIC_ID = ?"), {ficha});
        });
        if (evento == 0)
            throw Denied{404, QStringLiteral("Esta ficha não existe.")};
        return evento;
    };
    server.Get(R"(/fichas/(\d{1,9}))", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        html(res, fichaPage(key, id(req), {}, {}));
    }));
    // The ficha's event is found first, both to raise a 404 early and to pass the event to
    // saveFicha for the duplicate-number check.
    server.Post(R"(/fichas/(\d{1,9}))", page([this, submit, id, eventoDaFicha](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 ficha = id(req);
        const qint64 evento = eventoDaFicha(ficha);
        submit(res, key, [&] { saveFicha(req, evento, ficha); return "/fichas/" + std::to_string(ficha); }, QStringLiteral("Ficha salva."),
               [&](const Form &f) { return fichaPage(key, ficha, f, {}); });
    }));
    // Works like the event's: a confirmation for a ficha on sale, or a note and a redirect for one
    // already retired.
    server.Get(R"(/fichas/(\d{1,9})/retirar)", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 ficha = id(req);
        const FichaInfo f = fichaInfo(ficha);
        if (f.retirada) {
            flash(key, QStringLiteral("Esta ficha já está retirada."));
            redirect(res, "/eventos/" + std::to_string(f.evento));
            return;
        }
        html(res, confirmPage(key, QStringLiteral("Retirar a ficha"), QStringLiteral("/eventos"),
                              QStringLiteral("Retirar a ficha nº %1, %2, do evento %3?")
                                  .arg(f.numero)
                                  .arg(f.descricao.left(TicketDescription).trimmed(), f.eventoNome),
                              QStringLiteral("Os terminais deixam de vendê-la na próxima sincronização; as vendas já feitas ficam. Você "
                                             "pode pô-la à venda de novo depois, na página do evento."),
                              QStringLiteral("/fichas/%1/retirar").arg(ficha), QStringLiteral("Retirar a ficha"),
                              QStringLiteral("/eventos/%1").arg(f.evento)));
    }));
    server.Post(R"(/fichas/(\d{1,9})/retirar)", page([this, id, eventoDaFicha](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 ficha = id(req);
        const qint64 evento = eventoDaFicha(ficha);
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE FICHA SET FIC_EXCLUIDO = 1 WHERE FIC_ID = ?"), {ficha}, false);
            return 0;
        });
        flash(key, QStringLiteral("Ficha retirada: os terminais deixam de vendê-la na próxima sincronização."));
        redirect(res, "/eventos/" + std::to_string(evento));
    }));
    server.Post(R"(/fichas/(\d{1,9})/restaurar)", page([this, id, eventoDaFicha](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 ficha = id(req);
        const qint64 evento = eventoDaFicha(ficha);
        // Two fichas of one number on sale would be one too many.
        const bool restored = change([&](SqlConnection &c) {
            // Another on-sale ficha of the same event with the same number blocks the restore. The
            // route then only reports this in the flash and changes nothing.
            if (c.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA F JOIN FICHA G ON G.FIC_EVE_ID = F.FIC_EVE_ID AND G.FIC_NUMERO = F.FIC_NUMERO"
                                           " WHERE F.FIC_ID = ? AND G.FIC_ID <> F.FIC_ID AND G.FIC_EXCLUIDO = 0"),
                            {ficha})
                > 0)
                return false;
            c.execute(QStringLiteral("UPDATE FICHA SET FIC_EXCLUIDO = 0 WHERE FIC_ID = ?"), {ficha}, false);
            return true;
        });
        flash(key, restored ? QStringLiteral("Ficha de novo à venda a partir da próxima sincronização.")
                            : QStringLiteral("Outra ficha à venda já tem este número: retire-a ou mude o número antes."));
        redirect(res, "/eventos/" + std::to_string(evento));
    }));
    // The ficha's existence is checked first. saveVia appends the via, and a refused form redraws
    // the ficha page with the typed values in the new-via form.
    server.Post(R"(/fichas/(\d{1,9})/vias)", page([this, submit, id, eventoDaFicha](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 ficha = id(req);
        eventoDaFicha(ficha);
        submit(res, key, [&] { saveVia(req, ficha, 0); return "/fichas/" + std::to_string(ficha); }, QStringLiteral("Via adicionada."),
               [&](const Form &f) { return fichaPage(key, ficha, {}, f); });
    }));
    // The via's ficha is looked up for the redirect and the redraw. A refused edit redraws the
    // ficha page showing this via's typed values and messages.
    server.Post(R"(/vias/(\d{1,9}))", page([this, submit, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 via = id(req);
        const qint64 ficha = db([&](SqlConnection &c) {
            return c.asInteger(QStringLiteral("SELECT COALESCE(MAX(FIV_FIC_ID), 0) FROM FICHA_VIA WHERE FIV_ID = ?"), {via});
        });
        if (ficha == 0)
            throw Denied{404, QStringLiteral("Esta via não existe.")};
        submit(res, key, [&] { saveVia(req, ficha, via); return "/fichas/" + std::to_string(ficha); }, QStringLiteral("Via alterada."),
               [&](const Form &f) { return fichaPage(key, ficha, {}, {}, via, f); });
    }));

    server.Get(R"(/vias/(\d{1,9})/remover)", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 via = id(req);
        const ViaInfo v = viaInfo(via);
        const QString nome = v.descricao.trimmed().isEmpty() ? QStringLiteral("sem descrição própria")
                                                             : v.descricao.left(TicketDescription).trimmed();
        // What a unit of the ficha prints once the terminals have the change.
        const QString after = v.viasDaFicha > 1
            ? QStringLiteral("cada unidade vendida desta ficha imprime %1 ticket(s) em vez de %2").arg(v.viasDaFicha - 1).arg(v.viasDaFicha)
            : QStringLiteral("cada unidade vendida desta ficha volta a imprimir um só ticket, com a descrição e o preço da ficha");
        // The confirmation states what a sold unit will print afterwards. With 3 vias it says 2
        // tickets instead of 3; when the last via is removed, it says a single ticket with the
        // ficha's own description and price.
        html(res, confirmPage(key, QStringLiteral("Remover a via"), QStringLiteral("/eventos"),
                              QStringLiteral("Remover a via nº %1 (%2, %3) da ficha %4?")
                                  .arg(v.numero)
                                  .arg(nome, MoneyText(CentsOfDecimal(v.valor.toPlainString(2))),
                                       v.fichaDescricao.left(TicketDescription).trimmed()),
                              QStringLiteral("Depois da próxima sincronização, %1; as reimpressões de vendas anteriores também saem sem "
                                             "ela. A remoção não se desfaz: para tê-la de volta, adicione a via de novo.")
                                  .arg(after),
                              QStringLiteral("/vias/%1/remover").arg(via), QStringLiteral("Remover a via"),
                              QStringLiteral("/fichas/%1").arg(v.ficha)));
    }));
    server.Post(R"(/vias/(\d{1,9})/remover)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 via = id(req);
        // Read before removing, because the redirect needs the ficha and the row is gone
        // afterwards. viaInfo also supplies the 404.
        const ViaInfo v = viaInfo(via);
        removeVia(via);
        flash(key, QStringLiteral("Via removida: os terminais deixam de imprimi-la na próxima sincronização."));
        redirect(res, "/fichas/" + std::to_string(v.ficha));
    }));

    server.Get("/organizadores", page([this, html](const httplib::Request &, httplib::Response &res, const std::string &key) {
        html(res, organisersPage(key, {}));
    }));
    server.Post("/organizadores", page([this, submit](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        submit(res, key, [&] { return "/organizadores/" + std::to_string(saveOrganiser(req, 0)); }, QStringLiteral("Organizador criado."),
               [&](const Form &f) { return organisersPage(key, f); });
    }));
    server.Get(R"(/organizadores/(\d{1,9}))", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        html(res, organiserPage(key, id(req), {}));
    }));
    server.Post(R"(/organizadores/(\d{1,9}))", page([this, submit, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 org = id(req);
        if (db([&](SqlConnection &c) { return c.asInteger(QStringLiteral("SELECT COUNT(*) FROM ORGANIZADOR WHERE ORG_ID = ?"), {org}); }) == 0)
            throw Denied{404, QStringLiteral("Este organizador não existe.")};
        submit(res, key, [&] { return "/organizadores/" + std::to_string(saveOrganiser(req, org)); }, QStringLiteral("Organizador salvo."),
               [&](const Form &f) { return organiserPage(key, org, f); });
    }));
    // Logos are served only to signed-in sessions, like the other pages. A missing organiser or
    // logo gives a 404.
    server.Get(R"(/organizadores/(\d{1,9})/logo\.png)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &) {
        const QByteArray logo = db([&](SqlConnection &c) {
            const SqlResult r = c.fetch(QStringLiteral("SELECT ORG_LOGO_CABECALHO FROM ORGANIZADOR WHERE ORG_ID = ?"), {id(req)});
            return r.rows.empty() || r.rows[0][0].isNull() ? QByteArray() : r.rows[0][0].toBytes();
        });
        if (logo.isEmpty())
            throw Denied{404, QStringLiteral("Este organizador não tem logotipo.")};
        res.set_content(std::string(logo.constData(), size_t(logo.size())), "image/png");
    }));

    server.Get("/terminais", page([this, html](const httplib::Request &, httplib::Response &res, const std::string &key) {
        html(res, terminalsPage(key, {}));
    }));
    // Not run through submit: on success this POST is answered with the terminals page showing the
    // new key, since later pages do not show it again.
    server.Post("/terminais", page([this, html](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        Form form = formOf(req, {"nome", "cortesia"});
        const QString nome = form.text(QStringLiteral("nome"), 100, true);
        if (!form.ok()) {
            html(res, terminalsPage(key, form), 422);
            return;
        }
        // 32 characters, as the terminal's key column holds: 190 bits from the generator.
        static const char Alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        // sizeof counts the terminating NUL, hence the -1.
        constexpr int AlphabetSize = sizeof Alphabet - 1;
        QString apiKey;
        while (apiKey.size() < 32) {
            unsigned char byte = 0;
            if (RAND_bytes(&byte, 1) != 1)
                throw Exception(QStringLiteral("O gerador de números aleatórios falhou."));
            // Rejection sampling: bytes at or above the largest multiple of AlphabetSize not above
            // 256 are drawn again, so byte % AlphabetSize picks each character equally often.
            if (byte < 256 - 256 % AlphabetSize)
                apiKey += QLatin1Char(Alphabet[byte % AlphabetSize]);
        }
        // The new terminal takes the largest id + 1, starts active (EQP_EXCLUIDO 0) and has its
        // register state set to Fechado.
        change([&](SqlConnection &c) {
            const qint64 eqp = c.asInteger(QStringLiteral("SELECT COALESCE(MAX(EQP_ID), 0) + 1 FROM EQUIPAMENTO"));
            c.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_APIKEY, EQP_EXCLUIDO,"
                                     " EQP_CAIXA_SITUACAO) VALUES (?, ?, ?, ?, ?, 0, ?)"),
                      {eqp, nome, QStringLiteral("Terminal de fichas"), form.checked(QStringLiteral("cortesia")) ? 1 : 0, apiKey,
                       QStringLiteral("Fechado")},
                      false);
            return 0;
        });
        html(res, terminalsPage(key, {}, apiKey));
    }));
    server.Get(R"(/terminais/(\d{1,9}))", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        html(res, terminalPage(key, id(req), {}));
    }));
    // terminalInfo turns an unknown id into a 404 before the form is read.
    server.Post(R"(/terminais/(\d{1,9}))", page([this, submit, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 eqp = id(req);
        terminalInfo(eqp);
        submit(res, key, [&] { saveTerminal(req, eqp); return std::string("/terminais"); }, QStringLiteral("Terminal salvo."),
               [&](const Form &f) { return terminalPage(key, eqp, f); });
    }));
    // Shows the confirmation first. A key that is already revoked is reported with a note instead.
    server.Get(R"(/terminais/(\d{1,9})/revogar)", page([this, html, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 eqp = id(req);
        const TerminalInfo t = terminalInfo(eqp);
        if (t.revogado) {
            flash(key, QStringLiteral("A chave do terminal %1 já está revogada.").arg(t.nome));
            redirect(res, "/terminais");
            return;
        }
        html(res, confirmPage(key, QStringLiteral("Revogar a chave"), QStringLiteral("/terminais"),
                              QStringLiteral("Revogar a chave do terminal %1?").arg(t.nome),
                              QStringLiteral("O terminal deixa de sincronizar até que a chave seja reativada. As vendas que ele já "
                                             "enviou ficam."),
                              QStringLiteral("/terminais/%1/revogar").arg(eqp), QStringLiteral("Revogar a chave"), QStringLiteral("/terminais")));
    }));
    // Revoking only sets EQP_EXCLUIDO and leaves the key in the row, which is why reactivation
    // brings back the same key.
    server.Post(R"(/terminais/(\d{1,9})/revogar)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 eqp = id(req);
        const TerminalInfo t = terminalInfo(eqp);
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_EXCLUIDO = 1 WHERE EQP_ID = ?"), {eqp}, false);
            return 0;
        });
        flash(key, QStringLiteral("Chave do terminal %1 revogada: ele não sincroniza mais com este serviço até que a chave seja reativada.")
                       .arg(t.nome));
        redirect(res, "/terminais");
    }));
    // Clears the flag, so the terminal's existing key works again.
    server.Post(R"(/terminais/(\d{1,9})/reativar)", page([this, id](const httplib::Request &req, httplib::Response &res, const std::string &key) {
        const qint64 eqp = id(req);
        const TerminalInfo t = terminalInfo(eqp);
        change([&](SqlConnection &c) {
            c.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_EXCLUIDO = 0 WHERE EQP_ID = ?"), {eqp}, false);
            return 0;
        });
        flash(key, QStringLiteral("Chave do terminal %1 reativada: a mesma chave volta a sincronizar.").arg(t.nome));
        redirect(res, "/terminais");
    }));
}

// Impl is built first, which computes decoyHash (one scrypt run); then the hooks are moved in.
BackOffice::BackOffice(BackOfficeHooks hooks) : d(std::make_unique<Impl>())
{
    d->hooks = std::move(hooks);
}

// Defaulted here, where Impl is a complete type, because std::unique_ptr needs the complete type
// to destroy it.
BackOffice::~BackOffice() = default;

// Registers every route on `server`. The handlers capture a pointer to Impl, so this BackOffice
// must stay alive for as long as the server can call them.
void BackOffice::install(httplib::Server &server)
{
    d->install(server);
}

} // namespace quil
