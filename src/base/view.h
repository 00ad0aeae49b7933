#pragma once

#include <QFont>
#include <QWidget>

namespace quil {

// Base of the terminal's windows: their shared look.
class TQuilBaseView : public QWidget {
    Q_OBJECT
public:
    explicit TQuilBaseView(QWidget *parent = nullptr);

    // Tahoma 11 px (or the closest font the system has).
    static QFont viewFont();
};

} // namespace quil
