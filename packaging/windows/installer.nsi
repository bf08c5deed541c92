; The Kinlume installer for Windows (x64, per user, no administrator rights).
; Built by scripts/windows-installer, which defines:
;   PRODUCT, VERSION, IDENTIFIER, PUBLISHER   from src/host/config/app_config.hpp
;   EXE      the staged executable, already marked as shipped by this installer
;   ICON     the program's icon
;   OUTFILE  the installer to write
;
; Switches (the update service passes them; a user may too):
;   /S        silent: no window at all
;   /P        passive: progress only, no questions
;   /R        start the installed program when done
;   /UPDATE   update the registered installation in place: its folder, no shortcut that the
;             user removed comes back; a running copy of the program is closed first
;   /ARGS     ends the installer's own switches: the rest of the command line is handed to
;             the started program exactly as written
;   /D=folder NSIS's own: where to install (must come last and is ignored with /UPDATE)
; The uninstaller keeps the web view's data (the page's session) unless given /REMOVEDATA
; or, with its window, the data box is ticked.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define PROGRAM "kinlume.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Microsoft's documented keys of an installed WebView2 runtime (per machine, per user).
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var Passive      ; 1 with /P
Var Silent       ; 1 with /S
Var Relaunch     ; 1 with /R
Var Update       ; 1 with /UPDATE
Var OwnFolder    ; 1 when /D= is the installer's own switch
Var RelaunchArgs ; the command line after /ARGS, as written
Var Registered   ; the folder of an existing installation, or empty

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessAsking
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessAsking
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The program speaks Russian only; so does its installer.
!insertmacro MUI_LANGUAGE "Russian"

LangString WebView2Checking ${LANG_RUSSIAN} "Устанавливается Microsoft Edge WebView2..."
LangString WebView2Failed ${LANG_RUSSIAN} "Не удалось установить Microsoft Edge WebView2, без которого ${PRODUCT} не откроется. Установите его со страницы ${WEBVIEW2_PAGE} и запустите ${PRODUCT} снова."
LangString ProgramRunning ${LANG_RUSSIAN} "${PRODUCT} всё ещё работает. Закройте его и нажмите «Повтор»."
LangString ProgramNotClosed ${LANG_RUSSIAN} "${PRODUCT} не закрылся: установка прервана."
LangString FolderNotProtected ${LANG_RUSSIAN} "Не удалось закрыть папку $INSTDIR от изменения другими пользователями: установка прервана. Выберите папку внутри своего профиля."
LangString DataSection ${LANG_RUSSIAN} "Удалить данные ${PRODUCT} (вход и настройки)"

