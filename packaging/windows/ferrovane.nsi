; The Windows installer: the three programs, the licence and the manual in one program folder,
; Start menu entries for the two windowed programs, an uninstaller registered in Add/Remove
; Programs. Silent with /S. Built by packaging/windows/CMakeLists.txt (target "setup"), which
; defines VERSION, STAGE (the folder with the files), OUTFILE, ICON and SIZE_KB, and
; WITH_FVNSCAN when the inspector is built.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Quillmore Ferrovane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ferrovane"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Ferrovane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Ferrovane developers, MIT License"

!include "MUI2.nsh"
!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\fvnwriter.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\license.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Ferrovane"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ; The programs look for their files next to themselves: everything in one folder.
  File "${STAGE}\fvn.exe"
  File "${STAGE}\fvnwriter.exe"
!ifdef WITH_FVNSCAN
  File "${STAGE}\fvnscan.exe"
!endif
  File "${STAGE}\license.txt"
  File "${STAGE}\fvnwriter.html"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Ferrovane"
  CreateShortcut "$SMPROGRAMS\Ferrovane\${PRODUCT}.lnk" "$INSTDIR\fvnwriter.exe"
!ifdef WITH_FVNSCAN
  CreateShortcut "$SMPROGRAMS\Ferrovane\Ferrovane Diskloupe.lnk" "$INSTDIR\fvnscan.exe"
!endif

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ferrovane developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\fvnwriter.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\fvn.exe"
  Delete "$INSTDIR\fvnwriter.exe"
  Delete "$INSTDIR\fvnscan.exe"
  Delete "$INSTDIR\license.txt"
  Delete "$INSTDIR\fvnwriter.html"
  ; Written by the wizard at every start.
  Delete "$INSTDIR\nextrun.dat"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a "default.fvn" the owner put there stays with its folder.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Ferrovane\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\Ferrovane\Ferrovane Diskloupe.lnk"
  RMDir "$SMPROGRAMS\Ferrovane"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
