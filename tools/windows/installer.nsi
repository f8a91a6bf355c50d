; SPDX-License-Identifier: MIT
; The per-user installer of the Windows game, made by tools/build-windows.sh with makensis:
; into %LOCALAPPDATA%\Programs\Rudevadud without administrator rights, a Start menu entry and
; an uninstaller registered for the user. /S installs and uninstalls silently. No licence page:
; the game is under the MIT licence, which asks nothing of a player (LICENSE.txt lies beside the
; game). The uninstall leaves nothing of its own: no file, folder or registry key.
; Defines: VERSION (1.2.3), STAGE (the folder of the zip's files), ICON, OUTFILE, ADDRESSES (a
; file defining HOMEPAGE, DOWNLOADS and BUG_TRACKER).
; A 64-bit installer for the 64-bit game: on a 32-bit Windows it does not start at all.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all

!include MUI2.nsh
!include FileFunc.nsh
!include "${ADDRESSES}"

!define UNINSTALLS_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALLS_KEY}\Rudevadud"
!define PROGRAMS "$LOCALAPPDATA\Programs"
!define PUBLISHER "The Rudevadud developers"

Name "Rudevadud"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS}\Rudevadud"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
; The game's own name at the foot of every page, in place of the installer-maker's.
BrandingText "Rudevadud ${VERSION}"
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "Rudevadud"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "Rudevadud ${VERSION} installer"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "The Rudevadud developers. MIT License."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Play Rudevadud"
!define MUI_FINISHPAGE_RUN_FUNCTION PlayNow
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The files of the game, the same as the zip's; the uninstaller removes exactly these.
!macro GAME_FILES DO
  !insertmacro ${DO} rudevadud.exe
  !insertmacro ${DO} beep1.wav
  !insertmacro ${DO} applause.wav
  !insertmacro ${DO} glass_break.wav
  !insertmacro ${DO} mm_1up_sfx.wav
  !insertmacro ${DO} LICENSE.txt
  !insertmacro ${DO} README.txt
  !insertmacro ${DO} THIRD-PARTY-NOTICES.txt
!macroend
!macro INSTALL_FILE NAME
  File "${STAGE}\${NAME}"
!macroend
!macro REMOVE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Section "Rudevadud"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !insertmacro GAME_FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The entry starts the game in its own folder, where it finds its sounds.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Rudevadud.lnk" "$INSTDIR\rudevadud.exe" "" \
    "$INSTDIR\rudevadud.exe" 0 SW_SHOWNORMAL "" "Rudevadud, a paddle-and-bricks arcade game"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Rudevadud"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rudevadud.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLUpdateInfo" "${DOWNLOADS}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${BUG_TRACKER}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Starts the game from the finish page, in its own folder.
Function PlayNow
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\rudevadud.exe"'
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro GAME_FILES REMOVE_FILE
  Delete "$INSTDIR\uninstall.exe"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  ; The folders and the key the install made for the game, where nothing else is in them.
  RMDir "${PROGRAMS}"
  Delete "$SMPROGRAMS\Rudevadud.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "${UNINSTALLS_KEY}"
SectionEnd

; The uninstaller runs as a copy of itself in a folder of its own in %TEMP% (~nsu*.tmp), which it
; cannot remove while it runs, and which Windows would remove only at the next restart: a hidden
; command removes that folder once the uninstaller has ended.
Function un.onUninstSuccess
  StrLen $0 "$TEMP\~nsu"
  StrCpy $1 "$EXEDIR" $0
  StrCmp $1 "$TEMP\~nsu" 0 done
    ExecShell "" "$SYSDIR\cmd.exe" '/D /C ping -n 3 127.0.0.1 >NUL & rmdir /S /Q "$EXEDIR" 2>NUL & if exist "$EXEDIR" (ping -n 10 127.0.0.1 >NUL & rmdir /S /Q "$EXEDIR")' SW_HIDE
  done:
FunctionEnd
