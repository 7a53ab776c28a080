# Sourced by the scripts: makes sure Debian packages are installed.
# ensure_packages PACKAGE...: installs what is missing when run as root
# (apt-get update, then apt-get install); otherwise names it and fails.

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      printf '%s\n' "$package"
  done
}

# The libraries every build of cmp-pack takes: its command line, its JSON
# listing and the PNG files' deflate.
library_packages=(libcli11-dev nlohmann-json3-dev zlib1g-dev)

ensure_packages() {
  local missing
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "${missing// /}" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $missing" >&2
    echo "install them with: sudo apt-get install $missing" >&2
    return 1
  fi
  echo "installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

job_count() { nproc 2>/dev/null || echo 2; }
