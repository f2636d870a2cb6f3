// The shape buttons of the Mark Information dialog: themed icon buttons in
// check-box mode with their tooltips, of which the chosen shape is checked.

#include "ViewTestSupport.h"

#include "res/ResourceIds.h"
#include "res/ui/HoverButton.h"
#include "view/MarkDialogs.h"

#include <QTest>

#include <gtest/gtest.h>

using lumavo::ui::CThemedButton;
namespace ids = lumavo::res::ids;

namespace {

TEST(ThemedButton, MarkInformationShapesAreThemedIconButtons) {
    const lumavo::res::ResourceLibrary& lib = viewtest::Library();
    CMarkInfoDlg dialog(nullptr);
    dialog.m_nShape = 2;
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int tips[4] = {ids::str::DrawCircleTip, ids::str::DrawRectangleTip, ids::str::DrawEllipseTip,
                         ids::str::DrawLineTip};
    for (int i = 0; i < 4; ++i) {
        auto* button = qobject_cast<CThemedButton*>(dialog.ShapeButton(i));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_TRUE(button->HasIcon());
        EXPECT_TRUE(button->IsCheckBox());
        EXPECT_TRUE(button->DrawsThemed());
        EXPECT_EQ(button->toolTip(), lib.string(tips[i]));
        EXPECT_EQ(button->IsChecked(), i == 2);
    }
    QTest::mouseClick(dialog.ShapeButton(0), Qt::LeftButton);
    EXPECT_EQ(dialog.m_nShape, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.ShapeButton(i)->isChecked(), i == 0) << i;
    // Clicking the chosen one again keeps it chosen.
    QTest::mouseClick(dialog.ShapeButton(0), Qt::LeftButton);
    EXPECT_EQ(dialog.m_nShape, 0);
    EXPECT_TRUE(dialog.ShapeButton(0)->isChecked());
}

}  // namespace