; --- the command line ---------------------------------------------------------------------
; NSIS itself takes /S and /D= wherever they appear, also inside the relaunch arguments
; (where an argument with an escaped quote can hide them from its quoting), and cuts its
; own copy of the command line at /D=. So the line is read again from the system and split
; the way the C runtime splits it, which is the way the update service escaped it: within
; double quotes spaces are kept; 2n backslashes before a quote are n backslashes and the
; quote opens or closes; 2n+1 are n backslashes and a literal quote; other backslashes are
; themselves. Only switches before /ARGS count. NSIS strings hold at most 1024 characters:
; a longer command line is cut there.
!macro READ_COMMAND_LINE un
Function ${un}ReadCommandLine
  StrCpy $Passive 0
  StrCpy $Silent 0
  StrCpy $Relaunch 0
  StrCpy $Update 0
  StrCpy $OwnFolder 0
  StrCpy $RelaunchArgs ""
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrLen $1 $0
  StrCpy $2 0
  ; The program's own path: quoted without escapes, or up to the first blank.
  StrCpy $3 $0 1 0
  ${If} $3 == '"'
    ${Do}
      IntOp $2 $2 + 1
      ${If} $2 >= $1
        ${ExitDo}
      ${EndIf}
      StrCpy $3 $0 1 $2
    ${LoopUntil} $3 == '"'
    IntOp $2 $2 + 1
  ${Else}
    ${Do}
      StrCpy $3 $0 1 $2
      ${If} $3 == " "
      ${OrIf} $3 == "$\t"
      ${OrIf} $2 >= $1
        ${ExitDo}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  ${Do}
    ; Blanks between arguments.
    ${Do}
      StrCpy $3 $0 1 $2
      ${If} $3 != " "
      ${AndIf} $3 != "$\t"
        ${ExitDo}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    ${If} $2 >= $1
      ${ExitDo}
    ${EndIf}
    ; One argument into $4.
    StrCpy $4 ""
    StrCpy $5 0 ; inside quotes
    StrCpy $7 $2 ; where it began
    ${Do}
      ${If} $2 >= $1
        ${ExitDo}
      ${EndIf}
      StrCpy $3 $0 1 $2
      ${If} $5 = 0
        ${If} $3 == " "
        ${OrIf} $3 == "$\t"
          ${ExitDo}
        ${EndIf}
      ${EndIf}
      ${If} $3 == "\"
        StrCpy $6 0
        ${Do}
          IntOp $6 $6 + 1
          IntOp $2 $2 + 1
          StrCpy $3 $0 1 $2
        ${LoopWhile} $3 == "\"
        ${If} $3 == '"'
          IntOp $8 $6 / 2
          ${For} $9 1 $8
            StrCpy $4 "$4\"
          ${Next}
          IntOp $9 $6 % 2
          ${If} $9 = 1
            StrCpy $4 '$4"'
            IntOp $2 $2 + 1
          ${EndIf}
        ${Else}
          ${For} $9 1 $6
            StrCpy $4 "$4\"
          ${Next}
        ${EndIf}
      ${ElseIf} $3 == '"'
        IntOp $5 1 - $5
        IntOp $2 $2 + 1
      ${Else}
        StrCpy $4 "$4$3"
        IntOp $2 $2 + 1
      ${EndIf}
    ${Loop}
    ; An argument that was quoted is never a switch.
    StrCpy $3 $0 1 $7
    ${If} $3 == '"'
      ${Continue}
    ${EndIf}
    ${If} $4 S== "/ARGS"
      ; The blanks after it separate; the rest is the program's, as written.
      ${Do}
        StrCpy $3 $0 1 $2
        ${If} $3 != " "
        ${AndIf} $3 != "$\t"
          ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
      StrCpy $RelaunchArgs $0 "" $2
      ${ExitDo}
    ${ElseIf} $4 S== "/P"
      StrCpy $Passive 1
    ${ElseIf} $4 S== "/S"
      StrCpy $Silent 1
    ${ElseIf} $4 S== "/R"
      StrCpy $Relaunch 1
    ${ElseIf} $4 S== "/UPDATE"
      StrCpy $Update 1
    ${Else}
      StrCpy $3 $4 3
      ${If} $3 S== "/D="
        ; NSIS's own: the rest of the line is the folder.
        StrCpy $OwnFolder 1
        ${ExitDo}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro READ_COMMAND_LINE ""

