#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing. Idempotent; must run as root when anything is
# missing. Usage: scripts/setup.sh [build|test|bench|run]
set -euo pipefail

what="${1:-test}"

build_pkgs=(g++ dpkg-dev cmake make pkg-config libgtest-dev libgmock-dev libboost-dev
  libpcre2-dev libglib2.0-dev libacl1-dev libsystemd-dev libcrypt-dev qt6-base-dev
  libbenchmark-dev acl ccache scdoc)
test_pkgs=(chromium xvfb trayer xdotool x11-utils imagemagick
  systemd strace procps psmisc file dpkg-dev curl python3 clang-14 libclang-rt-14-dev clang-format
  iproute2 lintian prometheus locales)
bench_pkgs=(hyperfine rsync wrk nginx-light time gnuplot-nox vde-switch vde-wirefilter)

pkgs=("${build_pkgs[@]}")
case "$what" in
  build|run) ;;
  test) pkgs+=("${test_pkgs[@]}") ;;
  bench) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 [build|test|bench|run]" >&2; exit 2 ;;
esac

# Node.js may come from elsewhere than Debian (the machine image ships one);
# take Debian's only when there is none.
if [ "$what" != build ] && [ "$what" != run ] && ! command -v npm >/dev/null 2>&1; then
  pkgs+=(nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run this script as root)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi
