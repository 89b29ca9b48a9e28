// The sector list (list view 500, an owner-data list): the rows, the sectors to
// rebuild, are kept by this module in a vector of its own, and the list view
// only shows them, asking for each cell it draws, and keeps the selection and
// the focus. Rows hold the sector number (shown as decimal text), an info
// text, a check box and a row image; this module sets the list up, adds rows,
// answers the list's questions, and runs its popup menu and the Add sector
// dialog.
//
// An owner-data list keeps no per-row records: emptying it costs the same for
// any number of rows, where an ordinary list view under Wine searched its
// table of rows once for each row it deleted.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "sector_codec.h"

namespace recoda {

/// A bad sector the scan thread found, handed to the window in batches.
struct FoundRow {
  std::int64_t sector;
  SectorKind kind;
};
using FoundRows = std::vector<FoundRow>;

/// Index of the row under the mouse when the popup menu last opened, or -1.
extern int menu_target_row;
/// What the user typed in the Add sector dialog; empty when it was cancelled.
extern wchar_t added_sector_text[32];

/// Report view, check boxes, full-row select, the "Sector" and "Info" columns
/// and the row images of bitmap 101.
void init_sector_list(HWND list);

/// Appends a row (unchecked, orange ball) and repaints the list at once.
void sector_list_add(HWND list, std::int64_t number, const wchar_t* info);

/// Appends the scan's rows in order with redrawing switched off; with `repaint`
/// it is switched on again and the list repaints when the window is next idle,
/// otherwise sector_list_show_added must follow later.
void sector_list_add_found(HWND list, const FoundRows& rows, bool repaint);
void sector_list_show_added(HWND list);

/// Asks the list to redraw the rows on view and repaints it at once.
void sector_list_redraw(HWND list);

/// Switches the list's redrawing on again after rows changed without it, and
/// repaints the rows on view at once.
void sector_list_show_changes(HWND list);

/// Whether row `row` is checked (false for a row that does not exist).
bool sector_list_checked(HWND list, int row);
/// The sector number of row `row` (0 for a row that does not exist).
std::int64_t sector_list_number(HWND list, int row);
/// Gives row `row` the image and info text of its rebuild's result.
void sector_list_set_result(HWND list, int row, int image, const wchar_t* info);

/// Answers the list's notices (WM_NOTIFY from control 500 to the main window):
/// the texts, row images and check boxes it draws, the row typed keys look
/// for, and that emptying it needs no notice per row.
LRESULT sector_list_notify(const NMHDR* header);

/// Subclasses the list with sector_list_proc, which then owns `menu` for its
/// popup and uses `owner` (the main window) for its dialogs and questions.
void subclass_sector_list(HWND list, HMENU menu, HWND owner);

/// The list's window procedure: tool tip relay, the popup menu and its
/// commands, the check boxes (clicked, Space, LVM_SETITEMSTATE), and rows
/// deleted by LVM_DELETEITEM / LVM_DELETEALLITEMS leaving the store too.
LRESULT CALLBACK sector_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
/// The Add sector dialog's procedure; leaves the typed text in added_sector_text.
INT_PTR CALLBACK add_sector_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace recoda
