; The Windows installer: makensis -INPUTCHARSET UTF8 -DVERSION=V2.0
;   -DVERSION4=2.0.0.0 -DPROGRAM_DIR=<folder of the three files>
;   -DICON=<program.ico> -DOUTFILE=<setup.exe> resourcebox.nsi
; (the MinGW build's windows_setup target passes these).
;
; Installs for the current user by default, into
; %LOCALAPPDATA%\Programs\resourcebox without elevation: that folder stays
; writable, so the program keeps its resources and update packages beside
; itself as the portable copy does. An administrator may choose all users
; (Program Files); there the program cannot write its folder and keeps them
; in the user's Downloads folder instead. Silent installs choose with
; /CurrentUser or /AllUsers.
;
; The uninstaller removes what was installed and the updater's lock file,
; nothing else: never the download list (%APPDATA%\resourcebox), downloaded
; resources, update packages or anything else found in the program folder,
; which then stays.

!ifdef VERSION & VERSION4 & PROGRAM_DIR & ICON & OUTFILE
!else
  !error "VERSION, VERSION4, PROGRAM_DIR, ICON and OUTFILE must be defined"
!endif

Unicode true
; The programs are 64-bit only, and so is the installer.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Kovrin宝盒"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\resourcebox"
!define RESOURCE_FOLDER "Kovrin宝盒资源"
!define UPDATE_LOCK ".resourcebox-update.lock"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

; Per user unless asked otherwise; an earlier install's mode and folder are
; kept (the uninstall entry records both).
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR resourcebox
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME InstallLocation
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME InstallLocation
; The window keeps its title on the page that asks for whom.
!define MULTIUSER_INSTALLMODEPAGE_CAPTION ""
; Said by the installer and the uninstaller alike.
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
  "当前账户没有为本机所有用户安装或卸载 $(^Name) 的权限，请以管理员身份运行。"
!include MultiUser.nsh
!include MUI2.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion ${VERSION4}
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} ProductName "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} FileDescription "${PRODUCT}安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} LegalCopyright "resourcebox developers"

; Windows keeps a running program's files from being written: while any of
; the three is in use (the program, its updater, a host of the update
; module), neither the installer nor the uninstaller touches a file. Silent
; runs give up with exit code 2.
!macro NOTE_IF_IN_USE FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $0 "${FILE}" a
    ${If} ${Errors}
      StrCpy $1 "${FILE}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend
!macro WAIT_UNTIL_CLOSED
  ${Do}
    StrCpy $1 ""
    !insertmacro NOTE_IF_IN_USE "$INSTDIR\resourcebox.exe"
    !insertmacro NOTE_IF_IN_USE "$INSTDIR\update.exe"
    !insertmacro NOTE_IF_IN_USE "$INSTDIR\up.dll"
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT}正在运行，请先关闭它，然后点击“重试”。" /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

Function .onInit
  ; A folder given with /D wins over the mode's default.
  StrCpy $R9 $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $R9 != ""
    StrCpy $INSTDIR $R9
  ${EndIf}
FunctionEnd

Function un.onInit
  ; The uninstaller's own folder says which install goes: with one for the
  ; user and one for all users, the registry alone would pick the user's.
  StrCpy $R9 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" InstallLocation
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" InstallLocation
  ${If} $MultiUser.InstallMode == CurrentUser
  ${AndIf} $R1 != $R9
  ${AndIf} $R2 == $R9
    ${If} $MultiUser.Privileges == Admin
    ${OrIf} $MultiUser.Privileges == Power
      Call un.MultiUser.InstallMode.AllUsers
    ${Else}
      MessageBox MB_OK|MB_ICONSTOP "${MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE}" /SD IDOK
      Quit
    ${EndIf}
  ${ElseIf} $MultiUser.InstallMode == AllUsers
  ${AndIf} $R2 != $R9
  ${AndIf} $R1 == $R9
    Call un.MultiUser.InstallMode.CurrentUser
  ${EndIf}
  StrCpy $INSTDIR $R9
FunctionEnd

Section
  !insertmacro WAIT_UNTIL_CLOSED
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\resourcebox.exe"
  File "${PROGRAM_DIR}\update.exe"
  File "${PROGRAM_DIR}\up.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\resourcebox.exe"

  ; SHCTX: HKCU for the current user, HKLM for all users.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\resourcebox.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  ; The mode goes along, so the uninstaller works where the install did.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" UninstallString \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" QuietUninstallString \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" NoRepair 1
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" EstimatedSize $0
SectionEnd

Section Uninstall
  !insertmacro WAIT_UNTIL_CLOSED
  Delete "$INSTDIR\resourcebox.exe"
  Delete "$INSTDIR\update.exe"
  Delete "$INSTDIR\up.dll"
  ; The updater leaves its lock file in place on purpose; it is the
  ; program's, not the user's.
  Delete "$INSTDIR\${UPDATE_LOCK}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: downloaded resources and update packages stay.
  RMDir "$INSTDIR\${RESOURCE_FOLDER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Last, so that the entry stays while anything else is left to do.
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
