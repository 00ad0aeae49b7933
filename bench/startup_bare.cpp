// The baseline of the start-up benchmark: bare Qt plus an encrypted open. Opens the
// database named on the command line with its key (the engine's open, key and first read),
// shows an empty maximised main window and quits once it has painted.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Said once the paint has reached the screen; the program then ends in
            // its own time, which the benchmark does not count.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

protected:
    void customEvent(QEvent *) override
    {
        std::fputs("first paint\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_bare DATABASE KEY\n");
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_key(db, argv[2], int(std::strlen(argv[2]))) != SQLITE_OK
        || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }

    QMainWindow window;
    QuitAfterFirstPaint quit;
    window.installEventFilter(&quit);
    window.showMaximized();
    const int code = app.exec();
    sqlite3_close(db);
    return code;
}
