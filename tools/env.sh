# Shared set-up for test.sh and run.sh: packages, locale, Wine prefix.
# Source it; it defines functions and exports the environment.

export LANG=C.UTF-8 LC_ALL=C.UTF-8   # Wine mangles non-ASCII arguments without it
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DEBIAN_FRONTEND=noninteractive

KIT_PACKAGES=(cmake g++ make googletest python3 python3-pil
  libgcrypt20-dev libexpat1-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  clang libclang-rt-14-dev
  wine wine64 fonts-wine fonts-liberation fonts-dejavu-core xvfb xauth xdotool fp-utils)

kit_install_packages() {
  # One dpkg-query for the whole list: a query per package costs seconds, and
  # run.sh calls this on every start.
  local installed missing=() p
  installed=" $(dpkg-query -W -f='${Status} ${Package}\n' "${KIT_PACKAGES[@]}" 2>/dev/null |
    sed -n 's/^install ok installed //p' | tr '\n' ' ') "
  for p in "${KIT_PACKAGES[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing packages (about a minute): ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# kit_wine_prefix DIR: a fresh Wine prefix with the fonts and settings the
# window programs and their tests expect.
kit_wine_prefix() {
  local prefix=$1
  rm -rf "$prefix"
  mkdir -p "$prefix"
  export WINEPREFIX=$prefix
  wineboot -i >/dev/null 2>&1
  wineserver -w
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null
  local reg=$prefix/kit-settings.reg
  cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\ThemeManager]
"ThemeActive"="0"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Courier New"="Liberation Mono"
"Verdana"="DejaVu Sans"
REG
  wine regedit /S "$reg" >/dev/null 2>&1
  wineserver -w
  [ -d "$prefix/drive_c/windows" ]
}
