// The slide view tests share one QApplication on the offscreen platform
// (unless another platform was chosen).

#include "ViewTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Slide windows write the mark-information file beside their slide when
// they close; the shared fixture slide starts every test without one, so
// tests give the same result in one process as in one process each.
class ForgetFixtureMarks : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const QFileInfo slide(viewtest::TempPath(QStringLiteral("SMALL.TMAP")));
        QDir(slide.path() + QStringLiteral("/") + slide.completeBaseName()).removeRecursively();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetFixtureMarks);
    return RUN_ALL_TESTS();
}
