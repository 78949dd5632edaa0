; Vantor's Windows installer, built with makensis from the folder the zip
; holds. installer/make-installer.sh runs it with these defines:
;   VANTOR_VERSION          the program's version text without its "v" (1.01)
;   VANTOR_VERSION_NUMBERS  the same as four numbers for Windows (1.1.0.0)
;   VANTOR_FILES            the folder of files to install
;   VANTOR_ICON             the program's .ico
;   VANTOR_SETUP            the installer to write
;   NETSH                   optional: the program that sets firewall rules
;
; Silent use: /S [/D=FOLDER] [/AllUsers] [/StartAtSignIn] [/NoDesktopShortcut];
; the uninstaller: /S [/RemoveSettings].

Unicode true
Target amd64-unicode
ManifestDPIAware true
; Per-user installs need no rights; for everyone, the user starts the
; installer elevated ("Run as administrator").
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!ifndef NETSH
    !define NETSH "$SYSDIR\netsh.exe"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantor"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Vantor"
!define PUBLISHER "The Vantor developers"
; The uninstaller removes the rule by this name and the program's path, so
; it touches no rule of anyone else's.
!define FIREWALL_RULE "Vantor telemetry server"
!define ERROR_ELEVATION_REQUIRED 740

; makensis writes the File and Delete lines for the folder's contents.
!tempfile VANTOR_FILE_LIST
!system 'sh "${__FILEDIR__}/list-files.sh" "${VANTOR_FILES}" > "${VANTOR_FILE_LIST}"' = 0
!include "${VANTOR_FILE_LIST}"
!delfile "${VANTOR_FILE_LIST}"

Name "Vantor"
OutFile "${VANTOR_SETUP}"
BrandingText "Vantor ${VANTOR_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VANTOR_VERSION_NUMBERS}"
VIFileVersion "${VANTOR_VERSION_NUMBERS}"
VIAddVersionKey "ProductName" "Vantor"
VIAddVersionKey "ProductVersion" "${VANTOR_VERSION}"
VIAddVersionKey "FileVersion" "${VANTOR_VERSION}"
VIAddVersionKey "FileDescription" "Vantor setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var AllUsers      ; 1: for everyone, into Program Files
Var Elevated      ; 1: the installer runs with administrator rights
Var FolderGiven   ; 1: /D= chose the folder
Var EarlierFolder ; where the install being upgraded lives, or empty
Var FinishText
Var ModeJustMe
Var ModeEveryone

!define MUI_ICON "${VANTOR_ICON}"
!define MUI_UNICON "${VANTOR_ICON}"
!define MUI_ABORTWARNING
; The description under the list leaves the section names their full width.
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_WELCOME
Page custom ModePageShow ModePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUpgrading
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\vantor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Vantor"
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePre
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- shared by installer and uninstaller ---

; Waits while vantor.exe in folder $R9 runs: Windows keeps a running
; program's file from being opened for writing. Aborts when the user gives up
; (silent: at once).
!macro DEFINE_WAIT_UNTIL_CLOSED UN
Function ${UN}WaitUntilClosed
    retry:
    IfFileExists "$R9\vantor.exe" 0 closed
    ClearErrors
    FileOpen $R8 "$R9\vantor.exe" a
    ${If} ${Errors}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "Vantor is running from $R9.$\r$\n$\r$\nClose Vantor, then choose Retry." \
            /SD IDCANCEL IDRETRY retry
        DetailPrint "Vantor is running from $R9; nothing was changed."
        Abort
    ${EndIf}
    FileClose $R8
    closed:
FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_UNTIL_CLOSED ""
!insertmacro DEFINE_WAIT_UNTIL_CLOSED "un."

!macro DEFINE_ELEVATION_CHECK UN
Function ${UN}CheckElevation
    StrCpy $Elevated 0
    UserInfo::GetAccountType
    Pop $R0
    ${If} $R0 == "Admin"
        StrCpy $Elevated 1
    ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_ELEVATION_CHECK ""
!insertmacro DEFINE_ELEVATION_CHECK "un."

; Runs netsh with the arguments in $R0, logging what it says.
!macro DEFINE_NETSH UN
Function ${UN}Netsh
    DetailPrint "netsh $R0"
    nsExec::ExecToLog '"${NETSH}" $R0'
    Pop $R1
FunctionEnd
!macroend
!insertmacro DEFINE_NETSH ""
!insertmacro DEFINE_NETSH "un."

!define FIREWALL_MATCH 'name="${FIREWALL_RULE}" dir=in program="$INSTDIR\vantor.exe"'

; --- the installer ---

