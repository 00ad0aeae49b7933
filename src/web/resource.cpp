#include "web/resource.h"

#include "base/app_paths.h"
#include "base/log.h"
#include "shell/properties_file.h"
#include "web/config.h"
#include "web/http_client.h"
#include "web/json_mapping.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace quil {

namespace {

const QString NenhumaInformacao = QStringLiteral("Nenhuma informação foi localizada!");
const QString RecursoNaoLocalizado = QStringLiteral("Recurso não foi localizado!");
const QString ApiKeyEquipamento = QStringLiteral("A ApiKey do equipamento não foi localizada!");
const QString ApiKeyServidor = QStringLiteral("A ApiKey do servidor não foi localizada!");
const QString ApiKeyPontoVenda = QStringLiteral("A ApiKey do ponto de venda não foi localizada!");

std::optional<QString> &sendingEquipamentoKey()
{
    static std::optional<QString> key;
    return key;
}

// Unless told otherwise, the terminal's sends speak for the equipment of its Ticket.ApiKey:
// the key its equipment row was downloaded by.
QString equipamentoKeyOfSends()
{
    if (const std::optional<QString> &key = sendingEquipamentoKey())
        return *key;
    const auto settings = PropertiesFile::loadIfExists(AppPaths::file(QStringLiteral("QuilTicket.properties")));
    return settings ? settings->value(QStringLiteral("Ticket.ApiKey")).trimmed() : QString();
}

void requireKey(const QString &key, const QString &message)
{
    if (key.isEmpty())
        throw EQuilWebException(message);
}

void requireId(std::int64_t id, const QString &message)
{
    if (id == 0)
        throw EQuilWebException(message);
}

template <class Record>
void requireRecords(const std::vector<Record> &records, const QString &message)
{
    if (records.empty())
        throw EQuilWebException(message);
}

// A key or id as one path segment: no value can reach another resource ("/", "?", "..").
QString segment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, {}, "."));
}

QString segment(std::int64_t id)
{
    return QString::number(id);
}

const QString ErroConversao = QStringLiteral("Erro de conversão de dados: ");

[[noreturn]] void raiseConverter(const std::exception &cause)
{
    throw EQuilWebConverter(ErroConversao + messageOf(cause));
}

std::string_view viewOf(const QByteArray &text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}

// The body as UTF-8 JSON text, decoded with the charset the reply names. A UTF-8 body is
// read as it came, so bytes that are no UTF-8 fail the JSON reader instead of becoming
// replacement characters in a name.
QByteArray jsonText(const HttpReply &reply)
{
    const QByteArray charset = reply.charset();
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return reply.body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return reply.body; // a charset this program does not know reads as UTF-8, as text() does
    const QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        throw EQuilWebConverter(ErroConversao + QStringLiteral("a resposta não está na codificação %1 que declara")
                                                    .arg(QString::fromLatin1(charset)));
    return text.toUtf8();
}

// jsonText, or nothing when the body is not in the charset it declares.
QByteArray jsonTextOrEmpty(const HttpReply &reply)
{
    try {
        return jsonText(reply);
    } catch (const EQuilWebConverter &) {
        return {};
    }
}

// Only a JSON array is a list. A body that is no JSON at all is an error too, not an empty
// list: the download withdraws every event a list leaves out, and a proxy's error page or
// a garbled reply must not empty the catalogue.
template <class Record>
std::vector<Record> toList(const QByteArray &body)
{
    try {
        return json::readList<Record>(viewOf(body));
    } catch (const std::exception &e) {
        raiseConverter(e);
    }
}

template <class Record>
Record toRecord(const QByteArray &body)
{
    try {
        return json::readRecord<Record>(viewOf(body));
    } catch (const std::exception &e) {
        raiseConverter(e);
    }
}

template <class Record>
std::optional<Record> toRecord(const std::optional<QByteArray> &body)
{
    if (!body)
        return std::nullopt;
    return toRecord<Record>(*body);
}

template <class Record>
QByteArray toJson(const std::vector<Record> &records)
{
    return QByteArray::fromStdString(json::writeList(records));
}

