#pragma once
// Single-instance holders of the modeless tool dialogs.
//
// Each kind of modeless dialog has one global slot. A dialog derives from
// CDialogSlotLink (after its dialog base class) and passes its slot to the
// link's constructor: it is registered in the slot from its construction to
// its destruction, so a toggle command can always reach the open window of
// its kind and close it. Toggles follow one order: when their own open flag
// says the dialog is open they call Close on the slot, otherwise they
// construct the dialog with the slot, create and show its window; then they
// flip their flag.
//
// Slots and links are used on the GUI thread only. They know nothing of
// widgets: closing goes through CDialogSlotLink::DestroyDialogWindow, which
// each dialog implements.

class CDialogSlotLink;

class CDialogSlot {
public:
    constexpr CDialogSlot() noexcept = default;
    CDialogSlot(const CDialogSlot&) = delete;
    CDialogSlot& operator=(const CDialogSlot&) = delete;
    // Closes a dialog still registered. A dialog that outlives its slot
    // (its deletion deferred) is unlinked, so it never touches the slot.
    virtual ~CDialogSlot();

    // Registers a dialog. A dialog already registered is only forgotten;
    // its window is not touched.
    void Attach(CDialogSlotLink* dialog);
    // Forgets the registered dialog, then calls OnDetach.
    void Detach();
    bool IsOpen() const { return m_pDialog != nullptr; }
    CDialogSlotLink* GetDialog() const { return m_pDialog; }
    template <class Dialog>
    Dialog* GetDialogAs() const
    {
        return dynamic_cast<Dialog*>(m_pDialog);
    }
    // Destroys the registered dialog's window, nothing else; a dialog that
    // deletes itself once its window is gone empties the slot through its
    // link. Nothing happens on an empty slot.
    void Close();

protected:
    // Called after the dialog pointer has been cleared.
    virtual void OnDetach() {}

private:
    friend class CDialogSlotLink;
    CDialogSlotLink* m_pDialog = nullptr;
};

class CDialogSlotLink {
public:
    // Registers this dialog in the slot (which may be null: no slot).
    explicit CDialogSlotLink(CDialogSlot* slot);
    CDialogSlotLink(const CDialogSlotLink&) = delete;
    CDialogSlotLink& operator=(const CDialogSlotLink&) = delete;
    // Empties the slot, provided it still holds this dialog: a dialog that
    // was replaced in its slot leaves its successor registered.
    virtual ~CDialogSlotLink();

    CDialogSlot* GetSlot() const { return m_pSlot; }

    // Destroys the dialog's window (what the slot's Close asks for).
    virtual void DestroyDialogWindow() = 0;

private:
    friend class CDialogSlot;
    CDialogSlot* m_pSlot = nullptr;
};

// One slot for each kind of modeless dialog. They exist before any code
// runs (constant-initialised) and are destroyed after the event loop.
extern CDialogSlot g_slotMovePanel;     // Move Panel
extern CDialogSlot g_slotMarkList;      // Mark List
extern CDialogSlot g_slotComment;       // Comment
extern CDialogSlot g_slotImageSetting;  // Image Setting
extern CDialogSlot g_slotHistory;       // History List
extern CDialogSlot g_slotCellMarkList;  // Cell Mark List
extern CDialogSlot g_slotCellMark;      // Add & Delete Cell Mark
extern CDialogSlot g_slotGroupFiles;    // Open Group Files

// Closes the dialogs of all eight slots, in reverse order of the list
// above. The application calls it once its event loop has ended and while
// its widgets may still be destroyed, before the global slots go.
void CloseAllDialogSlots();
