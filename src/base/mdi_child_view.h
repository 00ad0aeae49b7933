#pragma once

#include "base/view.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <typeinfo>

namespace quil {

// A child window of the main window's MDI area. It lives in its own sub-window; closing
// either one closes both and frees them. Create children through ShowChildView.
class TQuilBaseMDIChildView : public TQuilBaseView {
    Q_OBJECT
public:
    explicit TQuilBaseMDIChildView(QMdiArea *area);

    QMdiSubWindow *subWindow() const { return m_subWindow; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiSubWindow *m_subWindow;
    bool m_closing = false;
};

// The first open child of exactly the class View, in the order the children were created.
template <class View>
View *FindChildView(const QMdiArea &area)
{
    for (QMdiSubWindow *sub : area.subWindowList(QMdiArea::CreationOrder)) {
        QWidget *widget = sub->widget();
        if (widget && typeid(*widget) == typeid(View))
            return static_cast<View *>(widget);
    }
    return nullptr;
}

// Finds the open child of class View, or creates it with create() (a `new View(...)` on this
// area), then shows it maximised, brings it to the front and gives it the focus.
template <class View, class Create>
View *ShowChildView(QMdiArea &area, Create &&create)
{
    View *view = FindChildView<View>(area);
    if (!view)
        view = create();
    view->subWindow()->showMaximized();
    view->subWindow()->raise();
    area.setActiveSubWindow(view->subWindow());
    view->setFocus();
    return view;
}

} // namespace quil
