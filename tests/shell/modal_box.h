#pragma once

#include "support/modal_driver.h"

#include <QMessageBox>

namespace quil::test {

// Acts on the next message box once its modal loop runs: `act` gets the box and closes it.
inline void onNextMessageBox(std::function<void(QMessageBox &)> act)
{
    onNextModal<QMessageBox>(std::move(act));
}

} // namespace quil::test
