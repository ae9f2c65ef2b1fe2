# Sourced by the scripts beside it: makes sure Debian packages are installed.

# need_packages PACKAGE...: returns when every package is installed. Run as
# root, it first installs those that are missing (adding the i386
# architecture when one of them is an :i386 package); run as anyone else, it
# prints the one line that would install them and exits with status 1.
need_packages() {
  local missing=() package foreign=""
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    foreign="dpkg --add-architecture i386"
  fi
  if [ "$(id -u)" != 0 ]; then
    local line="sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    [ -n "$foreign" ] && line="sudo $foreign && $line"
    echo "Missing packages; install them with:" >&2
    echo "  $line" >&2
    exit 1
  fi
  [ -n "$foreign" ] && $foreign
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}
