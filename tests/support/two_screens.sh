#!/usr/bin/env bash
# Runs a Windows test program under Wine on two monitors: a display and a Wine prefix of
# their own (scripts/wine-env with SIGVANE_SCREENS=2), started for this run and stopped
# after it, also when called from within a one-monitor run.
#
#   two_screens.sh BUILD_DIR PROGRAM [ARGUMENTS...]
set -uo pipefail
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/wine-env"
SIGVANE_SCREENS=2 sigvane_wine_up "$build"
bash "$here/wine_run.sh" "$WINE64" "$@"
status=$?
sigvane_wine_down
exit $status