Section "Vantor" SecProgram
    SectionIn RO
    StrCpy $R9 "$INSTDIR"
    Call WaitUntilClosed
    ${If} $EarlierFolder != ""
        StrCpy $R9 "$EarlierFolder"
        Call WaitUntilClosed
        Call RemoveEarlierInstall
    ${EndIf}

    !insertmacro VANTOR_INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Vantor.lnk" "$INSTDIR\vantor.exe"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Vantor"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VANTOR_VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantor.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

    ${If} $AllUsers == 1
        ; A rule left by an earlier install into this folder goes first, so
        ; there is only ever one.
        StrCpy $R0 'advfirewall firewall delete rule ${FIREWALL_MATCH}'
        Call Netsh
        StrCpy $R0 'advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\vantor.exe" enable=yes profile=private'
        Call Netsh
        ${If} $R1 != 0
            DetailPrint "The firewall rule could not be added (netsh: $R1); Windows will ask when Vantor first starts its server."
        ${EndIf}
    ${Else}
        DetailPrint "Windows will ask whether to let Vantor through its firewall when the server first starts."
    ${EndIf}
SectionEnd

Section "Desktop shortcut" SecDesktop
    CreateShortcut "$DESKTOP\Vantor.lnk" "$INSTDIR\vantor.exe"
SectionEnd

Section /o "Start Vantor when I sign in" SecSignIn
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\vantor.exe"'
SectionEnd

Section "-Size"
    ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0
SectionEnd

LangString DESC_Program ${LANG_ENGLISH} "Vantor, its Start-menu shortcut and its uninstaller."
LangString DESC_Desktop ${LANG_ENGLISH} "A shortcut to Vantor on the desktop."
LangString DESC_SignIn ${LANG_ENGLISH} "Start Vantor each time you sign in to Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} $(DESC_Desktop)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} $(DESC_SignIn)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The earlier version's own uninstaller removes exactly its files, shortcuts,
; sign-in entry and firewall rule; the settings stay. _?= keeps it in place
; and makes ExecWait wait for it.
Function RemoveEarlierInstall
    IfFileExists "$EarlierFolder\uninstall.exe" 0 done
    DetailPrint "Removing the earlier version from $EarlierFolder"
    ExecWait '"$EarlierFolder\uninstall.exe" /S _?=$EarlierFolder' $R0
    ${If} $R0 != 0
        DetailPrint "The earlier version's uninstaller ended with $R0."
    ${EndIf}
    Delete "$EarlierFolder\uninstall.exe"
    RMDir "$EarlierFolder"
    done:
FunctionEnd

; Registry and shortcuts for everyone or for this user, and the folder that
; goes with it unless /D= or the user chose one.
Function ApplyMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $FolderGiven == 1
        Return
    ${EndIf}
    ${If} $EarlierFolder != ""
        StrCpy $INSTDIR "$EarlierFolder"
    ${ElseIf} $AllUsers == 1
        StrCpy $INSTDIR "$PROGRAMFILES64\Vantor"
    ${Else}
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Vantor"
    ${EndIf}
FunctionEnd