// On one line and cut short: the text ends up in a message box and the log.
QString oneLine(QString text)
{
    constexpr qsizetype KeptCharacters = 300;
    text = text.simplified();
    if (text.size() > KeptCharacters) {
        text.truncate(text.at(KeptCharacters - 1).isHighSurrogate() ? KeptCharacters - 1 : KeptCharacters);
        text += QChar(0x2026);
    }
    return text;
}

// What an error reply says, on one line, without markup and cut short: an error page can
// be megabytes of HTML.
QString errorText(const HttpReply &reply)
{
    constexpr qsizetype ReadBytes = 64 * 1024;
    HttpReply head = reply;
    head.body.truncate(ReadBytes);
    QString text = head.text();
    if (reply.contentType.toLower().contains("html")) {
        static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        text.remove(hidden);
        text.replace(tag, QStringLiteral(" "));
    }
    text = oneLine(text);
    return text.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : text;
}

// Why the service refused a request: the message of a JSON reply ({"mensagem": ...} and the
// like, or a JSON string), else the reply's text as errorText gives it.
QString reasonOf(const HttpReply &reply)
{
    const QByteArray text = jsonTextOrEmpty(reply);
    const nlohmann::json parsed = nlohmann::json::parse(viewOf(text), nullptr, false);
    const auto textOf = [](const nlohmann::json &value) {
        return value.is_string() ? oneLine(QString::fromStdString(value.get<std::string>())) : QString();
    };
    QString reason = textOf(parsed);
    if (parsed.is_object()) {
        for (const char *key : {"mensagem", "message", "motivo", "erro", "error", "detail", "detalhe"}) {
            if (const auto member = parsed.find(key); member != parsed.end() && reason.isEmpty())
                reason = textOf(*member);
        }
    }
    return reason.isEmpty() ? errorText(reply) : reason;
}

[[noreturn]] void raiseForStatus(const char *method, const HttpReply &reply, const QString &address)
{
    const QString text = errorText(reply);
    Log::error(QStringLiteral("TWebResource: o servidor web respondeu HTTP %1 ao %2: %3")
                   .arg(QString::number(reply.status), QLatin1String(method), text));
    if (reply.status == 401)
        throw EQuilWebUnauthorized(QStringLiteral("Você não possui permissão para acessar o sistema web!"));
    if (reply.status == 413)
        throw EQuilWebTooLarge(QStringLiteral("O servidor web %1 recusou o envio por ser grande demais (HTTP 413)!").arg(address));
    if (reply.status >= 400 && reply.status < 500)
        throw EQuilWebRefused(reply.status, reasonOf(reply));
    throw EQuilWebInternalError(QStringLiteral("Erro interno do servidor web! Erro: ") + text);
}

// The service confirms a send with JSON or nothing at all; an HTML page in its place comes
// from whatever stood in the way (a captive portal, a proxy's error or login page).
bool isHtmlPage(const HttpReply &reply)
{
    if (reply.contentType.toLower().contains("html"))
        return true;
    for (const char c : reply.body) {
        if (!QChar::isSpace(uchar(c)))
            return c == '<';
    }
    return false;
}

// Holds the HTTP client of a resource object (its own, or the one of the thread's run
// session) and maps the statuses every operation shares.
class TWebResource {
protected:
    TWebResource()
        : m_ownClient(WebRunSession::Current() ? nullptr : std::make_unique<HttpClient>(TWebConfig::Instance()))
        , FRESTClient(m_ownClient ? *m_ownClient : *WebRunSession::Current())
    {
    }

    // The JSON text of a 200 reply; std::nullopt when the service answered 404.
    std::optional<QByteArray> Get(const QString &path, HttpClient::Wait wait = HttpClient::Wait::Transfer)
    {
        const HttpReply reply = FRESTClient.get(path, wait);
        if (reply.status == 200)
            return jsonText(reply);
        if (reply.status == 404)
            return std::nullopt;
        raiseForStatus("GET", reply, FRESTClient.baseUrl());
    }

