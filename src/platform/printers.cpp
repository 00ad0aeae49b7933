/*
 * Checks whether a named printer can take a job and prints laid-out documents to it through CUPS.
 * A name is matched, ignoring case, against the printer names Qt lists, then resolved to a CUPS
 * destination; that destination's printer-state and printer-is-accepting-jobs options decide
 * readiness. print renders the document to PDF in memory at the destination's default resolution,
 * sends it as one job sized from the first page, and reports the document's groups only after CUPS
 * accepted the finished document. The deleters and Options free CUPS allocations on every path,
 * including the throwing ones.
 */
#include "platform/printers.h"

#include "base/report/render.h"

#include <QBuffer>
#include <QPageSize>
#include <QPrinterInfo>

#include <cups/cups.h>

#include <cmath>
#include <memory>
#include <string_view>

namespace quil::Printers {

namespace {

// A printer that does not tell its resolution is drawn on the grid most drivers accept.
constexpr int FallbackDpi = 300;

// cupsGetNamedDest returns a single destination, so it is freed as an array of one.
struct DestDeleter {
    void operator()(cups_dest_t *dest) const { cupsFreeDests(1, dest); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;

struct InfoDeleter {
    void operator()(cups_dinfo_t *info) const { cupsFreeDestInfo(info); }
};

// cupsAddOption may reallocate the array and returns the new count, so both fields are replaced on
// each add. The destructor frees whatever was added, also when print throws afterwards.
struct Options {
    ~Options() { cupsFreeOptions(count, options); }
    void add(const char *name, const QByteArray &value) { count = cupsAddOption(name, value.constData(), count, &options); }
    int count = 0;
    cups_option_t *options = nullptr;
};

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// An option the destination does not report gives an empty view, which compares unequal to every
// value tested below, so the printer counts as neither stopped nor refusing.
std::string_view option(const cups_dest_t &dest, const char *name)
{
    const char *value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? std::string_view(value) : std::string_view();
}

// The destination of a printer that can take a job now.
Dest readyDest(const QString &name)
{
    if (name.trimmed().isEmpty())
        throw EPrinterException(QStringLiteral("ATENÇÃO! A impressora não foi configurada."));
    // find returns the name in its installed spelling. An empty result skips the CUPS lookup, and
    // the null Dest then reports the printer as not installed.
    const QString installedName = find(name);
    Dest dest(installedName.isEmpty() ? nullptr
                                      : cupsGetNamedDest(CUPS_HTTP_DEFAULT, installedName.toUtf8().constData(), nullptr));
    if (!dest)
        throw EPrinterException(QStringLiteral("ATENÇÃO! A impressora \"%1\" não está instalada.").arg(name));
    // CUPS reports printer-state as the decimal text of the IPP enum; stopped is 5, so the option
    // is compared with "5".
    if (option(*dest, "printer-state") == std::to_string(IPP_PSTATE_STOPPED))
        throw EPrinterException(QStringLiteral("ATENÇÃO! A impressora \"%1\" está parada.").arg(installedName));
    if (option(*dest, "printer-is-accepting-jobs") == "false")
        throw EPrinterException(
            QStringLiteral("ATENÇÃO! A impressora \"%1\" não está aceitando impressões.").arg(installedName));
    return dest;
}

int resolution(cups_dest_t *dest)
{
    std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
    if (!info)
        return FallbackDpi;
    ipp_attribute_t *attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info.get(), "printer-resolution");
    if (!attribute)
        return FallbackDpi;
    int yres = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int xres = ippGetResolution(attribute, 0, &yres, &units);
    // Only the horizontal resolution is used. A per-centimetre value is converted to dots per
    // inch: 118 × 2.54 = 299.72, rounded to 300.
    if (units == IPP_RES_PER_CM)
        xres = int(std::lround(xres * 2.54));
    // A zero or negative resolution falls back to the default grid.
    return xres > 0 ? xres : FallbackDpi;
}

} // namespace

QStringList installed()
{
    return QPrinterInfo::availablePrinterNames();
}

QString find(const QString &name)
{
    for (const QString &printer : installed()) {
        if (printer.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return printer;
    }
    return {};
}

bool isInstalled(const QString &name)
{
    return !find(name).isEmpty();
}

void requireReady(const QString &name)
{
    readyDest(name);
}

int print(const QString &name, const report::Document &document,
          const std::function<void(std::size_t group)> &onGroupPrinted)
{
    Dest dest = readyDest(name);
    // The readiness check above still runs for a document with no pages, which then returns 0
    // without creating a job.
    if (document.pages.empty())
        return 0;

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        // The buffer's scope ends here, so the PDF bytes are complete before any of them is sent.
        report::writePdf(document, buffer, resolution(dest.get()));
    }

    // Pages of one document share a size (roll paper makes them so); the job asks for it.
    Options options;
    // The first page's size in millimetres is turned into QPageSize's key and asked for as the
    // job's media.
    options.add("media", QPageSize(document.pages.front().sizeMm, QPageSize::Millimeter).key().toUtf8());
    const QByteArray title = document.name.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, dest->name, title.constData(), options.count, options.options);
    const auto failed = [&](const QString &why) {
        return EPrinterException(
            QStringLiteral("ATENÇÃO! Não foi possível imprimir na impressora \"%1\": %2").arg(QString::fromUtf8(dest->name), why));
    };
    // cupsCreateJob answers 0 when no job was created; nothing needs cancelling then.
    if (job == 0)
        throw failed(lastCupsError());
    const bool sent =
        cupsStartDocument(CUPS_HTTP_DEFAULT, dest->name, job, title.constData(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE
        && cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), size_t(pdf.size())) == HTTP_STATUS_CONTINUE;
    if (!sent || cupsFinishDocument(CUPS_HTTP_DEFAULT, dest->name) != IPP_STATUS_OK) {
        // The error text is read before cupsCancelJob2, whose own request would replace CUPS's
        // last error.
        const QString why = lastCupsError();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, dest->name, job, 0);
        throw failed(why);
    }

    // Groups are reported only after cupsFinishDocument succeeded, page by page and in each page's
    // own order.
    if (onGroupPrinted) {
        for (const report::Page &page : document.pages) {
            for (std::size_t group : page.groups)
                onGroupPrinted(group);
        }
    }
    return job;
}

} // namespace quil::Printers
