; Sigvane setup: a per-user installation without administrator rights, or with /ALLUSERS a
; per-machine one for administrators.
;
;   makensis -DTARGET=x86-unicode|amd64-unicode -DDIST=<delivery folder> -DVERSION=a.b.c.d
;            -DFILES=<include written by list-files.cmake> -DOUTFILE=<setup.exe> sigvane.nsi
;
; The program keeps its settings in cfg\vq_sign.ini and writes pic\sign.png under its working
; directory, which must be writable by the user; every shortcut starts it there.
;
; Per user: the delivery folder goes to %LOCALAPPDATA%\Programs\Sigvane, which is also the
; working folder. A reinstall keeps an existing cfg\vq_sign.ini.
;
; Per machine (/ALLUSERS, administrators, also the SYSTEM account): the delivery folder goes to
; Program Files\Sigvane; each user's working folder %LOCALAPPDATA%\Sigvane (cfg, pic, res) is
; made by Windows' Active Setup at the user's first logon after the installation, which runs
; SigvaneUserSetup.exe for that user; the installing user (unless SYSTEM) gets it at once.
;
; Settings: the delivery folder's cfg\vq_sign.ini, or the file given with /CFG, is copied to a
; user who has none and merged into an existing one (the user's settings stay, the interface
; texts are renewed) by SigvaneUserSetup.exe.
; The shortcuts start Sigvane in %LOCALAPPDATA%\Sigvane.
;
; Command line (also with /S for a silent installation):
;   /ALLUSERS                      install per machine
;   /AUTOSTART=1 or /AUTOSTART=0   start Sigvane at logon, or not (default: yes)
;   /SDK=1 or /SDK=0               install the integrators' sdk folder, or not (default: yes)
;   /CFG=<settings file>           deploy this settings file instead of the delivered one
;   /D=<folder>                    another installation folder (last on the command line)
;
; Over a running Sigvane, the installation ends it (asking first, unless silent) and starts it
; again when done. The uninstaller asks the user to end it instead.
;
; Silent removal: "Uninstall.exe /S _?=<installation folder>" (the uninstall entry's quiet
; command) returns when the removal has finished, with its exit code; plain "Uninstall.exe /S"
; hands over to a copy of itself in the temporary folder and returns at once.
;
; Exit codes: 0 done; 1 cancelled; 2 Sigvane is running and was not ended;
; 3 a per-user installation was started as the SYSTEM account (use /ALLUSERS);
; 4 a per-machine installation or removal without administrator rights;
; 5 the settings file (/CFG) cannot be read, or a user's settings cannot be written.

!ifndef TARGET | DIST | FILES | OUTFILE | VERSION
  !error "define TARGET, DIST, FILES, OUTFILE and VERSION (see the head of this script)"
!endif

Unicode true
Target ${TARGET}
ManifestDPIAware true
SetCompressor /SOLID lzma

!searchreplace VERSION_COMMAS "${VERSION}" "." ","
!define PRODUCT "Sigvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sigvane"
; Active Setup: Windows runs StubPath once for each user whose own copy of the key (under HKCU)
; is missing or older than Version.
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\{8A17D52F-5357-41DE-B02D-4F8139612C30}"
; Each user's working folder in a per-machine installation; the shortcuts name it unexpanded.
!define USER_FOLDER "$LOCALAPPDATA\Sigvane"
!define USER_FOLDER_UNEXPANDED "%LOCALAPPDATA%\Sigvane"
!define EXIT_RUNNING 2
!define EXIT_SYSTEM_PER_USER 3
!define EXIT_NOT_ADMIN 4
!define EXIT_SETTINGS 5
; The program's single-instance mutex: while it exists Sigvane runs and holds its files.
!define INSTANCE_MUTEX "Local\{Sigvane_By_Ko}"

!include "${FILES}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