    // The JSON text of a 200 reply; 404 raises.
    QByteArray GetFound(const QString &path)
    {
        if (std::optional<QByteArray> body = Get(path))
            return *std::move(body);
        throw EQuilWebContentNotFound(NenhumaInformacao);
    }

    // Sends records; 409 says the service holds them already, which is just as good.
    void Post(const QString &path, const QByteArray &json, const QString &notFoundMessage)
    {
        QList<QByteArray> headers;
        if (const QString key = equipamentoKeyOfSends(); !key.isEmpty())
            headers.append("X-Quil-Equipamento: " + key.toUtf8());
        const HttpReply reply = FRESTClient.post(path, json, headers);
        if (reply.status == 200 && isHtmlPage(reply)) {
            const QString address = FRESTClient.baseUrl() + path;
            Log::error(QStringLiteral("TWebResource: %1 respondeu HTTP 200 ao POST com uma página HTML: %2").arg(address, errorText(reply)));
            throw EQuilWebNotDelivered(
                QStringLiteral("O endereço %1 respondeu com uma página HTML, não com a confirmação do serviço web: nada foi "
                               "marcado como enviado. Verifique o endereço do servidor web (Web.Host, Web.Port e Web.AppPath) "
                               "e se a rede exige uma página de acesso.")
                    .arg(address));
        }
        if (reply.status == 200 || reply.status == 409)
            return;
        if (reply.status == 404)
            throw EQuilWebContentNotFound(notFoundMessage);
        raiseForStatus("POST", reply, FRESTClient.baseUrl());
    }

private:
    std::unique_ptr<HttpClient> m_ownClient;

protected:
    HttpClient &FRESTClient;
};

class TEventoResource final : public IEventoResource, private TWebResource {
public:
    std::vector<TEventoDTO> FindAllByPontoVenda(const QString &pPontoVendaApiKey) override
    {
        requireKey(pPontoVendaApiKey, ApiKeyPontoVenda);
        return toList<TEventoDTO>(GetFound(QStringLiteral("/rest/eventos/") + segment(pPontoVendaApiKey)));
    }

    std::vector<TEventoDTO> FindAllByServidor(const QString &pServidorApiKey) override
    {
        requireKey(pServidorApiKey, ApiKeyServidor);
        return toList<TEventoDTO>(GetFound(QStringLiteral("/rest/eventos/servidor/") + segment(pServidorApiKey)));
    }

    std::vector<TEventoDTO> FindAllByEquipamento(const QString &pEquipamentoApiKey) override
    {
        requireKey(pEquipamentoApiKey, ApiKeyEquipamento);
        return toList<TEventoDTO>(GetFound(QStringLiteral("/rest/eventos/equipamento/") + segment(pEquipamentoApiKey)));
    }

    TSituacaoDTO CheckSituacao(const QString &pPontoVendaApiKey, std::int64_t pEventoId) override
    {
        requireKey(pPontoVendaApiKey, ApiKeyPontoVenda);
        requireId(pEventoId, QStringLiteral("O identificador do evento não foi informado!"));
        return toRecord<TSituacaoDTO>(GetFound(QStringLiteral("/rest/eventos/") + segment(pPontoVendaApiKey)
                                               + QStringLiteral("/situacao/") + segment(pEventoId)));
    }

    TSituacaoDTO CheckSituacaoIngresso(const QString &pPontoVendaApiKey, std::int64_t pIngressoId) override
    {
        requireKey(pPontoVendaApiKey, ApiKeyPontoVenda);
        requireId(pIngressoId, QStringLiteral("O identificador do ingresso não foi informado!"));
        return toRecord<TSituacaoDTO>(GetFound(QStringLiteral("/rest/eventos/") + segment(pPontoVendaApiKey)
                                               + QStringLiteral("/ingresso/situacao/") + segment(pIngressoId)));
    }
};

class TServidorResource final : public IServidorResource, private TWebResource {
public:
    std::optional<TServidorDTO> Find(const QString &pServidorApiKey) override
    {
        requireKey(pServidorApiKey, ApiKeyServidor);
        return toRecord<TServidorDTO>(Get(QStringLiteral("/rest/servidor/") + segment(pServidorApiKey)));
    }
};

