#pragma once
// fvnwriter.exe's main window on the Win32 API and the common controls: the six pages of the
// wizard as child windows shown one at a time, the button bar and the navy picture panel. It
// shows what the toolkit-free wizard (writer/logic/Wizard.h) says and passes on what the user did.
// The cores first: windows.h defines macros (GetFreeSpace, CreateFile) that their names clash with.
#include "engine/SpaceEraser.h"
#include "writer/logic/Wizard.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace writer::win32 {

class TfrmMain final : public IWizardView {
public:
    // ShownDrives: the letters the drive list may show; empty: every drive.
    TfrmMain(HINSTANCE Instance, std::string ShownDrives);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Creates and shows the window, then runs FormCreate (place, next-run date, leftovers).
    bool Create(int Show);
    [[nodiscard]] HWND Handle() const { return FWindow; }

    // IWizardView
    void ShowPage(int Page) override;
    void ShowButtons(const TNavigationButtons& Buttons) override;
    TBoxAnswer Ask(const TMessage& Message) override;
    [[nodiscard]] std::string BoxText() const override;
    void SetBoxText(const std::string& Text) override;
    void FocusBox() override;
    void ShowDriveRows(const std::vector<TDriveListRow>& Rows) override;
    void ShowTicks(const std::vector<TDriveListRow>& Rows) override;
    void ShowReady(const TReadyPage& Ready) override;
    void ShowStatus(const std::string& Text) override;
    void ShowProgress(int Percent) override;
    void ProcessMessages() override;
    void ShowResult(const TRunReport& Report) override;
    void ShowError(const std::string& Text) override;
    void CloseWindow() override;

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
    static LRESULT CALLBACK PageProc(HWND Window, UINT Message, WPARAM W, LPARAM L);
    LRESULT HandleMessage(HWND Window, UINT Message, WPARAM W, LPARAM L);
    LRESULT HandlePageMessage(HWND Window, UINT Message, WPARAM W, LPARAM L);
    bool Command(int Id, int Code);
    void Notify(const NMHDR& Header);

    void BuildWindow();
    void BuildPages();
    HWND Control(HWND Parent, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y, int Width,
                 int Height, int Id = 0, HFONT Font = nullptr, DWORD ExStyle = 0);
    HWND Paragraph(HWND Page, const std::wstring& Text, int X, int Y, int Width, int Height, int Id = 0);
    HWND Headline(HWND Page, const std::wstring& Text, int Id = 0);
    HWND Link(HWND Page, const std::wstring& Text, int X, int Y, int Id);
    [[nodiscard]] bool IsLink(HWND Control) const;

    void RestoreFormPlacement();
    void SaveFormPlacement();
    void FormClose();
    void cmdHelpClick();
    void cmdAboutClick();
    void txtHowToCheckClick();
    void txtButtonLoadWatermarkClick();
    void txtButtonSaveWatermarkClick();
    void KeptMarkChanged();

    HINSTANCE FInstance;
    HWND FWindow = nullptr;
    HWND FPages[PageCount] = {};
    HWND cmdHelp = nullptr, cmdAbout = nullptr, cmdBack = nullptr, cmdNext = nullptr, cmdExit = nullptr;
    HWND memWatermark = nullptr, lvDrives = nullptr, txtRisks = nullptr, chkKeepMark = nullptr;
    HWND ediKeepMark = nullptr, udKeepMark = nullptr, txtKeepMarkWhere = nullptr;
    HWND txtNowAplying = nullptr, pbProgress = nullptr, txtDone = nullptr, txtHowToCheck = nullptr;
    HWND txtFailures = nullptr;
    std::vector<HWND> FLinks;
    HFONT FWindowFont = nullptr, FPageFont = nullptr, FHeadlineFont = nullptr, FLinkFont = nullptr;
    HFONT FListFont = nullptr, FSmallFont = nullptr;
    HBRUSH FWhite = nullptr, FNavy = nullptr;
    HBITMAP FPicture = nullptr;
    bool FFailuresShown = false;  // the result page's details are failures (drawn red)
    bool FFillingList = false;    // the list is being filled: its notifications are ours
    bool FDestroyed = false;
    std::wstring FLastOpenFile, FLastSaveFile;
    std::string FProgramFolder;
    std::string FShownDrives;
    std::unique_ptr<TSpaceEraser> TheSpaceEraser;
    std::unique_ptr<TWizard> FWizard;
};

}  // namespace writer::win32
