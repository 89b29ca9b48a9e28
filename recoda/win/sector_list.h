// The sector list (list view 500): the only store of the sectors to rebuild.
// Rows hold the sector number as decimal text, an info text, a check box and a
// row image; this module sets the list up, adds rows, and runs its popup menu
// and the Add sector dialog.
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

/// Row helpers used by the rebuild.
bool sector_list_checked(HWND list, int row);
std::int64_t sector_list_number(HWND list, int row);
void sector_list_set_result(HWND list, int row, int image, const wchar_t* info);

/// Subclasses the list with sector_list_proc, which then owns `menu` for its
/// popup and uses `owner` (the main window) for its dialogs and questions.
void subclass_sector_list(HWND list, HMENU menu, HWND owner);

LRESULT CALLBACK sector_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK add_sector_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace recoda
