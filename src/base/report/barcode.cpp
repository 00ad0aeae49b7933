/*
 * Encodes text as a Code 128 symbol with zint and reduces the first row of zint's module bitmap to
 * the widths of alternating bars and spaces. It also picks a whole number of device dots per
 * module for a given resolution and width limit.
 */
#include "base/report/barcode.h"

#include "base/report/report.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quil::report {

namespace {

struct SymbolDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

bool moduleIsSet(const zint_symbol &symbol, int column)
{
    // Reads eight modules per byte, lowest bit first: column 10 is bit 2 of byte 1.
    return (symbol.encoded_data[0][column >> 3] >> (column & 7)) & 1;
}

} // namespace

Code128 Code128::encode(const QString &data)
{
    // The deleter frees the zint symbol on every exit, including both throws below.
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        throw EReportException(QStringLiteral("Não foi possível gerar o código de barras."));
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    const QByteArray utf8 = data.toUtf8();
    const int status = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()),
                                       int(utf8.size()));
    // Empty input is rejected even when zint reports no error.
    if (status >= ZINT_ERROR || utf8.isEmpty())
        throw EReportException(QStringLiteral("Não foi possível gerar o código de barras \"%1\": %2")
                                   .arg(data, QString::fromUtf8(symbol->errtxt)));

    Code128 code;
    code.data = data;
    code.modules = symbol->width;
    // Each pass consumes one run of same-coloured modules, so runs alternate in colour and sum to
    // width.
    for (int column = 0; column < symbol->width;) {
        const bool bar = moduleIsSet(*symbol, column);
        int width = 0;
        while (column < symbol->width && moduleIsSet(*symbol, column) == bar) {
            ++width;
            ++column;
        }
        code.runs.push_back(std::uint8_t(width));
    }
    return code;
}

int moduleDots(double moduleMm, double dpi, int modules, int maxWidthDots)
{
    // 0.25 mm at 203 dpi gives 1.998, rounded to 2 dots; with 100 modules and a 150-dot limit it
    // drops to 1, and stops there even if still too wide.
    int dots = std::max(1, int(std::lround(moduleMm * dpi / 25.4)));
    while (dots > 1 && dots * modules > maxWidthDots)
        --dots;
    return dots;
}

} // namespace quil::report
