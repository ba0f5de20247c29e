; The per-user Windows installer of Playtally: no administrator rights, the program under the
; user's own folders, its entries under HKCU. CMake hands over the program's identity and files:
;   PRODUCT_NAME  VERSION  PUBLISHER  APP_ID  EXE_FILE (the stripped program)  ICON_FILE  OUT_FILE
;   SIGN_SCRIPT (signs a file when the build has a certificate, and says so when it has none)
;
; Silent use (/S): the installer installs or upgrades in place, and starts the program again if
; the upgrade ended it. The uninstaller keeps the user's state file and device token unless the
; user ticks "Also remove my data" (or passes /REMOVEDATA with /S).

; The 64-bit stub: it also runs where only 64-bit Windows programs can (a 64-bit-only Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

; The uninstaller is signed before it is packed, so that the one the setup writes is signed too.
!uninstfinalize 'bash "${SIGN_SCRIPT}" "%1" "${PRODUCT_NAME} uninstaller"' = 0
!finalize 'bash "${SIGN_SCRIPT}" "%1" "${PRODUCT_NAME} setup"' = 0

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define EXE_NAME "playtally-desktop.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; What the program writes itself: its start-at-login value, which Windows may switch off under
; StartupApproved; its state folder (roaming); its browser's cache (local); and its device
; tokens in the Credential Manager, one per service, named "device-token@<service URL>.Playtally
; Desktop".
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define RUN_VALUE "Playtally"
!define STATE_FOLDER "$APPDATA\${APP_ID}"
!define BROWSER_FOLDER "$LOCALAPPDATA\${APP_ID}"
!define TOKEN_PREFIX "device-token@"
!define TOKEN_SUFFIX ".Playtally Desktop"

; The running program's hidden window; WM_CLOSE to it runs the program's own Quit.
!define PROGRAM_WINDOW_CLASS "${APP_ID}.shell"
; Quit runs a last tick that may upload to the service, and a request may take up to 20 s.
!define QUIT_WAIT_MS 30000
!define SYNCHRONIZE_AND_TERMINATE 0x00100001
!define WAIT_TIMEOUT 258
; The browser's processes outlive the program by a moment and hold files in its folder until
; they end: its removal is tried again for up to 10 s (40 tries 250 ms apart). What is still held
; after that belongs to something else and is left.
!define BROWSER_FOLDER_TRIES 40
!define BROWSER_FOLDER_RETRY_MS 250
!define CRED_TYPE_GENERIC 1

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT_NAME} ${VERSION}"
; The only choice is in the uninstaller, where "Space required" means nothing.
SpaceTexts none

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

; One click: installing starts at once; the last page offers to start the program, whose first
; start shows the pairing code.
!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_FINISHPAGE_TITLE "${PRODUCT_NAME} is installed"
!define MUI_FINISHPAGE_TEXT "${PRODUCT_NAME} runs in the notification area of the taskbar. \
  The first time, it shows a code: enter it in the Playtally app under $\"Settings → PC tracker$\" \
  to link this PC to your account. From then on it starts when you sign in to Windows."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME} now"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Uninstall ${PRODUCT_NAME}"
!define MUI_PAGE_HEADER_SUBTEXT "Remove ${PRODUCT_NAME} from this PC."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Your data:"
!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT_NAME} will be removed from this PC. Your play \
  data and this PC's link to your Playtally account stay, so that installing it again carries \
  on where it left off."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var wasRunning

; Ends a running Playtally the way signing out does: its Quit finishes and saves the sessions.
; Only a program that has not ended after that is stopped; with a window, the user may first
; give it more time. Sets $wasRunning to 1 when there was one.
!macro CLOSE_RUNNING_PROGRAM un
Function ${un}closeRunningProgram
  StrCpy $wasRunning 0
  FindWindow $0 "${PROGRAM_WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  StrCpy $wasRunning 1
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE_AND_TERMINATE}, i 0, i r1) p .r2'
  System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
  ${Do}
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${QUIT_WAIT_MS}) i .r3'
    ${IfThen} $3 <> ${WAIT_TIMEOUT} ${|} ${Break} ${|}
  ${LoopWhile} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is still \
      finishing its work.$\n$\nRetry to give it more time, or Cancel to stop it now." \
      /SD IDCANCEL IDRETRY`
  ${If} $3 = ${WAIT_TIMEOUT}
    System::Call 'kernel32::TerminateProcess(p r2, i 1)'
    System::Call 'kernel32::WaitForSingleObject(p r2, i 5000)'
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r2)'
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAM ""
!insertmacro CLOSE_RUNNING_PROGRAM "un."

Section
  Call closeRunningProgram
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${EXE_FILE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE_NAME}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; A silent upgrade must not leave the user untracked; with a window, the last page offers it.
  ${If} ${Silent}
  ${AndIf} $wasRunning = 1
    Exec '"$INSTDIR\${EXE_NAME}"'
  ${EndIf}
SectionEnd

Section "-un.end the running program"
  Call un.closeRunningProgram
SectionEnd

Section /o "un.Also remove my data" removeData
  RMDir /r "${STATE_FOLDER}"
  ; Every device token of this user, whichever service it was paired with.
  System::Call 'advapi32::CredEnumerateW(w "${TOKEN_PREFIX}*", i 0, *i 0 r1, *p 0 r2) i .r0'
  ${If} $0 <> 0
    IntOp $3 0 + 0
    ${DoWhile} $3 < $1
      IntOp $4 $3 * 8
      IntPtrOp $4 $2 + $4
      System::Call '*$4(p .r5)'
      ; CREDENTIALW: Flags, Type, then the target name.
      System::Call '*$5(i, i, w .r6)'
      StrLen $7 "${TOKEN_SUFFIX}"
      StrCpy $8 $6 "" -$7
      ${If} $8 == "${TOKEN_SUFFIX}"
        System::Call 'advapi32::CredDeleteW(w r6, i ${CRED_TYPE_GENERIC}, i 0)'
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    System::Call 'advapi32::CredFree(p r2)'
  ${EndIf}
SectionEnd

Section "-un.remove the program"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${RUN_VALUE}"
  ; Made again by the next start; worth nothing without the program.
  Call un.removeBrowserFolder
  ; Last: an uninstall that stopped half-way can be run again from the list.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Function un.removeBrowserFolder
  StrCpy $0 1
  ${Do}
    RMDir /r "${BROWSER_FOLDER}"
    ${IfNot} ${FileExists} "${BROWSER_FOLDER}\*.*"
      Return
    ${EndIf}
    Sleep ${BROWSER_FOLDER_RETRY_MS}
    IntOp $0 $0 + 1
  ${LoopWhile} $0 <= ${BROWSER_FOLDER_TRIES}
FunctionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${removeData}
  ${EndIf}
FunctionEnd
