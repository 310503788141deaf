/*
 * Builds and runs a modal About box in which a tab control switches between two groups of controls
 * laid over it: the labels of the first tab, and a read-only edit holding the licence text read
 * from the program folder. On each tab change the notify callback hides one group and shows the
 * other. The command callback opens the address label's target with the shell, and a tooltip on
 * that label describes it. The three fonts are made before the box and deleted only after
 * ShowModal returns, so they stay valid for as long as the box is shown.
 */
#include "writer/win32/FormAbout.h"

#include <commctrl.h>
#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/PathUtils.h"
#include "common/Version.h"
#include "common/win32/ModalWindow.h"
#include "common/win32/WideText.h"
#include "marking/WatermarkFile.h"
#include "writer/win32/SmallDialogs.h"
#include "writer/win32/WriterControls.h"

namespace writer::win32 {

namespace {
// One constant feeds both the label's text and the shell's open call, so the address shown is
// always the one that is opened.
constexpr const wchar_t* MakerAddress = L"https://ferrovane.example/";
}  // namespace

void ShowAboutBox(HINSTANCE Instance, HWND Owner, const std::string& ProgramFolder) {
    TSmallDialog box(Instance, FVN_ABOUT_CLASS, L"About Ferrovane", 347, 391);
    HFONT title = common::MakeFont(L"Arial", 21, true);
    HFONT link = common::MakeFont(L"Arial", 13, false, true);
    HFONT small = common::MakeFont(L"Arial", 11);

    box.LabelsOnWhite = true;
    // The notify handler below treats tab index 1 as the licence page, so the two inserts must
    // keep this order.
    HWND tabs = box.Add(WC_TABCONTROLW, L"", WS_CLIPSIBLINGS | WS_TABSTOP, 8, 8, 331, 338, IDC_PageControl1);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<wchar_t*>(L"About");
    TabCtrl_InsertItem(tabs, 0, &tab);
    tab.pszText = const_cast<wchar_t*>(L"License Agreement");
    TabCtrl_InsertItem(tabs, 1, &tab);

    // The tabs' content lies over the tab control, as its pages.
    std::vector<HWND> about;
    about.push_back(box.Add(L"STATIC", L"Quillmore Ferrovane", SS_LEFT | SS_NOPREFIX, 24, 48, 295, 30, 0, title));
    about.push_back(box.Add(L"STATIC", L"Version " + common::WideFromAnsi(common::ProgramVersion), SS_LEFT, 24, 86, 295, 18));
    about.push_back(box.Add(L"STATIC",
                            L"Copyright \u00A9 2024 Ferrovane developers. Quillmore Ferrovane is free software, "
                            L"released under the MIT License; the License Agreement tab holds its full text.",
                            SS_LEFT | SS_NOPREFIX, 24, 122, 295, 66));
    about.push_back(box.Add(L"STATIC",
                            L"Ferrovane writes only into the free space of your drives and never changes your files. "
                            L"It comes with no warranty of any kind.",
                            SS_LEFT | SS_NOPREFIX, 24, 198, 295, 66));
    // SS_NOTIFY makes clicks arrive as commands with IDC_txtURL. The label also joins the about
    // group, so it hides with that tab.
    HWND url = box.Add(L"STATIC", std::wstring(L"For more information please visit\r\n") + MakerAddress,
                       SS_LEFT | SS_NOTIFY | SS_NOPREFIX, 24, 280, 295, 36, IDC_txtURL, link);
    box.Links.push_back(url);
    about.push_back(url);

    // The licence, its line breaks as line breaks whatever they were in the file.
    std::string license;
    // Any exception while reading leaves the text empty, so a missing or unreadable file gives a
    // blank licence page rather than no About box.
    try {
        license = marking::LoadWatermarkFile(common::JoinPath(ProgramFolder, "license.txt"));
    } catch (...) {
    }
    HWND memLicense = box.Add(L"EDIT", common::WideFromUtf8(license),
                              ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL, 16, 40, 311, 290,
                              IDC_memLicense, small, WS_EX_CLIENTEDGE);
    ::ShowWindow(memLicense, SW_HIDE);

    HWND ok = box.Add(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 136, 356, 75, 25, IDOK);
    // The tooltip of the address.
    HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                 box.Handle(), nullptr, Instance, nullptr);
    // TTF_IDISHWND makes uId the label's handle rather than a rectangle id. TTF_SUBCLASS lets the
    // tooltip watch the label's mouse messages itself, so nothing has to relay them.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = box.Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(url);
    tool.lpszText = const_cast<wchar_t*>(L"Visit Ferrovane online");
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

    // Both callbacks capture locals by reference; every one of those locals lives until ShowModal
    // returns.
    box.OnNotify = [&](const NMHDR& header) {
        if (header.hwndFrom != tabs || header.code != TCN_SELCHANGE) return;
        const bool licensePage = TabCtrl_GetCurSel(tabs) == 1;
        for (HWND control : about) ::ShowWindow(control, licensePage ? SW_HIDE : SW_SHOW);
        ::ShowWindow(memLicense, licensePage ? SW_SHOW : SW_HIDE);
    };
    box.OnCommand = [&](int id, int) {
        if (id == IDC_txtURL) ::ShellExecuteW(box.Handle(), L"open", MakerAddress, nullptr, nullptr, SW_SHOWNORMAL);
    };
    ::SetFocus(ok);
    box.ShowModal(Owner);
    for (HFONT font : {title, link, small}) ::DeleteObject(font);
}

}  // namespace writer::win32
