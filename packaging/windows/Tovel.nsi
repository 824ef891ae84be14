; The Windows installer of Tovel, made with makensis by scripts/package/windows.sh, which
; defines VERSION, OUTFILE, VST3_BUNDLE (the Tovel.vst3 folder), PROGRAM (Tovel.exe),
; LICENSE (the licence text) and ICON (the program's icon).
;
; Installs Tovel.vst3 into Common Files\VST3, where every VST3 host looks, and Tovel.exe
; with its uninstaller into Program Files\Quenmoor\Tovel, with a Start-menu shortcut and
; an entry in Add/Remove Programs. `/S` installs and uninstalls silently.

; 64-bit, like what it installs; Debian's NSIS carries the amd64 stubs.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "Tovel"
!define PUBLISHER "Quenmoor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define VST3_FOLDER "$COMMONFILES64\VST3"
; Where VST3 hosts look for a vendor's presets for all users (APPDATA is ProgramData in the
; machine-wide scope this installer runs in).
!define PRESET_ROOT "$APPDATA\VST3 Presets"
!define PRESET_FOLDER "${PRESET_ROOT}\${PUBLISHER}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"

; The installer's own file properties.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tovel.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Everything is per machine: the 64-bit registry view, the all-users Start menu.
!macro UseMachineScope
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
!macroend

Function .onInit
    !insertmacro UseMachineScope
FunctionEnd

Function un.onInit
    !insertmacro UseMachineScope
FunctionEnd

Section "${PRODUCT}" SectionProduct
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${PROGRAM}"
    File "/oname=License.txt" "${LICENSE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    SetOutPath "${VST3_FOLDER}"
    File /r "${VST3_BUNDLE}"

    SetOutPath "${PRESET_FOLDER}"
    File "${PRESETS}\*.vstpreset"

    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tovel.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tovel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize ${SectionProduct} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    RMDir /r "${VST3_FOLDER}\Tovel.vst3"
    RMDir /r "${PRESET_FOLDER}"
    ; The publisher's and the preset root's folders go too when nothing else is in them.
    RMDir "${PRESET_ROOT}\${PUBLISHER}"
    RMDir "${PRESET_ROOT}"
    Delete "$INSTDIR\Tovel.exe"
    Delete "$INSTDIR\License.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ; The publisher's folder goes too when nothing else of it is left.
    RMDir "$INSTDIR\.."
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
