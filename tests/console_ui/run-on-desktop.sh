#!/usr/bin/env bash
# Runs a Windows program under Wine on a Wine virtual desktop in a private
# Xvfb display, in the given prefix, and ends both afterwards.
#   run-on-desktop.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/../../scripts/wine-desktop.sh"
prefix=${1:?prefix}
shift
trap desktop_down EXIT
desktop_up "$prefix"
wine "$@"
