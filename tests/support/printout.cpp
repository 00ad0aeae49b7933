/*
 * Runs external command-line tools through QProcess and returns their standard output as UTF-8
 * text. This covers reading barcodes, extracting PDF text and rasterising a PDF page. saveArtifact
 * writes an image into the artifacts folder and throws when the write fails.
 */
#include "support/printout.h"

#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace quil::test {

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A run that outlasts 30 s or ends abnormally throws. Any exit code of a normally finished run
    // is accepted, and standard error is dropped.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error((program + QStringLiteral(" did not finish")).toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString saveArtifact(const QImage &image, const QString &fileName)
{
    const QString path = artifactPath(fileName);
    if (!image.save(path, "PNG"))
        throw std::runtime_error(("cannot write " + path).toStdString());
    return path;
}

QStringList scanBarcodes(const QString &imagePath)
{
    // zbarimg exits with 4 when it finds no symbol; its output is what counts.
    return run(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), imagePath})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The "-" output argument makes pdftotext write to standard output, which run() returns.
QString pdfText(const QString &pdfPath)
{
    return run(QStringLiteral("pdftotext"), {pdfPath, QStringLiteral("-")});
}

void pdfPageToPng(const QString &pdfPath, int page, int dpi, const QString &pngPath)
{
    // With -singlefile, pdftoppm appends ".png" to the root it is given, so the root is pngPath
    // minus its last suffix. For example, "/out/page.png" becomes "/out/page", and "a.b.png"
    // becomes "a.b".
    const QString base = QFileInfo(pngPath).path() + QLatin1Char('/') + QFileInfo(pngPath).completeBaseName();
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), QStringLiteral("-singlefile"), pdfPath, base});
}

} // namespace quil::test
