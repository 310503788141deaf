#pragma once
// A small modal box that asks for one line of text: a label, an edit, OK and Cancel, centred
// over its owner. Nothing when cancelled.
#include <windows.h>

#include <optional>
#include <string>

namespace inspector::win32 {

// The prompt's window class and its edit's id, for the tests that answer it by messages.
inline constexpr wchar_t TextPromptClass[] = L"FerrovaneTextPrompt";
inline constexpr int idPromptText = 100;

[[nodiscard]] std::optional<std::wstring> AskText(HWND owner, const std::wstring& caption, const std::wstring& label,
                                                  const std::wstring& initial);

}  // namespace inspector::win32
