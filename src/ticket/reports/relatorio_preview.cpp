/*
 * Wraps a laid-out report::Document in a QPrintPreviewDialog. Its paintRequested signal drives
 * paint, which renders into the preview or a PDF file and sends printer output through
 * Printers::print. ShowRelatorioPreview runs it modally and maximised.
 */
#include "ticket/reports/relatorio_preview.h"

#include "base/message_context.h"
#include "base/report/render.h"
#include "platform/printers.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPrinter>

namespace quil {

TRelatorioPreviewView::TRelatorioPreviewView(report::Document document, QWidget *parent)
    : QPrintPreviewDialog(parent), m_document(std::move(document))
{
    setWindowTitle(m_document.name);
    // The page size comes from the first page in millimetres, with zero margins. An empty document
    // keeps the printer's default layout.
    if (!m_document.pages.empty())
        printer()->setPageLayout(QPageLayout(QPageSize(m_document.pages.front().sizeMm, QPageSize::Millimeter),
                                             QPageLayout::Portrait, QMarginsF()));
    printer()->setDocName(m_document.name);
    connect(this, &QPrintPreviewDialog::paintRequested, this, &TRelatorioPreviewView::paint);
}

void TRelatorioPreviewView::paint(QPrinter *target)
{
    // The preview paints on a picture engine; anything else is the printer (or the file) the
    // operator chose.
    const bool preview = target->paintEngine() && target->paintEngine()->type() == QPaintEngine::Picture;
    try {
        // A PDF target with a file name is rendered directly. Any other printer is sent the
        // document by name through Printers::print.
        if (preview || (target->outputFormat() == QPrinter::PdfFormat && !target->outputFileName().isEmpty()))
            report::render(m_document, *target);
        else
            Printers::print(target->printerName(), m_document);
    } catch (const std::exception &e) {
        // Nothing may escape into the preview's own painting.
        MessageContext::Show(messageOf(e), svError);
    }
}

// Blocks in exec until the operator closes the dialog.
void ShowRelatorioPreview(const report::Document &document)
{
    TRelatorioPreviewView view(document);
    view.setWindowState(Qt::WindowMaximized);
    view.exec();
}

} // namespace quil
