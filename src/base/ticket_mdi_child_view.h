#pragma once

#include "base/mdi_child_view.h"

namespace quil {

// Base of the terminal's child windows (event selection, sale).
class TTicketBaseMDIChildView : public TQuilBaseMDIChildView {
    Q_OBJECT
public:
    using TQuilBaseMDIChildView::TQuilBaseMDIChildView;
};

} // namespace quil
