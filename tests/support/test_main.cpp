#include "base/view.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <gtest/gtest.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

int main(int argc, char **argv)
{
    // Widget tests need no screen; set before the application object exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QUIL_TEST_TMP_ROOT
    // Every temporary file of the suite under one root, which the secrets scan reads afterwards.
    QDir().mkpath(QStringLiteral(QUIL_TEST_TMP_ROOT "/tmp"));
    qputenv("TMPDIR", QUIL_TEST_TMP_ROOT "/tmp");
#endif
    // A test run on a larger screen (the offscreen platform's screen set by a configfile)
    // scales as the program does.
    quil::TQuilBaseView::applyDesignScale(argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Tests that do not look at the log still write to it; give it somewhere to go.
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