; The install to upgrade, in the mode chosen, and the choices it was made with.
Function FindEarlierInstall
    ${If} $AllUsers == 1
        ReadRegStr $EarlierFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${Else}
        ReadRegStr $EarlierFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${EndIf}
    ${If} $EarlierFolder == ""
        Return
    ${EndIf}
    ReadRegStr $R0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $R0 == '"$EarlierFolder\vantor.exe"'
        !insertmacro SelectSection ${SecSignIn}
    ${EndIf}
    Call ApplyMode
    ${IfNot} ${FileExists} "$DESKTOP\Vantor.lnk"
        !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Function .onInit
    StrCpy $FolderGiven 0
    ${If} $INSTDIR != ""
        StrCpy $FolderGiven 1
    ${EndIf}
    Call CheckElevation

    ${GetParameters} $R9
    StrCpy $AllUsers 0
    ClearErrors
    ${GetOptions} $R9 "/AllUsers" $R0
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${Else}
        ; Without a choice, an install for everyone that exists is upgraded.
        ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $R0 == ""
        ${AndIf} $R1 != ""
            StrCpy $AllUsers 1
        ${EndIf}
    ${EndIf}
    ${If} $AllUsers == 1
    ${AndIf} $Elevated != 1
        MessageBox MB_OK|MB_ICONEXCLAMATION \
            "Installing Vantor for everyone on this computer, or upgrading such an install, needs administrator rights: start this installer with $\"Run as administrator$\"." \
            /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}

    Call FindEarlierInstall
    Call ApplyMode

    ClearErrors
    ${GetOptions} $R9 "/StartAtSignIn" $R0
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecSignIn}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R9 "/NoDesktopShortcut" $R0
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Function ModePageShow
    ${If} $EarlierFolder != ""
        Abort ; an upgrade keeps the earlier install's choice
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Who uses Vantor" "Install Vantor for you alone or for everyone on this computer."
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateRadioButton} 0 0 100% 12u "Just for me (no administrator rights needed)"
    Pop $ModeJustMe
    ${NSD_CreateLabel} 12u 14u -12u 36u "Into your own folder. Windows asks whether to let Vantor through its firewall the first time its server starts: allow private networks only, so the dashboards on your home network reach it while public networks (hotels, cafes) cannot."
    Pop $R0
    ${NSD_CreateRadioButton} 0 56u 100% 12u "For everyone on this computer"
    Pop $ModeEveryone
    ${If} $Elevated == 1
        ${NSD_CreateLabel} 12u 70u -12u 36u "Into Program Files, with a firewall rule that lets Vantor's server accept connections on private networks only."
    ${Else}
        EnableWindow $ModeEveryone 0
        ${NSD_CreateLabel} 12u 70u -12u 36u "Needs administrator rights: close this installer and start it with $\"Run as administrator$\"."
    ${EndIf}
    Pop $R0
    ${If} $AllUsers == 1
        ${NSD_Check} $ModeEveryone
    ${Else}
        ${NSD_Check} $ModeJustMe
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $ModeEveryone $R0
    ${If} $R0 == ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call FindEarlierInstall
    Call ApplyMode
FunctionEnd

Function SkipWhenUpgrading
    ${If} $EarlierFolder != ""
        Abort
    ${EndIf}
FunctionEnd

Function FinishPageShow
    ; An elevated installer would start Vantor with administrator rights.
    ${If} $AllUsers == 1
        ${NSD_Uncheck} $mui.FinishPage.Run
        ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    ${EndIf}
FunctionEnd

Function FinishPagePre
    ${If} $AllUsers == 1
        StrCpy $FinishText "Vantor is installed for everyone on this computer.$\r$\n$\r$\nIts firewall rule lets dashboards on private networks connect; public networks stay closed."
    ${Else}
        StrCpy $FinishText "Vantor is installed for you.$\r$\n$\r$\nThe first time its server starts, Windows asks whether to let Vantor through its firewall. Allow private networks only: dashboards on your home network can connect, public networks (hotels, cafes) cannot."
    ${EndIf}
FunctionEnd

; --- the uninstaller ---

; An install for everyone has its entry under HKLM with this folder.
Function un.IsForEveryone
    StrCpy $AllUsers 0
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == "$INSTDIR"
        StrCpy $AllUsers 1
    ${EndIf}
FunctionEnd

Section "un.Vantor" UnSecProgram
    SectionIn RO
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    !insertmacro VANTOR_REMOVE_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Vantor.lnk"
    Delete "$DESKTOP\Vantor.lnk"
    ReadRegStr $R0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $R0 == '"$INSTDIR\vantor.exe"'
        DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
    ${If} $AllUsers == 1
        StrCpy $R0 'advfirewall firewall delete rule ${FIREWALL_MATCH}'
        Call un.Netsh
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my settings" UnSecSettings
    ; The settings are the signed-in user's, whoever the install was for.
    SetShellVarContext current
    Delete "$LOCALAPPDATA\vantor\vantor.ini"
    RMDir "$LOCALAPPDATA\vantor"
SectionEnd

LangString DESC_UnProgram ${LANG_ENGLISH} "Vantor's files, shortcuts, sign-in entry and firewall rule."
LangString DESC_UnSettings ${LANG_ENGLISH} "Also remove your settings (%LOCALAPPDATA%\vantor\vantor.ini); kept otherwise, for a later install."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} $(DESC_UnProgram)
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecSettings} $(DESC_UnSettings)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
    Call un.CheckElevation
    Call un.IsForEveryone
    ${If} $AllUsers == 1
    ${AndIf} $Elevated != 1
        ${If} ${Silent}
            SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
            Quit
        ${EndIf}
        ; Apps & features starts the uninstaller as it is; ask for the rights.
        ExecShell "runas" "$EXEPATH" "_?=$INSTDIR"
        Quit
    ${EndIf}
    StrCpy $R9 "$INSTDIR"
    Call un.WaitUntilClosed
    ${GetParameters} $R9
    ClearErrors
    ${GetOptions} $R9 "/RemoveSettings" $R0
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${UnSecSettings}
    ${EndIf}
FunctionEnd
