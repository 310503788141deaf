#pragma once
// What the writer's two small dialogs share: a fixed-size dialog window of our own class, its
// controls in pixels at 96 DPI, white label backgrounds and links.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace writer::win32 {

class TSmallDialog {
public:
    TSmallDialog(HINSTANCE Instance, const wchar_t* ClassName, const std::wstring& Caption, int ClientWidth,
                 int ClientHeight);
    virtual ~TSmallDialog();
    TSmallDialog(const TSmallDialog&) = delete;
    TSmallDialog& operator=(const TSmallDialog&) = delete;

    HWND Add(const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y, int Width, int Height, int Id = 0,
             HFONT Font = nullptr, DWORD ExStyle = 0);
    // Centred over Owner, shown modally until closed.
    void ShowModal(HWND Owner);
    void Close();

    [[nodiscard]] HWND Handle() const { return FWindow; }
    HFONT Font = nullptr;      // Arial 13 px
    std::vector<HWND> Links;   // blue, hand cursor
    bool LabelsOnWhite = false;  // the labels lie on a tab's white page
    // A button, a link or a notification of a control.
    std::function<void(int Id, int Code)> OnCommand;
    std::function<void(const NMHDR& Header)> OnNotify;

private:
    static LRESULT CALLBACK Proc(HWND Window, UINT Message, WPARAM W, LPARAM L);
    HINSTANCE FInstance;
    HWND FWindow = nullptr;
};

}  // namespace writer::win32