class TFichaResource final : public IFichaResource, private TWebResource {
public:
    void Send(const std::vector<TFichaVendaDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de fichas vendidas esta vazia!"));
        Post(QStringLiteral("/rest/ficha-venda/add"), toJson(pObjList), NenhumaInformacao);
    }
};

class TFichaReimpressaoResource final : public IFichaReimpressaoResource, private TWebResource {
public:
    void Send(const std::vector<TFichaReimpressaoDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de reimpressões esta vazia!"));
        Post(QStringLiteral("/rest/ficha-reimpressao"), toJson(pObjList), RecursoNaoLocalizado);
    }
};

class TIngressoReimpressaoResource final : public IIngressoReimpressaoResource, private TWebResource {
public:
    void Send(const std::vector<TIngressoReimpressaoDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de reimpressões esta vazia!"));
        Post(QStringLiteral("/rest/ingresso-reimpressao"), toJson(pObjList), RecursoNaoLocalizado);
    }
};

class TStatusResource final : public IStatusResource, private TWebResource {
public:
    bool Online() override
    {
        try {
            return FRESTClient.get(QStringLiteral("/rest/status"), HttpClient::Wait::Check).status == 200;
        } catch (const std::exception &e) {
            Log::error(QStringLiteral("TStatusResource.Online: ") + messageOf(e));
            return false;
        }
    }
};

class TEquipamentoResource final : public IEquipamentoResource, private TWebResource {
public:
    std::optional<TEquipamentoDTO> Find(const QString &pEquipamentoApiKey) override
    {
        requireKey(pEquipamentoApiKey, ApiKeyEquipamento);
        return toRecord<TEquipamentoDTO>(
            Get(QStringLiteral("/rest/equipamento/") + segment(pEquipamentoApiKey), HttpClient::Wait::Check));
    }

    void SendCaixa(const std::vector<TEquipamentoCaixaDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de caixas de equipamentos esta vazia!"));
        Post(QStringLiteral("/rest/equipamento/caixas/add"), toJson(pObjList), NenhumaInformacao);
    }

    void SendCaixaItens(const std::vector<TEquipamentoCaixaItemDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de movimentações de caixa esta vazia!"));
        Post(QStringLiteral("/rest/equipamento/caixas/itens/add"), toJson(pObjList), RecursoNaoLocalizado);
    }
};

class TVersaoResource final : public IVersaoResource, private TWebResource {
public:
    std::optional<TVersaoDTO> FindUltimaVersao(TQuilAplicacao pAplicacao) override
    {
        return toRecord<TVersaoDTO>(Get(QStringLiteral("/rest/versao/") + applicationName(pAplicacao)));
    }
};

} // namespace

EQuilWebRefused::EQuilWebRefused(long status, const QString &reason)
    : EQuilWebException(QStringLiteral("O servidor web recusou a requisição (HTTP %1): %2").arg(QString::number(status), reason))
    , m_status(status)
    , m_reason(reason)
{
}

void SetSendingEquipamentoKey(std::optional<QString> key)
{
    sendingEquipamentoKey() = std::move(key);
}

std::unique_ptr<IEventoResource> EventoResource()
{
    return std::make_unique<TEventoResource>();
}

std::unique_ptr<IServidorResource> ServidorResource()
{
    return std::make_unique<TServidorResource>();
}

std::unique_ptr<IFichaResource> FichaResource()
{
    return std::make_unique<TFichaResource>();
}

std::unique_ptr<IFichaReimpressaoResource> FichaReimpressaoResource()
{
    return std::make_unique<TFichaReimpressaoResource>();
}

std::unique_ptr<IIngressoReimpressaoResource> IngressoReimpressaoResource()
{
    return std::make_unique<TIngressoReimpressaoResource>();
}

std::unique_ptr<IStatusResource> StatusResource()
{
    return std::make_unique<TStatusResource>();
}

std::unique_ptr<IEquipamentoResource> EquipamentoResource()
{
    return std::make_unique<TEquipamentoResource>();
}

std::unique_ptr<IVersaoResource> VersaoResource()
{
    return std::make_unique<TVersaoResource>();
}

} // namespace quil
