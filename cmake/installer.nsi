; Windows installer of the mirtal tools (NSIS 3, built by cmake/make_installer.cmake with
; makensis). It installs the programs, plug-ins, manuals and examples of the Win32 package
; under Program Files, offers to add that folder to the user's PATH, links the manuals in the
; Start menu and registers itself in Add/Remove Programs. The uninstaller removes exactly what
; the installer put there: the files it lists, the folders once empty, the Start-menu folder,
; its registry key and the PATH entry it added.
;
; Defines given by the build: VERSION (1.2.3), STAGE (the staged package folder), FILES and
; UNFILES (the generated lists of File and Delete/RMDir lines), OUTFILE.

Unicode true
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define PRODUCT "mirtal tools"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\mirtal-tools"
!define MENU_DIR "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "the mirtal tools developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2024-2026 the mirtal tools developers"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\copyright.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var path_value
Var path_length

; The user's own PATH (HKCU\Environment, value Path) into $path_value. Sets the error flag when
; the value exists but cannot be used as it is: longer than an NSIS string holds (reading it
; would cut it short, and writing that back would lose the rest) or not a string.
!macro READ_USER_PATH un
Function ${un}read_user_path
  ClearErrors
  ReadRegStr $path_value HKCU "Environment" "Path"
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ; An error also comes from a missing value, which is fine: look whether it is there.
  StrCpy $path_value ""
  StrCpy $0 0
  ${Do}
    ClearErrors
    EnumRegValue $1 HKCU "Environment" $0
    ${If} ${Errors}
    ${OrIf} $1 == ""
      ClearErrors
      Return
    ${EndIf}
    ${If} $1 == "Path"
      SetErrors
      Return
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro READ_USER_PATH ""
!insertmacro READ_USER_PATH "un."

; Tells running programs (Explorer) that the environment changed.
!macro ANNOUNCE_ENVIRONMENT
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
!macroend

Section "Programs, plug-ins and manuals" sec_main
  SectionIn RO
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the mirtal tools developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qzt.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Start menu entries for the manuals" sec_menu
  SetShellVarContext all
  CreateDirectory "${MENU_DIR}"
  CreateShortCut "${MENU_DIR}\qzt manual.lnk" "$INSTDIR\doc\qzt.1.html"
  CreateShortCut "${MENU_DIR}\vandro manual.lnk" "$INSTDIR\doc\vandro.1.html"
  CreateShortCut "${MENU_DIR}\vandro source files manual.lnk" "$INSTDIR\doc\vandro-src.5.html"
  CreateShortCut "${MENU_DIR}\lumsen manual.lnk" "$INSTDIR\doc\lumsen.1.html"
  CreateShortCut "${MENU_DIR}\Read me.lnk" "$INSTDIR\README.txt"
  CreateShortCut "${MENU_DIR}\Uninstall mirtal tools.lnk" "$INSTDIR\uninstall.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "StartMenuEntries" 1
SectionEnd

Section "Add the folder to my PATH" sec_path
  Call read_user_path
  ${If} ${Errors}
    DetailPrint "Your PATH is too long to be changed safely here; add $INSTDIR to it yourself."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long to be changed safely by this installer.$\r$\nAdd $INSTDIR to it yourself." /SD IDOK
    Return
  ${EndIf}
  ; Already there (with or without a final backslash): nothing to add, nothing to remove later.
  StrCpy $0 ";$path_value;"
  ${If} $path_value != ""
    Push $0
    Push ";$INSTDIR;"
    Call contains
    Pop $1
    Push $0
    Push ";$INSTDIR\;"
    Call contains
    Pop $2
    ${If} $1 == 1
    ${OrIf} $2 == 1
      DetailPrint "$INSTDIR is on your PATH already."
      Return
    ${EndIf}
  ${EndIf}
  ; An NSIS string holds NSIS_MAX_STRLEN - 1 characters: a longer PATH could not be written whole.
  StrLen $path_length $path_value
  StrLen $0 ";$INSTDIR"
  IntOp $path_length $path_length + $0
  ${If} $path_length >= ${NSIS_MAX_STRLEN}
    DetailPrint "Your PATH would become too long to be written safely; add $INSTDIR to it yourself."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH would become too long to be written safely by this installer.$\r$\nAdd $INSTDIR to it yourself." /SD IDOK
    Return
  ${EndIf}
  ${If} $path_value == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$path_value;$INSTDIR"
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathEntryAdded" 1
  DetailPrint "Added $INSTDIR to your PATH (new Command Prompt windows see it)."
  !insertmacro ANNOUNCE_ENVIRONMENT
