#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing,
# so a machine that already has them never touches apt.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ make
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-system-dev
  qtbase5-dev libfmt-dev liblog4cxx-dev libbson-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
