// Single-instance slots of the modeless dialogs.

#include "platform/DialogSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// Counts what happens to the fake dialogs of one test.
struct Record {
    int windowsDestroyed = 0;
    int dialogsDeleted = 0;
};

// A modeless dialog as the widget layer builds it: its window can be
// destroyed on request, and a self-deleting dialog deletes itself then.
class FakeDialog : public CDialogSlotLink {
public:
    FakeDialog(CDialogSlot* slot, Record& record, bool deletesItself)
        : CDialogSlotLink(slot), m_record(record), m_deletesItself(deletesItself) {}
    ~FakeDialog() override { ++m_record.dialogsDeleted; }

    void DestroyDialogWindow() override {
        if (!m_windowOpen) return;
        m_windowOpen = false;
        ++m_record.windowsDestroyed;
        if (m_deletesItself) delete this;
    }
    bool WindowOpen() const { return m_windowOpen; }

private:
    Record& m_record;
    bool m_deletesItself;
    bool m_windowOpen = true;
};

class OtherDialog : public CDialogSlotLink {
public:
    using CDialogSlotLink::CDialogSlotLink;
    void DestroyDialogWindow() override {}
};

// Notes the state of the slot when OnDetach runs.
class WatchedSlot : public CDialogSlot {
public:
    std::vector<bool> openAtDetach;

protected:
    void OnDetach() override { openAtDetach.push_back(IsOpen()); }
};

TEST(DialogSlot, LinkRegistersAndClears) {
    CDialogSlot slot;
    Record record;
    EXPECT_FALSE(slot.IsOpen());
    EXPECT_EQ(slot.GetDialog(), nullptr);
    auto* dialog = new FakeDialog(&slot, record, false);
    EXPECT_TRUE(slot.IsOpen());
    EXPECT_EQ(slot.GetDialog(), dialog);
    EXPECT_EQ(dialog->GetSlot(), &slot);
    EXPECT_EQ(slot.GetDialogAs<FakeDialog>(), dialog);
    EXPECT_EQ(slot.GetDialogAs<OtherDialog>(), nullptr);
    delete dialog;
    EXPECT_FALSE(slot.IsOpen());
    EXPECT_EQ(record.windowsDestroyed, 0);
}

TEST(DialogSlot, DetachClearsBeforeTheHook) {
    WatchedSlot slot;
    Record record;
    delete new FakeDialog(&slot, record, false);
    EXPECT_EQ(slot.openAtDetach, std::vector<bool>{false});
    slot.Detach();  // on an empty slot: clears nothing, still calls the hook
    EXPECT_EQ(slot.openAtDetach, (std::vector<bool>{false, false}));
}

TEST(DialogSlot, CloseDestroysTheWindowOfASelfDeletingDialog) {
    CDialogSlot slot;
    Record record;
    new FakeDialog(&slot, record, true);
    slot.Close();
    EXPECT_EQ(record.windowsDestroyed, 1);
    EXPECT_EQ(record.dialogsDeleted, 1);
    EXPECT_FALSE(slot.IsOpen());
    // The next toggle creates a new dialog in the same slot.
    auto* next = new FakeDialog(&slot, record, true);
    EXPECT_EQ(slot.GetDialog(), next);
    slot.Close();
    EXPECT_EQ(record.dialogsDeleted, 2);
}

TEST(DialogSlot, CloseOnlyDestroysTheWindow) {
    CDialogSlot slot;
    Record record;
    auto dialog = std::make_unique<FakeDialog>(&slot, record, false);
    slot.Close();
    EXPECT_FALSE(dialog->WindowOpen());
    // The dialog object lives on, so it stays registered until deleted.
    EXPECT_TRUE(slot.IsOpen());
    EXPECT_EQ(record.dialogsDeleted, 0);
    dialog.reset();
    EXPECT_FALSE(slot.IsOpen());
}

TEST(DialogSlot, CloseOnAnEmptySlotDoesNothing) {
    CDialogSlot slot;
    slot.Close();
    EXPECT_FALSE(slot.IsOpen());
}

