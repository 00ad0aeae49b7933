#pragma once

#include "base/exception.h"
#include "web/dto.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quil {

// Errors of the web resources. A failure of the exchange itself (no connection, no answer
// in time, a reply cut short or too large) is EHttpClientException of web/http_client.h.
//
// A bad argument, found before any request is sent.
QUIL_EXCEPTION(EQuilWebException, Exception);
// HTTP 404 where the operation treats it as an error.
QUIL_EXCEPTION(EQuilWebContentNotFound, EQuilWebException);
// HTTP 401.
QUIL_EXCEPTION(EQuilWebUnauthorized, EQuilWebException);
// Any other status that is no success; the message ends with the start of the reply's
// text (the status is logged).
QUIL_EXCEPTION(EQuilWebInternalError, EQuilWebException);
// HTTP 413: the request's body is larger than the service, or a proxy in front of it,
// takes. A smaller request may pass.
QUIL_EXCEPTION(EQuilWebTooLarge, EQuilWebException);
// Another 4xx status (not 401, 404, 409 or 413): the service refused the request as it
// is. reason() is what its reply says.
class EQuilWebRefused : public EQuilWebException {
public:
    EQuilWebRefused(long status, const QString &reason);
    long status() const noexcept { return m_status; }
    const QString &reason() const noexcept { return m_reason; }
    const char *className() const noexcept override { return "EQuilWebRefused"; }

private:
    long m_status;
    QString m_reason;
};
// A send answered 200 with something that cannot come from the service (an HTML page of a
// captive portal, a proxy or a login): nothing was delivered.
QUIL_EXCEPTION(EQuilWebNotDelivered, EQuilWebException);
// The reply's body does not convert into the records asked for.
QUIL_EXCEPTION(EQuilWebConverter, EQuilWebException);

// Each resource is one area of the web service. A factory function creates a fresh resource
// with its own connection, configured from TWebConfig::Instance(); every operation performs
// one blocking request. Keys and ids go into the path percent-encoded.
//
// Statuses: 200 is success, and so is 409 for the sends (the service holds the records
// already), but not a 200 that is an HTML page (EQuilWebNotDelivered); 401 raises
// EQuilWebUnauthorized; 404 raises EQuilWebContentNotFound, except where an operation
// answers std::nullopt; 413 raises EQuilWebTooLarge, any other 4xx EQuilWebRefused; any
// other status raises EQuilWebInternalError.
// A body that does not convert raises EQuilWebConverter: a list must be a JSON array of
// objects, a record a JSON object. The status check and the equipment lookup wait the
// short check time-out of TWebConfig.

class IEventoResource {
public:
    virtual ~IEventoResource() = default;
    virtual std::vector<TEventoDTO> FindAllByPontoVenda(const QString &pPontoVendaApiKey) = 0;
    virtual std::vector<TEventoDTO> FindAllByServidor(const QString &pServidorApiKey) = 0;
    virtual std::vector<TEventoDTO> FindAllByEquipamento(const QString &pEquipamentoApiKey) = 0;
    virtual TSituacaoDTO CheckSituacao(const QString &pPontoVendaApiKey, std::int64_t pEventoId) = 0;
    virtual TSituacaoDTO CheckSituacaoIngresso(const QString &pPontoVendaApiKey, std::int64_t pIngressoId) = 0;
};

class IServidorResource {
public:
    virtual ~IServidorResource() = default;
    // std::nullopt: the service does not know the key.
    virtual std::optional<TServidorDTO> Find(const QString &pServidorApiKey) = 0;
};

class IFichaResource {
public:
    virtual ~IFichaResource() = default;
    virtual void Send(const std::vector<TFichaVendaDTO> &pObjList) = 0;
};

class IFichaReimpressaoResource {
public:
    virtual ~IFichaReimpressaoResource() = default;
    virtual void Send(const std::vector<TFichaReimpressaoDTO> &pObjList) = 0;
};

class IIngressoReimpressaoResource {
public:
    virtual ~IIngressoReimpressaoResource() = default;
    virtual void Send(const std::vector<TIngressoReimpressaoDTO> &pObjList) = 0;
};

class IStatusResource {
public:
    virtual ~IStatusResource() = default;
    // Whether the service answers its status with 200. Never raises: a failure is logged
    // and answers false.
    virtual bool Online() = 0;
};

class IEquipamentoResource {
public:
    virtual ~IEquipamentoResource() = default;
    // std::nullopt: the service does not know the key.
    virtual std::optional<TEquipamentoDTO> Find(const QString &pEquipamentoApiKey) = 0;
    virtual void SendCaixa(const std::vector<TEquipamentoCaixaDTO> &pObjList) = 0;
    // The items of delivered registers. A service without the resource answers 404
    // (EQuilWebContentNotFound).
    virtual void SendCaixaItens(const std::vector<TEquipamentoCaixaItemDTO> &pObjList) = 0;
};

class IVersaoResource {
public:
    virtual ~IVersaoResource() = default;
    // std::nullopt: the service publishes no version of that application.
    virtual std::optional<TVersaoDTO> FindUltimaVersao(TQuilAplicacao pAplicacao) = 0;
};

// Every send carries the terminal's equipment key in the header X-Quil-Equipamento, so that
// the service knows which terminal sends (a service that does not know the header ignores
// it): by default "Ticket.ApiKey" of the terminal's settings file, read at each send; this
// key instead (empty: no header); std::nullopt: the default again.
void SetSendingEquipamentoKey(std::optional<QString> key);

std::unique_ptr<IEventoResource> EventoResource();
std::unique_ptr<IServidorResource> ServidorResource();
std::unique_ptr<IFichaResource> FichaResource();
std::unique_ptr<IFichaReimpressaoResource> FichaReimpressaoResource();
std::unique_ptr<IIngressoReimpressaoResource> IngressoReimpressaoResource();
std::unique_ptr<IStatusResource> StatusResource();
std::unique_ptr<IEquipamentoResource> EquipamentoResource();
std::unique_ptr<IVersaoResource> VersaoResource();

} // namespace quil
