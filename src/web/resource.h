#pragma once

#include "base/exception.h"

#include <memory>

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
// Any other status that is no success; the message ends with the reply's body.
QUIL_EXCEPTION(EQuilWebInternalError, EQuilWebException);
// The reply's body does not convert into the records asked for.
QUIL_EXCEPTION(EQuilWebConverter, EQuilWebException);

// Each resource is one area of the web service. A factory function creates a fresh resource
// with its own connection, configured from TWebConfig::Instance(); every operation performs
// one blocking request.

class IStatusResource {
public:
    virtual ~IStatusResource() = default;
    // Whether the service answers its status with 200. Never raises: a failure is logged
    // and answers false.
    virtual bool Online() = 0;
};
std::unique_ptr<IStatusResource> StatusResource();

} // namespace quil
