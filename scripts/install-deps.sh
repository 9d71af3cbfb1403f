#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on a Debian machine.
# Packages already present are not asked for again.
set -euo pipefail
pkgs=(build-essential cmake pkg-config clang libclang-rt-14-dev
      libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
      libjpeg62-turbo libjpeg62-turbo-dev libjpeg-turbo-progs libturbojpeg0-dev
      libtiff-dev libtiff-tools libomp-dev libhwy-dev
      libopencv-dev libleptonica-dev libfreetype-dev fonts-liberation2 fonts-dejavu-core fonts-ocr-b
      fonts-freefont-ttf fonts-texgyre fonts-courier-prime fonts-cmu fonts-ebgaramond
      python3 python3-numpy python3-pil python3-scipy python3-opencv
      fonts-wqy-zenhei fonts-noto-cjk tesseract-ocr tesseract-ocr-osd libtesseract-dev libzbar-dev zint libimage-exiftool-perl umockdev libumockdev-dev ccache ninja-build
      g++-aarch64-linux-gnu qemu-user qemu-user-static file lld)
# The 64-bit Arm build links the target's own libraries from Debian's multiarch
# packages (libumockdev-dev:arm64 is left out: it would replace the host's).
arm_pkgs=(libusb-1.0-0-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
          libjpeg62-turbo-dev:arm64 libtiff-dev:arm64 libgomp1:arm64 libhwy-dev:arm64)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  need_update=1
fi
pkgs+=("${arm_pkgs[@]}")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
