#include "web/resource.h"

#include "base/log.h"
#include "web/config.h"
#include "web/http_client.h"
#include "web/json_mapping.h"

#include <QUrl>

namespace quil {

namespace {

const QString NenhumaInformacao = QStringLiteral("Nenhuma informação foi localizada!");
const QString RecursoNaoLocalizado = QStringLiteral("Recurso não foi localizado!");
const QString ApiKeyEquipamento = QStringLiteral("A ApiKey do equipamento não foi localizada!");
const QString ApiKeyServidor = QStringLiteral("A ApiKey do servidor não foi localizada!");
const QString ApiKeyPontoVenda = QStringLiteral("A ApiKey do ponto de venda não foi localizada!");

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

[[noreturn]] void raiseConverter(const std::exception &cause)
{
    throw EQuilWebConverter(QStringLiteral("Erro de conversão de dados: ") + messageOf(cause));
}

// A body that is not JSON at all is an empty list; JSON of another shape is an error.
template <class Record>
std::vector<Record> toList(const QString &body)
{
    const QByteArray text = body.toUtf8();
    try {
        return json::readList<Record>(std::string_view(text.constData(), size_t(text.size())));
    } catch (const EQuilJsonSyntaxException &) {
        return {};
    } catch (const std::exception &e) {
        raiseConverter(e);
    }
}

template <class Record>
Record toRecord(const QString &body)
{
    const QByteArray text = body.toUtf8();
    try {
        return json::readRecord<Record>(std::string_view(text.constData(), size_t(text.size())));
    } catch (const std::exception &e) {
        raiseConverter(e);
    }
}

template <class Record>
std::optional<Record> toRecord(const std::optional<QString> &body)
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

[[noreturn]] void raiseForStatus(const HttpReply &reply)
{
    if (reply.status == 401)
        throw EQuilWebUnauthorized(QStringLiteral("Você não possui permissão para acessar o sistema web!"));
    throw EQuilWebInternalError(QStringLiteral("Erro interno do servidor web! Erro: ") + reply.text());
}

// Holds the one HTTP client of a resource object and maps the statuses every operation shares.
class TWebResource {
protected:
    TWebResource()
        : FRESTClient(TWebConfig::Instance())
    {
    }

    // The body of a 200 reply; std::nullopt when the service answered 404.
    std::optional<QString> Get(const QString &path)
    {
        const HttpReply reply = FRESTClient.get(path);
        if (reply.status == 200)
            return reply.text();
        if (reply.status == 404)
            return std::nullopt;
        raiseForStatus(reply);
    }

    // The body of a 200 reply; 404 raises.
    QString GetFound(const QString &path)
    {
        if (std::optional<QString> body = Get(path))
            return *std::move(body);
        throw EQuilWebContentNotFound(NenhumaInformacao);
    }

    // Sends records; 409 says the service holds them already, which is just as good.
    void Post(const QString &path, const QByteArray &json, const QString &notFoundMessage)
    {
        const HttpReply reply = FRESTClient.post(path, json);
        if (reply.status == 200 || reply.status == 409)
            return;
        if (reply.status == 404)
            throw EQuilWebContentNotFound(notFoundMessage);
        raiseForStatus(reply);
    }

    HttpClient FRESTClient;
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
            return FRESTClient.get(QStringLiteral("/rest/status")).status == 200;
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
        return toRecord<TEquipamentoDTO>(Get(QStringLiteral("/rest/equipamento/") + segment(pEquipamentoApiKey)));
    }

    void SendCaixa(const std::vector<TEquipamentoCaixaDTO> &pObjList) override
    {
        requireRecords(pObjList, QStringLiteral("A lista de caixas de equipamentos esta vazia!"));
        Post(QStringLiteral("/rest/equipamento/caixas/add"), toJson(pObjList), NenhumaInformacao);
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
