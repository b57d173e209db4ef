// One painter per skin picture; see PictureTable.cpp for sizes and state counts.
#pragma once

#include <cairo.h>

namespace skinpainter {

// Buttons and other pictures with states (ButtonPainters.cpp).
void PaintCaptionClose(cairo_t* cr, int w, int h, int state);
// The table draws two pictures with this painter, the main window's and a dialog's, both 40 by 30
// with 4 states, so a change here shows in both.
void PaintCaptionMaximize(cairo_t* cr, int w, int h, int state);
void PaintCaptionRestore(cairo_t* cr, int w, int h, int state);
void PaintCaptionMinimize(cairo_t* cr, int w, int h, int state);
void PaintCaptionMenu(cairo_t* cr, int w, int h, int state);
// Serves two pictures of different size: 110 by 34 with the states stacked, and 100 by 30 with the
// states side by side. The painter needs no knowledge of the layout, since RenderPicture has
// already moved the origin to the state's cell.
void PaintPlainButton(cairo_t* cr, int w, int h, int state);
void PaintAccentButton(cairo_t* cr, int w, int h, int state);
void PaintPathChoice(cairo_t* cr, int w, int h, int state);
void PaintAddTo(cairo_t* cr, int w, int h, int state);
void PaintLinkGlobe(cairo_t* cr, int w, int h, int state);
void PaintLinkQq(cairo_t* cr, int w, int h, int state);
void PaintLinkWeixin(cairo_t* cr, int w, int h, int state);
void PaintVersionPill(cairo_t* cr, int w, int h, int state);
void PaintComboChevron(cairo_t* cr, int w, int h, int state);
void PaintListToggle(cairo_t* cr, int w, int h, int state);
void PaintThumbnailToggle(cairo_t* cr, int w, int h, int state);
void PaintThumbClose(cairo_t* cr, int w, int h, int state);
void PaintDarkBadgeClose(cairo_t* cr, int w, int h, int state);
// Gets states 0 to 7 from a grid 4 wide, so state / 4 is the row and state % 4 the column; state
// 6, for example, is row 1, column 2.
void PaintScrollBar(cairo_t* cr, int w, int h, int state);
// Called with states 0 to 2, one fewer than the four-state buttons.
void PaintTabItem(cairo_t* cr, int w, int h, int state);
// Called with states 0 to 4, one more than the four-state buttons.
void PaintSliderThumb(cairo_t* cr, int w, int h, int state);

// Backgrounds, frames and one-state pictures (PanelPainters.cpp).
void PaintWindowShadow(cairo_t* cr, int w, int h, int state);
// Draws on the surface behind cr, so the origin and clip set on cr have no effect; the picture has
// to keep a single state.
void PaintDialogShadow(cairo_t* cr, int w, int h, int state);
void PaintCaptionBand(cairo_t* cr, int w, int h, int state);
void PaintToolbarBand(cairo_t* cr, int w, int h, int state);
void PaintBottomBand(cairo_t* cr, int w, int h, int state);
void PaintLogo(cairo_t* cr, int w, int h, int state);
// Used at 160 by 26 and at 90 by 30, so the frame has to follow w and h.
void PaintEditFrame(cairo_t* cr, int w, int h, int state);
void PaintDropArea(cairo_t* cr, int w, int h, int state);
void PaintFileIcon(cairo_t* cr, int w, int h, int state);
void PaintEmptyPreview(cairo_t* cr, int w, int h, int state);
void PaintBlack(cairo_t* cr, int w, int h, int state);
void PaintSettingsTitle(cairo_t* cr, int w, int h, int state);
void PaintWhite(cairo_t* cr, int w, int h, int state);
void PaintVerticalRule(cairo_t* cr, int w, int h, int state);
void PaintHorizontalRule(cairo_t* cr, int w, int h, int state);
void PaintMask(cairo_t* cr, int w, int h, int state);
void PaintThumbFrame(cairo_t* cr, int w, int h, int state);
void PaintResourceIcon(cairo_t* cr, int w, int h, int state);
void PaintCustomerService(cairo_t* cr, int w, int h, int state);
void PaintSliderRail(cairo_t* cr, int w, int h, int state);
void PaintSliderFilledRail(cairo_t* cr, int w, int h, int state);

}  // namespace skinpainter

namespace skinpainter {

// The application mark at any size: the 32 px logo and the 256 px icon share it.
void PaintAppIcon(cairo_t* cr, int size);

}  // namespace skinpainter
