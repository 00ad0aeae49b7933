#include "web/resource.h"

#include "base/log.h"
#include "web/config.h"
#include "web/http_client.h"

#include <QUrl>
#include <optional>

namespace quil {

namespace {

const QString NenhumaInformacao = QStringLiteral("Nenhuma informação foi localizada!");
const QString RecursoNaoLocalizado = QStringLiteral("Recurso não foi localizado!");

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

} // namespace

std::unique_ptr<IStatusResource> StatusResource()
{
    return std::make_unique<TStatusResource>();
}

} // namespace quil
