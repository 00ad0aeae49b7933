#pragma once

#include "base/modal_view.h"

namespace quil {

// Base of the terminal's dialogs (amount keypad, reprint password): always on top, centred,
// no close button in the title bar. Esc and a close request from the window system go
// through the dialog's own "Cancelar" (Cancelar()), so they cannot skip its question.
class TTicketBaseModalView : public TQuilBaseModalView {
    Q_OBJECT
public:
    explicit TTicketBaseModalView(QWidget *parent = nullptr);

    // Every way out other than the dialog's buttons ends here.
    void reject() final;

protected:
    // The dialog's "Cancelar": closes with the result Rejected unless the dialog asks first.
    virtual void Cancelar();
};

} // namespace quil