; --- closing the running program ------------------------------------------------------------
; A running program's file can't be deleted, so deleting it both tests and clears the way.
; Only the program started from this installation folder is closed: a copy of kinlume.exe
; elsewhere (another installation, an unpacked archive) is none of this installer's
; business. It is asked to close first (its window closes as the user would close it, so
; the page's data is written), then ended.
;
; Pushes " /PID <id>" for each process whose image is $INSTDIR\kinlume.exe (compared as full
; paths, without regard to case, after the long form of the installation path), or "".
!macro FIND_PROGRAM un
Function ${un}FindProgram
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $7 "$INSTDIR\${PROGRAM}"
  System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR\${PROGRAM}", w .r1, i ${NSIS_MAX_STRLEN}) i .r0'
  ${If} $0 > 0
    StrCpy $7 $1
  ${EndIf}
  StrCpy $6 ""
  ; Room for 4096 process ids.
  System::Alloc 16384
  Pop $1
  System::Call 'kernel32::K32EnumProcesses(p r1, i 16384, *i .r2) i .r0'
  ${If} $0 <> 0
    IntOp $2 $2 / 4
    ${For} $3 1 $2
      IntOp $4 $3 - 1
      IntOp $4 $4 * 4
      IntPtrOp $4 $1 + $4
      System::Call '*$4(i .r4)'
      ; PROCESS_QUERY_LIMITED_INFORMATION
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r5'
      ${If} $5 P<> 0
        StrCpy $0 ""
        System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r0, *i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::CloseHandle(p r5)'
        ${If} $0 == $7
          StrCpy $6 "$6 /PID $4"
        ${EndIf}
      ${EndIf}
    ${Next}
  ${EndIf}
  System::Free $1
  StrCpy $0 $6
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

!macro CLOSE_PROGRAM un
Function ${un}CloseProgram
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
    Return
  ${EndIf}
  retry:
  ClearErrors
  Delete "$INSTDIR\${PROGRAM}"
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  Call ${un}FindProgram
  Pop $0
  ${If} $0 != ""
    DetailPrint "taskkill$0"
    nsExec::Exec '"$SYSDIR\taskkill.exe"$0'
    Pop $0
  ${EndIf}
  ${For} $1 1 20
    Sleep 500
    ClearErrors
    Delete "$INSTDIR\${PROGRAM}"
    ${IfNot} ${Errors}
      Return
    ${EndIf}
  ${Next}
  Call ${un}FindProgram
  Pop $0
  ${If} $0 != ""
    DetailPrint "taskkill /F$0"
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F$0'
    Pop $0
  ${EndIf}
  ${For} $1 1 10
    Sleep 500
    ClearErrors
    Delete "$INSTDIR\${PROGRAM}"
    ${IfNot} ${Errors}
      Return
    ${EndIf}
  ${Next}
  ${If} ${Silent}
  ${OrIf} $Passive = 1
    Push "$(ProgramNotClosed)"
    Call ${un}Log
    DetailPrint "$(ProgramNotClosed)"
    SetErrorLevel 2
    Quit
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend

; Appends the text on the stack to %TEMP%\<product>-install.log, where the unattended
; modes leave what a window would have said.
!macro LOG un
Function ${un}Log
  Exch $0
  Push $1
  ClearErrors
  ${If} ${FileExists} "$TEMP\${PRODUCT}-install.log"
    FileOpen $1 "$TEMP\${PRODUCT}-install.log" a
    FileSeek $1 0 END
  ${Else}
    FileOpen $1 "$TEMP\${PRODUCT}-install.log" w
    FileWriteUTF16LE /BOM $1 ""
  ${EndIf}
  ${IfNot} ${Errors}
    FileWriteUTF16LE $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro LOG ""
!insertmacro LOG "un."
!insertmacro FIND_PROGRAM ""
!insertmacro FIND_PROGRAM "un."
!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

; --- WebView2 ------------------------------------------------------------------------------
; Present when either documented key names a version.
Function WebView2Present
  Push $0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

; Missing runtime: Microsoft's bootstrapper, fetched from its documented address with the
; system's PowerShell, runs silently only when its Authenticode signature is valid and
; Microsoft's; download, check and start are one PowerShell run on one file in this
; installer's private folder. Whatever fails, the installation goes on and the user is
; told once where to get the runtime.
; The file's path reaches PowerShell through the environment, never inside the command's
; text: the temporary folder's path may hold an apostrophe (a user named O'Brien), one of
; the typographic quotes PowerShell also ends a string on, or brackets, which PowerShell's
; path parameters read as wildcards; so the path is used only where it is taken literally.
; TLS 1.2 is asked for, which Windows PowerShell 5.1 on older .NET does not offer by
; default and Microsoft's download servers require.
!define WEBVIEW2_SETUP_VARIABLE "KINLUME_WEBVIEW2_SETUP"
!define WEBVIEW2_FETCH "$$ProgressPreference = 'SilentlyContinue'; $$ErrorActionPreference = 'Stop'; [Net.ServicePointManager]::SecurityProtocol = [Net.ServicePointManager]::SecurityProtocol -bor [Net.SecurityProtocolType]::Tls12; $$f = $$env:${WEBVIEW2_SETUP_VARIABLE}; $$r = Invoke-WebRequest -UseBasicParsing -TimeoutSec 120 -Uri '${WEBVIEW2_BOOTSTRAPPER_URL}'; [IO.File]::WriteAllBytes($$f, $$r.RawContentStream.ToArray()); $$s = Get-AuthenticodeSignature -LiteralPath $$f; if ($$s.Status -ne 'Valid' -or $$s.SignerCertificate.Subject -notmatch '(^|, )O=Microsoft Corporation(,|$$)') { Remove-Item -LiteralPath $$f; exit 3 }; $$p = [Diagnostics.Process]::Start($$f, '/silent /install'); $$p.WaitForExit(); exit $$p.ExitCode"
Function EnsureWebView2
  Call WebView2Present
  Pop $0
  ${If} $0 = 1
    Return
  ${EndIf}
  DetailPrint "$(WebView2Checking)"
  InitPluginsDir
  StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  System::Call 'kernel32::SetEnvironmentVariableW(w "${WEBVIEW2_SETUP_VARIABLE}", w r1)'
  nsExec::ExecToLog `"$SYSDIR\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "${WEBVIEW2_FETCH}"`
  Pop $0
  ; The started program must not inherit it.
  System::Call 'kernel32::SetEnvironmentVariableW(w "${WEBVIEW2_SETUP_VARIABLE}", p 0)'
  Delete $1
  Call WebView2Present
  Pop $2
  ${If} $2 = 1
    Return
  ${EndIf}
  DetailPrint "WebView2: $0"
  DetailPrint "$(WebView2Failed)"
  Push "WebView2 (PowerShell: $0): $(WebView2Failed)"
  Call Log
  ${IfNot} ${Silent}
  ${AndIf} $Passive = 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(WebView2Failed)"
  ${EndIf}
