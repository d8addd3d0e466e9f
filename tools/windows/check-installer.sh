#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks that the program, its Start-menu
# entry, its uninstaller and its Apps entry are in place, uninstalls silently and checks that all
# of them are gone. Needs WINEPREFIX set. Usage: tools/windows/check-installer.sh BUILD_FOLDER
set -euo pipefail

dir=$1
installers=("$dir"/packages/korvo-updater-*-windows-x86_64-setup.exe)
installer=${installers[0]}
[ -f "$installer" ] || { echo "no installer in $dir/packages" >&2; exit 1; }

programs=$(winepath -u 'C:\Program Files\Korvo Firmware Updater')
menu=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Korvo Firmware Updater')
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvoFirmwareUpdater'
failures=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

wine "$installer" /S
wineserver --wait
check "program installed" test -f "$programs/korvo-updater.exe"
check "command-line program installed" test -f "$programs/korvo-flash.exe"
check "README and licence installed" test -f "$programs/README.txt" -a -f "$programs/LICENSE.txt"
check "uninstaller installed" test -f "$programs/Uninstall.exe"
check "Start-menu entry" test -f "$menu/Korvo Firmware Updater.lnk"
check "Start-menu uninstall entry" test -f "$menu/Uninstall Korvo Firmware Updater.lnk"
check "Apps entry" wine reg query "$key" /v DisplayName
check "installed program is the built one" cmp "$programs/korvo-updater.exe" \
    "$dir/src/app/win32/korvo-updater.exe"
check "installed command-line program is the built one" cmp "$programs/korvo-flash.exe" \
    "$dir/src/app/cli/korvo-flash.exe"

# The uninstaller runs a copy of itself from the temp folder and returns at once: wait for it.
wine "$programs/Uninstall.exe" /S
wineserver --wait
check "program folder removed" test ! -e "$programs"
check "Start-menu folder removed" test ! -e "$menu"
check "Apps entry removed" bash -c "! wine reg query '$key' /v DisplayName"

[ "$failures" = 0 ]
