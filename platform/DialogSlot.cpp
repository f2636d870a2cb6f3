/*
 * Defines the eight global dialog slots and the two-way link between a slot and its dialog. A link
 * registers itself when constructed, and a slot closes its dialog's window on request or when the
 * slot itself is destroyed.
 */
#include "platform/DialogSlot.h"

#include <iterator>

constinit CDialogSlot g_slotMovePanel;
constinit CDialogSlot g_slotMarkList;
constinit CDialogSlot g_slotComment;
constinit CDialogSlot g_slotImageSetting;
constinit CDialogSlot g_slotHistory;
constinit CDialogSlot g_slotCellMarkList;
constinit CDialogSlot g_slotCellMark;
constinit CDialogSlot g_slotGroupFiles;

CDialogSlot::~CDialogSlot()
{
    Close();
    // Close may leave the dialog alive when its deletion is deferred; clearing its back pointer
    // stops its later destructor from calling Detach on a slot already gone.
    if (m_pDialog) {
        m_pDialog->m_pSlot = nullptr;
        m_pDialog = nullptr;
    }
}

void CDialogSlot::Attach(CDialogSlotLink* dialog) { m_pDialog = dialog; }

void CDialogSlot::Detach()
{
    m_pDialog = nullptr;
    OnDetach();
}

void CDialogSlot::Close()
{
    // The dialog may delete itself inside this call, which clears the
    // pointer; nothing here touches it afterwards.
    if (CDialogSlotLink* dialog = m_pDialog)
        dialog->DestroyDialogWindow();
}

CDialogSlotLink::CDialogSlotLink(CDialogSlot* slot) : m_pSlot(slot)
{
    if (m_pSlot)
        m_pSlot->Attach(this);
}

CDialogSlotLink::~CDialogSlotLink()
{
    if (m_pSlot && m_pSlot->m_pDialog == this)
        m_pSlot->Detach();
}

void CloseAllDialogSlots()
{
    CDialogSlot* const slots[] = {&g_slotMovePanel, &g_slotMarkList,     &g_slotComment,  &g_slotImageSetting,
                                  &g_slotHistory,   &g_slotCellMarkList, &g_slotCellMark, &g_slotGroupFiles};
    for (auto it = std::rbegin(slots); it != std::rend(slots); ++it)
        (*it)->Close();
}
