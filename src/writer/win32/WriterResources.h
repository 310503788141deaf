#pragma once
// Resource numbers of fvnwriter.exe, shared by its resource script and its code.
#define IDR_PANEL_PICTURE 101
#define IDI_PROGRAM 1