; With SIGN (a command that signs the file named after it in place), the installer and the
; uninstaller it writes are signed.
!ifdef SIGN
  !finalize '"${SIGN}" "%1"'
  !uninstfinalize '"${SIGN}" "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Sigvane"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Velqorn"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Velqorn"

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
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; An installation over a running Sigvane ends it (after asking, when not silent) and starts it
; again afterwards; one that does not end stops the installation with exit code 2.
Var Restart
!macro CLOSE_FOR_UPGRADE
  StrCpy $Restart 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION "Sigvane is running. Close it now and start it again after the installation?" /SD IDYES IDYES`
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    InitPluginsDir
    File "/oname=$PLUGINSDIR\SigvaneUserSetup.exe" "${DIST}/SigvaneUserSetup.exe"
    ExecWait '"$PLUGINSDIR\SigvaneUserSetup.exe" /CLOSE "$INSTDIR\Sigvane.exe"' $1
    ${If} $1 = 10
      StrCpy $Restart 1
    ${EndIf}
  ${EndIf}
  ; One that was not ended (another folder's, or one that did not answer).
  !insertmacro REFUSE_WHILE_RUNNING
!macroend

Var PerMachine  ; 1 for a per-machine installation
Var IsSystem    ; 1 when running as the SYSTEM account
Var CfgFile     ; the settings file given with /CFG, or empty

; $0 = 1 when the process runs as the SYSTEM account (LocalSystem's well-known SID), else 0.
!macro IS_SYSTEM_ACCOUNT
  StrCpy $0 0
  System::Call 'kernel32::GetCurrentProcess() p .r9'
  System::Call 'advapi32::OpenProcessToken(p r9, i 8, *p .r1) i .r2'  ; TOKEN_QUERY
  ${If} $2 <> 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r3)'  ; TokenUser
    ${If} $3 > 0
      System::Alloc $3
      Pop $4
      System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r4, i r3, *i .r3) i .r2'
      ${If} $2 <> 0
        System::Call '*$4(p .r5)'  ; TOKEN_USER.User.Sid
        System::Call 'advapi32::IsWellKnownSid(p r5, i 22) i .r0'  ; WinLocalSystemSid
        ${If} $0 <> 0
          StrCpy $0 1
        ${EndIf}
      ${EndIf}
      System::Free $4
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
!macroend

; Stops with exit code 4 unless the process has administrator rights.
!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "Installing Sigvane for all users needs administrator rights." /SD IDOK
    SetErrorLevel ${EXIT_NOT_ADMIN}
    Quit
  ${EndIf}
!macroend

Function StartInstalledProgram
  ; The working directory is where the program finds cfg, pic and res.
  ${If} $PerMachine = 1
    SetShellVarContext current
    SetOutPath "${USER_FOLDER}"
    SetShellVarContext all
  ${Else}
    SetOutPath "$INSTDIR"
  ${EndIf}
  Exec '"$INSTDIR\Sigvane.exe"'
FunctionEnd

; Sets the working directory of the shortcuts made after it: the installation folder per user,
; each user's own folder per machine (left unexpanded; Windows expands it when starting).
!macro SHORTCUT_FOLDER
  ${If} $PerMachine = 1
    StrCpy $OUTDIR "${USER_FOLDER_UNEXPANDED}"
  ${Else}
    SetOutPath "$INSTDIR"
  ${EndIf}
!macroend

Section "Sigvane" SecProgram
  SectionIn RO
  ; SHCTX and the shell folders: HKLM and all users' folders per machine, else the user's.
  !insertmacro SIGVANE_INSTALL_PROGRAM
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The settings file to deploy: the delivered one or the administrator's.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\vq_sign.ini" "${DIST}/cfg/vq_sign.ini"
  ${If} $CfgFile != ""
    System::Call 'kernel32::CopyFileW(w "$CfgFile", w "$PLUGINSDIR\vq_sign.ini", i 0) i .r0'
    ${If} $0 = 0
      MessageBox MB_OK|MB_ICONSTOP "The settings file $CfgFile cannot be read." /SD IDOK
      SetErrorLevel ${EXIT_SETTINGS}
      Quit
    ${EndIf}
  ${EndIf}
  ${If} $PerMachine = 1
    ; The installation's copy is where each user's folder starts from.
    CreateDirectory "$INSTDIR\cfg"
    System::Call 'kernel32::CopyFileW(w "$PLUGINSDIR\vq_sign.ini", w "$INSTDIR\cfg\vq_sign.ini", i 0) i .r0'
  ${Else}
    ExecWait '"$INSTDIR\SigvaneUserSetup.exe" /MERGE "$PLUGINSDIR\vq_sign.ini" "$INSTDIR\cfg\vq_sign.ini"' $0
    ${If} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "Your settings file $INSTDIR\cfg\vq_sign.ini cannot be updated." /SD IDOK
      SetErrorLevel ${EXIT_SETTINGS}
      Quit
    ${EndIf}
  ${EndIf}

  !insertmacro SHORTCUT_FOLDER
  CreateShortCut "$SMPROGRAMS\Sigvane.lnk" "$INSTDIR\Sigvane.exe" "" "$INSTDIR\Sigvane.exe" 0
!if /FileExists "${DIST}/doc/guide-zh.html"
  CreateShortCut "$SMPROGRAMS\Sigvane 使用指南.lnk" "$INSTDIR\doc\guide-zh.html"
!endif
!if /FileExists "${DIST}/doc/guide-en.html"
  CreateShortCut "$SMPROGRAMS\Sigvane Guide (English).lnk" "$INSTDIR\doc\guide-en.html"
!endif

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Velqorn"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Sigvane.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  ; Run in place (_?=), the uninstaller's exit code comes when it has finished; a helper
  ; removes Uninstall.exe and the folder once it has ended.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $PerMachine = 1
    ; Each user's working folder, made at the user's next logon; the version makes a newer
    ; installation run the step again (it keeps the user's settings).
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${PRODUCT}"
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"$INSTDIR\SigvaneUserSetup.exe"'
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${VERSION_COMMAS}"
    WriteRegDWORD HKLM "${ACTIVE_SETUP_KEY}" "IsInstalled" 1
    ${If} $IsSystem = 0
      ; The installing user need not log on again.
      ExecWait '"$INSTDIR\SigvaneUserSetup.exe"'
      WriteRegStr HKCU "${ACTIVE_SETUP_KEY}" "" "${PRODUCT}"
      WriteRegStr HKCU "${ACTIVE_SETUP_KEY}" "Version" "${VERSION_COMMAS}"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "SDK for integrators (headers, import libraries, samples)" SecSdk
  !insertmacro SIGVANE_INSTALL_SDK
SectionEnd

Section "Start Sigvane at logon" SecAutostart
  !insertmacro SHORTCUT_FOLDER
  CreateShortCut "$SMSTARTUP\Sigvane.lnk" "$INSTDIR\Sigvane.exe" "" "$INSTDIR\Sigvane.exe" 0
SectionEnd

Section "-finish"
  ; A reinstall without the logon option takes back an earlier one.
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    Delete "$SMSTARTUP\Sigvane.lnk"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecSdk}
    !insertmacro SIGVANE_REMOVE_SDK
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  ; The Sigvane this installation ended runs again (not for SYSTEM: nobody's session); an
  ; interactive installation offers it on its last page.
  ${If} $Restart = 1
  ${AndIf} $IsSystem = 0
  ${AndIf} ${Silent}
    Call StartInstalledProgram
  ${EndIf}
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
  !insertmacro IS_SYSTEM_ACCOUNT
  StrCpy $IsSystem $0
  StrCpy $PerMachine 0
  StrCpy $CfgFile ""
  ClearErrors
  ${GetOptions} $R0 "/CFG=" $R1
  ${IfNot} ${Errors}
    StrCpy $CfgFile $R1
    ${IfNot} ${FileExists} $CfgFile
      MessageBox MB_OK|MB_ICONSTOP "The settings file $CfgFile does not exist." /SD IDOK
      SetErrorLevel ${EXIT_SETTINGS}
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $PerMachine 1
  ${EndIf}
  ${If} $PerMachine = 1
    !insertmacro REQUIRE_ADMIN
    ; Without /D, Program Files (the 32-bit one for the 32-bit release).
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\Sigvane"
      StrCpy $INSTDIR "$PROGRAMFILES\Sigvane"
    ${EndIf}
    SetShellVarContext all
  ${ElseIf} $IsSystem = 1
    ; The SYSTEM account's profile is nobody's: a per-user installation there helps no user.
    MessageBox MB_OK|MB_ICONSTOP "Sigvane installs for the user who runs this setup. As the SYSTEM account, install for all users with /ALLUSERS." /SD IDOK
    SetErrorLevel ${EXIT_SYSTEM_PER_USER}
    Quit
  ${EndIf}
  !insertmacro SECTION_OPTION "AUTOSTART" ${SecAutostart}
  !insertmacro SECTION_OPTION "SDK" ${SecSdk}
  !insertmacro CLOSE_FOR_UPGRADE
FunctionEnd

; Removes what SigvaneUserSetup.exe made for the current user; files the user added stay.
Function un.RemoveUserFolder
  SetShellVarContext current
  Delete "${USER_FOLDER}\pic\sign.png"
  Delete "${USER_FOLDER}\cfg\vq_sign.ini"
  !insertmacro SIGVANE_REMOVE_RES "${USER_FOLDER}"
  RMDir "${USER_FOLDER}\cfg"
  RMDir "${USER_FOLDER}\pic"
  RMDir "${USER_FOLDER}\res"
  RMDir "${USER_FOLDER}"
  DeleteRegKey HKCU "${ACTIVE_SETUP_KEY}"
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ; Per machine when the machine's registration names this folder.
  StrCpy $PerMachine 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $PerMachine 1
    !insertmacro REQUIRE_ADMIN
    SetShellVarContext all
  ${EndIf}
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Uninstall"
  ; Run in place (_?=$INSTDIR, as the quiet uninstall command does), this program cannot
  ; remove itself: a copy of the per-user helper does so once it has ended.
  StrCpy $R9 ""
  ${If} $EXEPATH == "$INSTDIR\Uninstall.exe"
  ${AndIf} ${FileExists} "$INSTDIR\SigvaneUserSetup.exe"
    GetTempFileName $R9
    Delete $R9
    StrCpy $R9 "$R9.exe"
    CopyFiles /SILENT "$INSTDIR\SigvaneUserSetup.exe" $R9
  ${EndIf}
  ${If} $PerMachine = 1
    Call un.RemoveUserFolder
    SetShellVarContext all
    DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
  ${EndIf}
  Delete "$SMPROGRAMS\Sigvane.lnk"
  Delete "$SMPROGRAMS\Sigvane 使用指南.lnk"
  Delete "$SMPROGRAMS\Sigvane Guide (English).lnk"
  Delete "$SMSTARTUP\Sigvane.lnk"
  ; The picture the program writes for each signature goes too. Files that the user put into
  ; the folder himself (the pad makers' libraries beside Sigvane.exe) stay, and so does the
  ; folder that holds them.
  Delete "$INSTDIR\pic\sign.png"
  !insertmacro SIGVANE_REMOVE_SDK
  !insertmacro SIGVANE_REMOVE_PROGRAM
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${If} $R9 != ""
    System::Call 'kernel32::GetCurrentProcessId() i .r0'
    Exec '"$R9" /REMOVEAFTER $0 "$INSTDIR"'
  ${EndIf}
SectionEnd
