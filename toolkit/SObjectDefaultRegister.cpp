// The toolkit's built-in window and skin classes, by XML element name.
#include "toolkit/SApplication.h"
#include "toolkit/SButton.h"
#include "toolkit/SCaption.h"
#include "toolkit/SCheckBox.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SEdit.h"
#include "toolkit/SGifPlayer.h"
#include "toolkit/SIconWnd.h"
#include "toolkit/SImageButton.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SImgCanvas.h"
#include "toolkit/SListView.h"
#include "toolkit/SRadioBox.h"
#include "toolkit/SSkinGif.h"
#include "toolkit/SSkinImgFrame.h"
#include "toolkit/SSkinImgList.h"
#include "toolkit/SSkinScrollbar.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STabPage.h"
#include "toolkit/STileView.h"
#include "toolkit/SWindow.h"

// The calls pass no name, so the class itself has to supply its element name; SRadioBox, for one,
// gives "radio" from GetClassNameStatic. A new built-in control needs its include above and a line
// here.
void SObjectDefaultRegister::RegisterWindows(SApplication& app) {
    app.RegisterWindowClass<SWindow>();
    app.RegisterWindowClass<SCaption>();
    app.RegisterWindowClass<SStatic>();
    app.RegisterWindowClass<SImageWnd>();
    app.RegisterWindowClass<SIconWnd>();
    // Element names ignore case, so this also serves "imgBtn".
    app.RegisterWindowClass<SImageButton>();
    app.RegisterWindowClass<SButton>();
    app.RegisterWindowClass<SCheckBox>();
    // SRadioBox derives from SCheckBox but has an element name of its own, so the entry above does
    // not cover it.
    app.RegisterWindowClass<SRadioBox>();
    app.RegisterWindowClass<SEdit>();
    app.RegisterWindowClass<SSliderBar>();
    app.RegisterWindowClass<STabCtrl>();
    app.RegisterWindowClass<STabPage>();
    app.RegisterWindowClass<SImgCanvas>();
    app.RegisterWindowClass<SGifPlayer>();
    app.RegisterWindowClass<SListView>();
    app.RegisterWindowClass<STileView>();
    app.RegisterWindowClass<SComboBox>();
}

void SObjectDefaultRegister::RegisterSkins(SApplication& app) {
    app.RegisterSkinClass<SSkinImgList>();
    app.RegisterSkinClass<SSkinImgFrame>();
    // SPanel draws its rail and thumb through this class; a panel whose sbSkin is not one of these
    // falls back to a plain thumb.
    app.RegisterSkinClass<SSkinScrollbar>();
    app.RegisterSkinClass<SSkinGif>();
}
