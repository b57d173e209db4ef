/*
 * Holds the table that ties each skin picture's name to its size, state count, layout and painter,
 * and turns a row of it into an image. A caller walks Pictures() and hands each entry to
 * RenderPicture, which sizes one surface for the whole strip and runs the painter once per state.
 * CellOf decides where a state goes, both for sizing the surface and for placing the cells, so the
 * two cannot disagree. Painters know nothing of the layout; they draw at the origin within their
 * own cell.
 */
#include "PictureTable.h"

#include "Painters.h"

namespace skinpainter {
namespace {

// Short forms for the table rows below. Names in the table have to be unique, because the program
// names each PNG file after its picture and a repeated name would overwrite the earlier file.
constexpr Strip V = Strip::Vertical;
constexpr Strip H = Strip::SideBySide;

// name, width and height of one state, number of states, layout of the states, painter.
constexpr Picture kPictures[] = {
    {"ALL_BG", 40, 40, 1, V, PaintWindowShadow},
    {"SHADOW_BG_PNG", 24, 24, 1, V, PaintDialogShadow},
    {"TOP_PNG_BG", 20, 61, 1, V, PaintCaptionBand},
    {"BTN_PNG_BG", 20, 70, 1, V, PaintToolbarBand},
    {"BOTTOM_PNG_BG", 20, 40, 1, V, PaintBottomBand},
    {"LOGO_PNG", 32, 32, 1, V, PaintLogo},
    {"BTN_CLOSE", 40, 30, 4, V, PaintCaptionClose},
    {"BTN_MAXIMIZE", 40, 30, 4, V, PaintCaptionMaximize},
    {"BTN_RESTORE", 40, 30, 4, V, PaintCaptionRestore},
    {"BTN_MINIMIZE", 40, 30, 4, V, PaintCaptionMinimize},
    {"BTN_MENU", 40, 30, 4, V, PaintCaptionMenu},
    {"BTN_ADD_FILE", 110, 34, 4, V, PaintPlainButton},
    {"BTN_PATH_CHOICE", 27, 30, 4, V, PaintPathChoice},
    {"BTN_START_CONVERSION", 120, 30, 4, V, PaintAccentButton},
    {"NEW_PATH_FRAME", 160, 26, 1, V, PaintEditFrame},
    {"BIG_FRAME_BG", 480, 320, 1, V, PaintDropArea},
    {"FILE_ICON_BG", 90, 115, 1, V, PaintFileIcon},
    {"BTN_ADD_TO", 90, 115, 4, V, PaintAddTo},
    {"EMPTY_BACKGROUND_BG", 395, 302, 1, V, PaintEmptyPreview},
    {"BLACK_BACKGROUND_BG", 395, 302, 1, V, PaintBlack},
    {"SET-UP_TOP_BG", 395, 40, 1, V, PaintSettingsTitle},
    {"BG_SET_TO_UP", 395, 130, 1, V, PaintWhite},
    {"BTN_ICON1", 96, 24, 4, V, PaintLinkGlobe},
    {"BTN_QQ", 96, 24, 4, V, PaintLinkQq},
    {"BG_WEIXIN", 96, 24, 4, V, PaintLinkWeixin},
    {"IMG_VERSION1", 100, 24, 4, V, PaintVersionPill},
    {"LINE_VERTICAL", 1, 20, 1, V, PaintVerticalRule},
    {"HLINE_BG_PNG", 10, 1, 1, V, PaintHorizontalRule},
    {"BOX_CONVERSION", 90, 30, 1, V, PaintEditFrame},
    {"BTN_COMBOBOX_PNG", 24, 28, 4, V, PaintComboChevron},
    {"BTN_LIST_PNG", 20, 20, 4, V, PaintListToggle},
    {"BTN_THUMBNAIL_PNG", 20, 20, 4, V, PaintThumbnailToggle},
    {"BTN_DLGCLOSE_PNG", 40, 30, 4, V, PaintCaptionClose},
    {"STRONGBTN_SKIN_PNG", 100, 30, 4, H, PaintAccentButton},
    {"NORMALBTN_SKIN_PNG", 100, 30, 4, H, PaintPlainButton},
    {"BG_HM_PNG", 8, 8, 1, V, PaintMask},
    {"BG_THUMB_ITEM_PNG", 80, 80, 1, V, PaintThumbFrame},
    {"BTN_THUMB_CLOSE_PNG", 16, 16, 4, V, PaintThumbClose},
    {"ICON_RESOURCE_PNG", 20, 20, 1, V, PaintResourceIcon},
    {"SCROLL_BAR_PNG", 15, 15, 8, Strip::Grid4x2, PaintScrollBar},
    {"BTN_WECHATDLG_CLOSE_PNG", 24, 24, 4, V, PaintDarkBadgeClose},
    {"BG_CUSTOMER_SERVICE", 300, 418, 1, V, PaintCustomerService},
    {"TAB_LEFT", 30, 30, 3, H, PaintTabItem},
    {"BG_SLIDERBAR_PNG", 20, 6, 1, V, PaintSliderRail},
    {"BG_POS_SLIDERBAR_PNG", 20, 6, 1, V, PaintSliderFilledRail},
    {"BTN_SLIDERBAR", 16, 16, 5, V, PaintSliderThumb},
};

// Column and row of a state's cell in the strip.
void CellOf(const Picture& picture, int state, int* column, int* row) {
    // The painter's state number maps straight to a cell; in Grid4x2 state 5 lands in column 1 of
    // row 1.
    switch (picture.strip) {
        case Strip::Vertical:
            *column = 0, *row = state;
            break;
        case Strip::SideBySide:
            *column = state, *row = 0;
            break;
        case Strip::Grid4x2:
            *column = state % 4, *row = state / 4;
            break;
    }
}

}  // namespace

// The span refers to a constant array with static lifetime, so it stays valid for the whole run.
std::span<const Picture> Pictures() {
    return kPictures;
}

// The caller owns the returned surface and has to destroy it.
cairo_surface_t* RenderPicture(const Picture& picture) {
    int columns = 0, rows = 0;
    // The last state's cell gives the strip's extent: 8 states in the grid end at column 3, row 1,
    // so 15 px cells make 60 by 30. This needs at least one state, and a full grid for Grid4x2, as
    // a last row cut short would lose columns.
    CellOf(picture, picture.states - 1, &columns, &rows);
    columns += 1, rows += 1;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, picture.cellWidth * columns, picture.cellHeight * rows);
    for (int state = 0; state < picture.states; ++state) {
        int column = 0, row = 0;
        CellOf(picture, state, &column, &row);
        // A new context per state means that no colour, line width, path or clip carries over from
        // the state before.
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, column * picture.cellWidth, row * picture.cellHeight);
        // Set after the translation, so the rectangle is the state's own cell. Clipping keeps
        // strokes from running into a neighbouring state and also clears the path before the
        // painter starts.
        cairo_rectangle(cr, 0, 0, picture.cellWidth, picture.cellHeight);
        cairo_clip(cr);
        picture.paint(cr, picture.cellWidth, picture.cellHeight, state);
        cairo_destroy(cr);
    }
    return surface;
}

}  // namespace skinpainter
