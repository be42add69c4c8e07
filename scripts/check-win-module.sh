#!/usr/bin/env bash
# Checks the Windows module's shape: exactly the three VST3 entry points exported, and only
# system DLLs imported (the C and C++ runtimes are linked in statically).
set -euo pipefail
module=$1
objdump=x86_64-w64-mingw32-objdump

exports=$("$objdump" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
if [ "$exports" != "ExitDll GetPluginFactory InitDll " ]; then
    echo "check-win-module: unexpected exports: $exports" >&2
    exit 1
fi

system_dlls=(
    advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt
    ntdll ole32 oleaut32 opengl32 rpcrt4 shcore shell32 shlwapi user32 uxtheme version wininet
    winmm ws2_32 wsock32
)
allowed=" ${system_dlls[*]} "
for dll in $("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$allowed" in
        *" ${dll%.dll} "*) ;;
        *) echo "check-win-module: imports a non-system DLL: $dll" >&2; exit 1 ;;
    esac
done
echo "check-win-module: $(basename "$module") exports $exports and imports system DLLs only"
