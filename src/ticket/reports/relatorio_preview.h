#pragma once

#include "base/report/layout.h"

#include <QPrintPreviewDialog>

class QPrinter;

namespace quil {

// The A4 documents on screen, maximised, before they are printed. The preview paints the
// laid-out document itself; a print started here goes through the same checks as every
// other print (Printers::print: printer installed, not stopped, accepting jobs), and a
// failure is told to the operator.
class TRelatorioPreviewView : public QPrintPreviewDialog {
    Q_OBJECT
public:
    explicit TRelatorioPreviewView(report::Document document, QWidget *parent = nullptr);

    const report::Document &document() const { return m_document; }

    // Paints the document on the preview's pages, or prints it on the printer the operator
    // chose.
    void paint(QPrinter *printer);

private:
    report::Document m_document;
};

// Shows the document in the preview until the operator closes it.
void ShowRelatorioPreview(const report::Document &document);

} // namespace quil