FunctionEnd

; --- the installation folder's access list ---------------------------------------------------
; A folder outside the user's profile (C:\FamilyApps, another drive) would keep its parent's
; access list, which on a drive's root lets every signed-in user change what is put below
; it: another user of the computer could replace the program that the parent then runs.
; Such a folder gets the access list the user's own profile has, protected from
; inheritance: the user, SYSTEM and the administrators (who may take any file anyway), full
; control each, nobody else; files put there inherit it. Inside the profile the profile's
; list applies already. A folder whose list can't be set is not installed into.
Function ProtectFolder
  StrLen $0 "$PROFILE\"
  StrCpy $1 "$INSTDIR\" $0
  ${If} $1 == "$PROFILE\"
    Return
  ${EndIf}
  StrCpy $5 1 ; the error, until set
  ; The user's SID, from the process's token (TOKEN_QUERY, TokenUser).
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x8, *p .r1) i .r0'
  ${If} $0 <> 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
    System::Alloc $2
    Pop $3
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
    ${If} $0 <> 0
      System::Call '*$3(p .r4)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r4) i .r0'
      ${If} $0 <> 0
        System::Call '*$4(&w${NSIS_MAX_STRLEN} .r6)'
        System::Call 'kernel32::LocalFree(p r4)'
        System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;OICI;FA;;;$6)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", i 1, *p .r4, p 0) i .r0'
        ${If} $0 <> 0
          System::Call 'advapi32::GetSecurityDescriptorDacl(p r4, *i .r0, *p .r2, *i .r7) i .r0'
          ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
          System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r2, p 0) i .r5'
          System::Call 'kernel32::LocalFree(p r4)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $3
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  ${If} $5 <> 0
    Push "$(FolderNotProtected) ($5)"
    Call Log
    DetailPrint "$(FolderNotProtected) ($5)"
    ${IfNot} ${Silent}
    ${AndIf} $Passive = 0
      MessageBox MB_OK|MB_ICONSTOP "$(FolderNotProtected)"
    ${EndIf}
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; --- installer -------------------------------------------------------------------------------
Function .onInit
  SetShellVarContext current
  Call ReadCommandLine
  ; Only the installer's own switches decide (see ReadCommandLine).
  ${If} $Silent = 1
    SetSilent silent
  ${Else}
    SetSilent normal
  ${EndIf}
  ReadRegStr $Registered HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Update = 1
  ${AndIf} $Registered != ""
    StrCpy $INSTDIR $Registered
  ${ElseIf} $OwnFolder = 0
    ${If} $Registered != ""
      StrCpy $INSTDIR $Registered
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The folder is asked only in a full interactive installation; the finish page only when
; the program is not started anyway.
Function SkipUnlessAsking
  ${If} $Passive = 1
  ${OrIf} $Relaunch = 1
    Abort
  ${EndIf}
  ${If} $Update = 1
  ${AndIf} $Registered != ""
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
  SetOutPath "$INSTDIR"
  Call ProtectFolder
  Call CloseProgram
  File "/oname=${PROGRAM}" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; An update keeps the user's choice: only a shortcut that is still there is renewed.
  ${If} $Update = 1
  ${AndIf} $Registered != ""
    ${If} ${FileExists} "${SHORTCUT}"
      CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM}"
    ${EndIf}
  ${Else}
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM}"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call EnsureWebView2

  ${If} $Relaunch = 1
    Exec '"$INSTDIR\${PROGRAM}" $RelaunchArgs'
  ${EndIf}
SectionEnd

; --- uninstaller -----------------------------------------------------------------------------
Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.CloseProgram
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if nothing else was put there.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(DataSection)" SecUnData
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnData}
  ${EndIf}
FunctionEnd
