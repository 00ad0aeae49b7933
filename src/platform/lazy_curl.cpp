// The libcurl functions the web client calls, forwarded to libcurl opened at the first
// synchronisation, update check or download (see lazy_library.h).
#define CURL_DISABLE_TYPECHECK // the type-checking macros would rename the definitions below
#include "platform/lazy_library.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

// The library is opened by whichever forwarding function below first runs its lookup; the caption
// appears in the Exception raised when libcurl.so.4 cannot be opened or lacks a function.
constexpr quil::LazyLibrary libcurl("libcurl.so.4", "o cliente web (libcurl)");

} // namespace

extern "C" {

// Each forwarding function resolves its own `real` once, in a function-local static. If the lookup
// throws, the static stays uninitialised, so the next call tries again.
CURLcode curl_global_init(long flags)
{
    QUIL_LAZY_REAL(libcurl, curl_global_init);
    return real(flags);
}

CURL *curl_easy_init(void)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_init);
    return real();
}

// The option's number tells the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_setopt);
    va_list args;
    va_start(args, option);
    CURLcode code;
    // libcurl numbers each option from a base that gives its argument type: LONG 0, OBJECTPOINT
    // 10000, FUNCTIONPOINT 20000, OFF_T 30000, BLOB 40000. So CURLOPT_TIMEOUT (13) is read as a
    // long and CURLOPT_URL (10002) as a pointer. Reading the wrong width would pass garbage on to
    // libcurl.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = real(curl, option, va_arg(args, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        code = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        code = real(curl, option, va_arg(args, curl_off_t));
    else
        code = real(curl, option, va_arg(args, void *));
    // The one argument has been copied into the call above, so the list can be ended before
    // returning.
    va_end(args);
    return code;
}

// Every information item is read through one pointer.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_getinfo);
    va_list args;
    va_start(args, info);
    // Each getinfo item takes a pointer to where the result goes (long *, char **, curl_off_t *
    // and so on). Passing it on as void * hands libcurl the same address the caller gave.
    void *out = va_arg(args, void *);
    va_end(args);
    return real(curl, info, out);
}

void curl_easy_reset(CURL *curl)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_reset);
    real(curl);
}

void curl_easy_cleanup(CURL *curl)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_cleanup);
    real(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
    QUIL_LAZY_REAL(libcurl, curl_easy_strerror);
    return real(code);
}

// Memory libcurl hands out, such as the strings from curl_url_get, must go back through libcurl's
// own allocator, so this is forwarded like the rest.
void curl_free(void *p)
{
    QUIL_LAZY_REAL(libcurl, curl_free);
    real(p);
}

CURLM *curl_multi_init(void)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_init);
    return real();
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_add_handle);
    return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_remove_handle);
    return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_perform);
    return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int *ret)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_poll);
    return real(multi, extra_fds, extra_nfds, timeout_ms, ret);
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *msgs_in_queue)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_info_read);
    return real(multi, msgs_in_queue);
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    QUIL_LAZY_REAL(libcurl, curl_multi_cleanup);
    return real(multi);
}

struct curl_slist *curl_slist_append(struct curl_slist *list, const char *data)
{
    QUIL_LAZY_REAL(libcurl, curl_slist_append);
    return real(list, data);
}

void curl_slist_free_all(struct curl_slist *list)
{
    QUIL_LAZY_REAL(libcurl, curl_slist_free_all);
    real(list);
}

CURLU *curl_url(void)
{
    QUIL_LAZY_REAL(libcurl, curl_url);
    return real();
}

CURLUcode curl_url_set(CURLU *url, CURLUPart what, const char *part, unsigned int flags)
{
    QUIL_LAZY_REAL(libcurl, curl_url_set);
    return real(url, what, part, flags);
}

CURLUcode curl_url_get(CURLU *url, CURLUPart what, char **part, unsigned int flags)
{
    QUIL_LAZY_REAL(libcurl, curl_url_get);
    return real(url, what, part, flags);
}

void curl_url_cleanup(CURLU *url)
{
    QUIL_LAZY_REAL(libcurl, curl_url_cleanup);
    real(url);
}

} // extern "C"
