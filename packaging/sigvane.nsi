; Sigvane setup: a per-user installation, no administrator rights.
;
;   makensis -DTARGET=x86-unicode|amd64-unicode -DDIST=<delivery folder>
;            -DFILES=<include written by list-files.cmake> -DOUTFILE=<setup.exe> sigvane.nsi
;
; Installs the delivery folder into %LOCALAPPDATA%\Programs\Sigvane. The program keeps its
; settings in cfg\vq_sign.ini and writes pic\sign.png under its working directory, so the
; folder stays writable by the user, and every shortcut starts it there. A reinstall keeps
; an existing cfg\vq_sign.ini.
;
; Command line (also with /S for a silent installation):
;   /AUTOSTART=1 or /AUTOSTART=0   start Sigvane at logon, or not (default: yes)
;   /SDK=1 or /SDK=0               install the integrators' sdk folder, or not (default: yes)
;   /D=<folder>                    another installation folder (last on the command line)

!ifndef TARGET | DIST | FILES | OUTFILE
  !error "define TARGET, DIST, FILES and OUTFILE (see the head of this script)"
!endif

Unicode true
Target ${TARGET}
ManifestDPIAware true
SetCompressor /SOLID lzma

!getdllversion "${DIST}/Sigvane.exe" SIGVANE_V_
!define VERSION "${SIGVANE_V_1}.${SIGVANE_V_2}.${SIGVANE_V_3}.${SIGVANE_V_4}"
!define PRODUCT "Sigvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sigvane"
; The program's single-instance mutex: while it exists Sigvane runs and holds its files.
!define INSTANCE_MUTEX "Local\{Sigvane_By_Ko}"

!include "${FILES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Sigvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

!define MUI_ICON "${NSISDIR}/Contrib/Graphics/Icons/modern-install.ico"
!define MUI_UNICON "${NSISDIR}/Contrib/Graphics/Icons/modern-uninstall.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Sigvane now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartInstalledProgram

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks the user to end a running Sigvane (tray icon, Exit) before its files are replaced or
; removed. Silent runs cannot ask: they stop with exit code 2.
!macro REFUSE_WHILE_RUNNING
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Sigvane is running. Exit it from its notification-area icon, then choose Retry." /SD IDCANCEL IDRETRY`
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
!macroend

Function StartInstalledProgram
  ; The working directory is where the program finds cfg, pic and res.
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\Sigvane.exe"'
FunctionEnd

Section "Sigvane" SecProgram
  SectionIn RO
  SetShellVarContext current
  !insertmacro SIGVANE_INSTALL_PROGRAM
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Sigvane.lnk" "$INSTDIR\Sigvane.exe" "" "$INSTDIR\Sigvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Sigvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "SDK for integrators (headers, import libraries, samples)" SecSdk
  !insertmacro SIGVANE_INSTALL_SDK
SectionEnd

Section "Start Sigvane when I log on" SecAutostart
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMSTARTUP\Sigvane.lnk" "$INSTDIR\Sigvane.exe" "" "$INSTDIR\Sigvane.exe" 0
SectionEnd

Section "-finish"
  SetShellVarContext current
  ; A reinstall without the logon option takes back an earlier one.
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    Delete "$SMSTARTUP\Sigvane.lnk"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecSdk}
    !insertmacro SIGVANE_REMOVE_SDK
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; /NAME=1 selects a section, /NAME=0 leaves it out.
!macro SECTION_OPTION option section
  ClearErrors
  ${GetOptions} $R0 "/${option}=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "0"
      !insertmacro UnselectSection ${section}
    ${ElseIf} $R1 == "1"
      !insertmacro SelectSection ${section}
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  !insertmacro SECTION_OPTION "AUTOSTART" ${SecAutostart}
  !insertmacro SECTION_OPTION "SDK" ${SecSdk}
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Sigvane.lnk"
  Delete "$SMSTARTUP\Sigvane.lnk"
  ; The picture the program writes for each signature goes too. Files that the user put into
  ; the folder himself (the pad makers' libraries beside Sigvane.exe) stay, and so does the
  ; folder that holds them.
  Delete "$INSTDIR\pic\sign.png"
  !insertmacro SIGVANE_REMOVE_SDK
  !insertmacro SIGVANE_REMOVE_PROGRAM
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
