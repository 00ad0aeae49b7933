// The CUPS functions the printer layer calls, forwarded to libcups opened at the first
// print or printer look-up (see lazy_library.h).
#include "platform/lazy_library.h"

#include <cups/cups.h>

namespace {

// Being constexpr, the object is constant-initialized, before any dynamic initialization that
// might call these forwarders.
constexpr quil::LazyLibrary libcups("libcups.so.2", "o sistema de impressão (libcups)");

} // namespace

extern "C" {

// Each definition has C linkage and the signature cups/cups.h declares, so a mismatch fails to
// compile; QUIL_LAZY_REAL provides real for the libcups function of the same name, and arguments
// and result pass through unchanged.
cups_dest_t *cupsGetNamedDest(http_t *http, const char *name, const char *instance)
{
    QUIL_LAZY_REAL(libcups, cupsGetNamedDest);
    return real(http, name, instance);
}

// Destinations from cupsGetNamedDest come back here, so libcups frees what it allocated.
void cupsFreeDests(int num_dests, cups_dest_t *dests)
{
    QUIL_LAZY_REAL(libcups, cupsFreeDests);
    real(num_dests, dests);
}

cups_dinfo_t *cupsCopyDestInfo(http_t *http, cups_dest_t *dest)
{
    QUIL_LAZY_REAL(libcups, cupsCopyDestInfo);
    return real(http, dest);
}

void cupsFreeDestInfo(cups_dinfo_t *dinfo)
{
    QUIL_LAZY_REAL(libcups, cupsFreeDestInfo);
    real(dinfo);
}

ipp_attribute_t *cupsFindDestDefault(http_t *http, cups_dest_t *dest, cups_dinfo_t *dinfo, const char *option)
{
    QUIL_LAZY_REAL(libcups, cupsFindDestDefault);
    return real(http, dest, dinfo, option);
}

int ippGetResolution(ipp_attribute_t *attr, int element, int *yres, ipp_res_t *units)
{
    QUIL_LAZY_REAL(libcups, ippGetResolution);
    return real(attr, element, yres, units);
}

// Returns the new option count and may reallocate *options, so callers keep both the returned
// count and the pointer.
int cupsAddOption(const char *name, const char *value, int num_options, cups_option_t **options)
{
    QUIL_LAZY_REAL(libcups, cupsAddOption);
    return real(name, value, num_options, options);
}

const char *cupsGetOption(const char *name, int num_options, cups_option_t *options)
{
    QUIL_LAZY_REAL(libcups, cupsGetOption);
    return real(name, num_options, options);
}

void cupsFreeOptions(int num_options, cups_option_t *options)
{
    QUIL_LAZY_REAL(libcups, cupsFreeOptions);
    real(num_options, options);
}

// A print runs cupsCreateJob, cupsStartDocument, cupsWriteRequestData as often as needed, then
// cupsFinishDocument; a job id of 0 means no job was created.
int cupsCreateJob(http_t *http, const char *name, const char *title, int num_options, cups_option_t *options)
{
    QUIL_LAZY_REAL(libcups, cupsCreateJob);
    return real(http, name, title, num_options, options);
}

http_status_t cupsStartDocument(http_t *http, const char *name, int job_id, const char *docname, const char *format,
                                int last_document)
{
    QUIL_LAZY_REAL(libcups, cupsStartDocument);
    return real(http, name, job_id, docname, format, last_document);
}

http_status_t cupsWriteRequestData(http_t *http, const char *buffer, size_t length)
{
    QUIL_LAZY_REAL(libcups, cupsWriteRequestData);
    return real(http, buffer, length);
}

ipp_status_t cupsFinishDocument(http_t *http, const char *name)
{
    QUIL_LAZY_REAL(libcups, cupsFinishDocument);
    return real(http, name);
}

ipp_status_t cupsCancelJob2(http_t *http, const char *name, int job_id, int purge)
{
    QUIL_LAZY_REAL(libcups, cupsCancelJob2);
    return real(http, name, job_id, purge);
}

// Reports the last error libcups recorded for the calling thread.
const char *cupsLastErrorString(void)
{
    QUIL_LAZY_REAL(libcups, cupsLastErrorString);
    return real();
}

} // extern "C"
