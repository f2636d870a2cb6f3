// The main of the test programs that need a Qt application: one on the
// offscreen platform (unless the caller chose another), then GoogleTest.
// Built once for each kind of application (QCoreApplication,
// QGuiApplication, QApplication), chosen by LUMAVO_TEST_APPLICATION.

#include <gtest/gtest.h>

#if LUMAVO_TEST_APPLICATION == 2
#include <QApplication>
using TestApplication = QApplication;
#elif LUMAVO_TEST_APPLICATION == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
