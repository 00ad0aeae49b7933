#pragma once

#include "base/modal_view.h"

namespace quil {

// Base of the terminal's dialogs (amount keypad, reprint password).
class TTicketBaseModalView : public TQuilBaseModalView {
    Q_OBJECT
public:
    using TQuilBaseModalView::TQuilBaseModalView;
};

} // namespace quil
