#pragma once

#include "base/exception.h"
#include "base/report/layout.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>

namespace quil {

QUIL_EXCEPTION(EPrinterException, Exception);

// The printers installed on this machine (its CUPS destinations) and printing to them.
namespace Printers {

QStringList installed();

// The installed printer whose name matches without regard to letter case; empty when none.
QString find(const QString &name);
bool isInstalled(const QString &name);

// Raises EPrinterException with the reason when the printer cannot take a job now: no name,
// not installed, stopped or not accepting jobs.
void requireReady(const QString &name);

// Prints a laid-out document as one job named after it and returns the job's id.
// Before anything is drawn the printer must be installed, not stopped and accepting jobs;
// otherwise EPrinterException with the reason. The pages are drawn at the printer's own
// resolution, so barcode bars are whole printer dots. onGroupPrinted(g) runs for each group
// of the document, in page order, only once the printer took the job: a job it refused
// (EPrinterException) reports no group at all. An exception of onGroupPrinted stops the
// calls there and reaches the caller.
int print(const QString &name, const report::Document &document,
          const std::function<void(std::size_t group)> &onGroupPrinted = {});

} // namespace Printers

} // namespace quil
