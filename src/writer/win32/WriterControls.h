#pragma once
// fvnwriter.exe's window class and control identifiers: the window's own and the ones a test
// program drives it by.
#define FVN_WRITER_CLASS L"TfrmMain.Ferrovane"
#define FVN_ABOUT_CLASS L"TfrmAbout.Ferrovane"
#define FVN_CHECK_CLASS L"TfrmCheck.Ferrovane"

enum : int {
    IDC_cmdHelp = 1001,
    IDC_cmdAbout = 1002,
    IDC_cmdBack = 1003,
    IDC_cmdNext = 1004,
    IDC_cmdExit = 1005,
    IDC_page0 = 1100,  // page N is IDC_page0 + N
    IDC_memWatermark = 1201,
    IDC_txtButtonLoadWatermark = 1202,
    IDC_txtButtonSaveWatermark = 1203,
    IDC_lvDrives = 1301,
    IDC_txtRisks = 1401,
    IDC_chkKeepMark = 1402,
    IDC_ediKeepMark = 1403,
    IDC_udKeepMark = 1404,
    IDC_txtKeepMarkWhere = 1405,
    IDC_txtNowAplying = 1501,
    IDC_pbProgress = 1502,
    IDC_txtDone = 1601,
    IDC_txtHowToCheck = 1602,
    IDC_txtFailures = 1603,
    IDC_txtURL = 2001,
    IDC_memLicense = 2002,
    IDC_PageControl1 = 2003,
    IDC_cmdRunInspector = 2101,
};

// The gauge's class: a navy bar on white with the percentage in its middle. It answers
// PBM_SETPOS and PBM_GETPOS as the common progress bar does.
#define FVN_GAUGE_CLASS L"TGauge.Ferrovane"
