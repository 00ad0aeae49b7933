#pragma once

#include "base/grid_view.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/ticket_config.h"
#include "support/modal_driver.h"
#include "support/recording_appender.h"
#include "support/ticket_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quil::test {

// A terminal with its store, settings and the main window on screen (no first-show steps),
// the recording appender answering the questions.
class SaleWindowsTest : public TicketStoreTest {
protected:
    SaleWindowsTest()
    {
        ResetTicketConfig();
        ApplyTicketSkin();
        settings();
        principal.resize(1024, 768);
        principal.show();
        QCoreApplication::processEvents();
    }
    ~SaleWindowsTest() override
    {
        for (QMdiSubWindow *sub : principal.mdiArea()->subWindowList())
            delete sub;
        ResetTicketConfig();
    }

    void settings(const QByteArray &extra = {}, const QByteArray &printer = "QuilPDF")
    {
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       "Ticket.Printer=" + printer + "\r\nTicket.AppName=Festa\r\n" + extra);
    }

    // Lets posted events run: deferred deletes of closed windows included.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A tap on the button in a grid cell.
    static void tapCell(TQuilGridView *grid, int row, int column = 0)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(row, column).center());
    }

    RecordingAppender messages;
    TTicketPrincipalView principal;
};

} // namespace quil::test
