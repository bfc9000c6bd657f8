#!/usr/bin/env bash
# Runs a Windows test program under Wine on two monitors: a display and a Wine prefix of
# their own (scripts/wine-env with SIGVANE_SCREENS=2), started for this run and stopped
# after it, also when called from within a one-monitor run. WINE is the loader the build's
# tests run with (its wineserver beside it); Wine's output of the run is kept in LOG
# (tests/support/wine_run.sh).
#
#   two_screens.sh BUILD_DIR LOG WINE PROGRAM [ARGUMENTS...]
set -uo pipefail
build=$1 log=$2 wine=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
export WINE64=$wine
[ -x "$(dirname "$wine")/wineserver" ] && export WINESERVER="$(dirname "$wine")/wineserver"
source "$here/../../scripts/wine-env"
SIGVANE_SCREENS=2 sigvane_wine_up "$build"
bash "$here/wine_run.sh" "$log" 2 "$WINE64" "$@"
status=$?
sigvane_wine_down
exit $status