SectionEnd

LangString DESC_main ${LANG_ENGLISH} "vandro.exe, qzt.exe, lumsen.exe, qzt's plug-ins, the manuals (HTML) and the examples."
LangString DESC_menu ${LANG_ENGLISH} "Links to the manuals and the README in the Start menu."
LangString DESC_path ${LANG_ENGLISH} "Adds the program folder to your PATH, so that the programs run from any Command Prompt folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${sec_main} $(DESC_main)
  !insertmacro MUI_DESCRIPTION_TEXT ${sec_menu} $(DESC_menu)
  !insertmacro MUI_DESCRIPTION_TEXT ${sec_path} $(DESC_path)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Stack: text, part. Leaves 1 when part occurs in text (ignoring case), else 0.
Function contains
  Exch $R1 ; part
  Exch
  Exch $R0 ; text
  Push $R2
  Push $R3
  Push $R4
  StrLen $R2 $R1
  StrCpy $R3 0
  ${Do}
    StrCpy $R4 $R0 $R2 $R3
    ${If} $R4 == ""
      StrCpy $R0 0
      ${Break}
    ${EndIf}
    ${If} $R4 == $R1
      StrCpy $R0 1
      ${Break}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; The user's PATH without the entries that name $INSTDIR (with or without a final backslash,
; ignoring case); the other entries stay as they were, in their order. An empty result removes
; the value, as it was before the installation when there was none.
Function un.remove_from_user_path
  Call un.read_user_path
  ${If} ${Errors}
    DetailPrint "Your PATH is too long to be changed safely here; take $INSTDIR off it yourself."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long to be changed safely by this uninstaller.$\r$\nTake $INSTDIR off it yourself." /SD IDOK
    Return
  ${EndIf}
  StrCpy $0 $path_value ; what is left to look at
  StrCpy $1 ""          ; the entries kept, joined with ";"
  StrCpy $4 0           ; the number of entries dropped
  StrCpy $6 0           ; the number of entries kept
  ${Do}
    ; $2: the next entry, up to the next ";" ($5) or the end ($5 empty).
    StrCpy $3 0
    ${Do}
      StrCpy $5 $0 1 $3
      ${If} $5 == ""
      ${OrIf} $5 == ";"
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    StrCpy $2 $0 $3
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3
    ${If} $2 == "$INSTDIR"
    ${OrIf} $2 == "$INSTDIR\"
      IntOp $4 $4 + 1
    ${ElseIf} $6 == 0
      StrCpy $1 $2
      IntOp $6 $6 + 1
    ${Else}
      StrCpy $1 "$1;$2"
      IntOp $6 $6 + 1
    ${EndIf}
  ${LoopUntil} $5 == ""
  ${If} $4 == 0
    Return
  ${EndIf}
  ${If} $6 == 0
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $1
  ${EndIf}
  DetailPrint "Removed $INSTDIR from your PATH."
  !insertmacro ANNOUNCE_ENVIRONMENT
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $R0 HKLM "${UNINSTALL_KEY}" "PathEntryAdded"
  ${If} $R0 == 1
    Call un.remove_from_user_path
  ${EndIf}
  ReadRegDWORD $R0 HKLM "${UNINSTALL_KEY}" "StartMenuEntries"
  ${If} $R0 == 1
    SetShellVarContext all
    Delete "${MENU_DIR}\qzt manual.lnk"
    Delete "${MENU_DIR}\vandro manual.lnk"
    Delete "${MENU_DIR}\vandro source files manual.lnk"
    Delete "${MENU_DIR}\lumsen manual.lnk"
    Delete "${MENU_DIR}\Read me.lnk"
    Delete "${MENU_DIR}\Uninstall mirtal tools.lnk"
    RMDir "${MENU_DIR}"
  ${EndIf}
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files of the user's own in the folder stay, and so does the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
