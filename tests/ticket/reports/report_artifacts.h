#pragma once

#include "base/report/layout.h"
#include "base/report/render.h"
#include "support/printout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace quil::test {

// Path of a file in test-artifacts/reports/.
inline QString reportArtifact(const QString &fileName)
{
    const QString path = artifactPath(QStringLiteral("reports/") + fileName);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

// Every page of a document as "<stem>-<page>.png" at dpi, for a person to look at.
inline void saveReportPages(const report::Document &document, const QString &stem, double dpi)
{
    for (std::size_t i = 0; i < document.pages.size(); ++i)
        report::renderImage(document.pages[i], dpi)
            .save(reportArtifact(QStringLiteral("%1-%2.png").arg(stem).arg(i + 1)));
}

// The document as a PDF in test-artifacts/reports/; returns its path.
inline QString saveReportPdf(const report::Document &document, const QString &fileName)
{
    const QString path = reportArtifact(fileName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        report::writePdf(document, file, 600);
    return path;
}

// All text of a document, page after page.
inline QString documentText(const report::Document &document)
{
    QString text;
    for (const report::Page &page : document.pages)
        text += page.text() + QLatin1Char('\n');
    return text;
}

} // namespace quil::test
