#pragma once

#include "support/artifacts.h"

#include <QImage>
#include <QString>
#include <QStringList>

// Checks on printed output with the tools a person would use: the pages are kept as files,
// barcodes are read by a scanner program, PDF text and pages come from poppler.
namespace quil::test {

// Saves an image into the test-artifacts folder (artifactPath) as PNG and returns its path.
QString saveArtifact(const QImage &image, const QString &fileName);

// The data of every barcode zbarimg reads in an image file.
QStringList scanBarcodes(const QString &imagePath);

// The text of a PDF file (pdftotext).
QString pdfText(const QString &pdfPath);

// One page of a PDF rasterised at dpi into a PNG at pngPath (pdftoppm).
void pdfPageToPng(const QString &pdfPath, int page, int dpi, const QString &pngPath);

} // namespace quil::test
