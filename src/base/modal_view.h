#pragma once

#include <QDialog>
#include <utility>

namespace quil {

// A modal dialog of the terminal: the windows' look, centred on the screen, with only the
// close button in its title bar. Qt's dialog class gives the modal loop and its result.
class TQuilBaseModalView : public QDialog {
    Q_OBJECT
public:
    explicit TQuilBaseModalView(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};

// The modal launcher rule: a dialog without owner, shown modally, freed afterwards; returns
// its result (QDialog::Accepted or Rejected, or what the dialog passed to done()).
template <class View, class... Args>
int ShowModalView(Args &&...args)
{
    View view(std::forward<Args>(args)...);
    return view.exec();
}

} // namespace quil