TEST(DialogSlot, LinkWithoutSlot) {
    Record record;
    auto* dialog = new FakeDialog(nullptr, record, false);
    EXPECT_EQ(dialog->GetSlot(), nullptr);
    delete dialog;
    EXPECT_EQ(record.dialogsDeleted, 1);
}

// A second dialog attached to an occupied slot replaces the first; the
// first keeps running unregistered, and its end leaves the second in place.
TEST(DialogSlot, ReplacedDialogLeavesItsSuccessorRegistered) {
    CDialogSlot slot;
    Record record;
    auto first = std::make_unique<FakeDialog>(&slot, record, false);
    auto second = std::make_unique<FakeDialog>(&slot, record, false);
    EXPECT_EQ(slot.GetDialog(), second.get());
    EXPECT_TRUE(first->WindowOpen());
    first.reset();
    EXPECT_EQ(slot.GetDialog(), second.get());
    slot.Close();
    EXPECT_FALSE(second->WindowOpen());
    second.reset();
    EXPECT_FALSE(slot.IsOpen());
}

TEST(DialogSlot, DestroyedSlotClosesItsDialog) {
    Record record;
    {
        WatchedSlot slot;
        new FakeDialog(&slot, record, true);
    }
    EXPECT_EQ(record.windowsDestroyed, 1);
    EXPECT_EQ(record.dialogsDeleted, 1);
}

// A dialog whose deletion comes later than its slot's end (deferred, as a
// widget's is) no longer reaches the slot.
TEST(DialogSlot, DialogOutlivingItsSlotIsUnlinked) {
    Record record;
    auto slot = std::make_unique<CDialogSlot>();
    auto* dialog = new FakeDialog(slot.get(), record, false);
    slot.reset();
    EXPECT_FALSE(dialog->WindowOpen());
    EXPECT_EQ(dialog->GetSlot(), nullptr);
    delete dialog;  // must not touch the destroyed slot
    EXPECT_EQ(record.dialogsDeleted, 1);
}

// The view's toggles test their own open flags and go through the slots.
struct ViewToggles {
    bool commentOpen = false;
    bool imageSettingOpen = false;
    Record& record;

    void Toggle(bool& open, CDialogSlot& slot) {
        if (open)
            slot.Close();
        else
            new FakeDialog(&slot, record, true);
        open = !open;
    }
};

TEST(DialogSlot, GlobalSlotsAreIndependent) {
    Record record;
    ViewToggles view{false, false, record};
    view.Toggle(view.commentOpen, g_slotComment);
    view.Toggle(view.imageSettingOpen, g_slotImageSetting);
    EXPECT_TRUE(g_slotComment.IsOpen());
    EXPECT_TRUE(g_slotImageSetting.IsOpen());
    view.Toggle(view.commentOpen, g_slotComment);
    EXPECT_FALSE(g_slotComment.IsOpen());
    EXPECT_TRUE(g_slotImageSetting.IsOpen());
    EXPECT_EQ(record.dialogsDeleted, 1);
    view.Toggle(view.imageSettingOpen, g_slotImageSetting);
    EXPECT_FALSE(g_slotImageSetting.IsOpen());
    EXPECT_EQ(record.dialogsDeleted, 2);
}

TEST(DialogSlot, EightGlobalSlotsCloseTogether) {
    CDialogSlot* const slots[] = {&g_slotMovePanel, &g_slotMarkList,      &g_slotComment,  &g_slotImageSetting,
                                  &g_slotHistory,   &g_slotCellMarkList, &g_slotCellMark, &g_slotGroupFiles};
    EXPECT_EQ(std::set<CDialogSlot*>(std::begin(slots), std::end(slots)).size(), 8u);
    Record record;
    for (CDialogSlot* slot : slots) {
        EXPECT_FALSE(slot->IsOpen());
        new FakeDialog(slot, record, true);
    }
    CloseAllDialogSlots();
    EXPECT_EQ(record.windowsDestroyed, 8);
    EXPECT_EQ(record.dialogsDeleted, 8);
    for (CDialogSlot* slot : slots) EXPECT_FALSE(slot->IsOpen());
}

}  // namespace
