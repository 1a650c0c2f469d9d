# Shared by scripts/test-all and scripts/demo (sourced, not run): every command's own
# output goes into one log file, and the terminal gets one progress line per build, one
# line per failing test and ctest's summary, so that what a reader sees is the journey.
#
#   quiet_log NAME             the log build/logs/NAME.log (the last run's), its path printed
#   quiet_build WHAT CMD...    a build (cmake, ninja) as one progress line
#   quiet_tests WHAT CMD...    a ctest run: a line for each test that fails, then the summary
# Each returns the command's status; on a failure it says where the whole story is.

quiet_log() {
  mkdir -p build/logs
  ZX_LOG=$PWD/build/logs/$1.log
  : >"$ZX_LOG"
  echo "$1: the full output goes to $ZX_LOG"
}

# The line of progress on a terminal is rewritten in place; elsewhere (CI, a pipe) only
# its final form is printed.
quiet_progress() {  # quiet_progress TEXT
  [ -t 1 ] && printf '\r\033[K  %s' "$1"
  return 0
}
quiet_progress_end() {  # quiet_progress_end TEXT
  [ -t 1 ] && printf '\r\033[K'
  printf '  %s\n' "$1"
}

quiet_build() {  # quiet_build WHAT COMMAND...
  local what=$1 line status steps=""
  shift
  printf '\n--- %s: %s\n' "$what" "$*" >>"$ZX_LOG"
  set +e
  "$@" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$ZX_LOG"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      quiet_progress "$what: ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps"
    fi
  done
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -eq 0 ]; then
    quiet_progress_end "$what: done"
  else
    quiet_progress_end "$what: FAILED (status $status)"
    # The compiler's and the linker's own words, from this build's part of the log.
    awk -v mark="--- $what: $*" '$0 == mark {on = 1; next} on' "$ZX_LOG" |
      grep -E 'error|FAILED:|Error' | head -n 20 | sed 's/^/    /'
    echo "  the whole build output is in $ZX_LOG"
  fi
  return "$status"
}

quiet_tests() {  # quiet_tests WHAT COMMAND...
  local what=$1 line status summary="" name
  shift
  printf '\n--- %s: %s\n' "$what" "$*" >>"$ZX_LOG"
  set +e
  "$@" 2>&1 | {
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$ZX_LOG"
      # "  5/667 Test  #12: Suite.Name .......***Failed    0.02 sec"
      if [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ +Test\ +#[0-9]+:\ +([^ ]+)\ [^*]*(\*\*\*|Not\ Run|Exit\ code)(.*)$ ]] &&
        [[ ${BASH_REMATCH[5]} != Skipped* ]]; then
        name=${BASH_REMATCH[3]}
        [ -t 1 ] && printf '\r\033[K'
        printf '  FAILED: %s (%s)\n' "$name" "$(sed 's/^\*\**//; s/  */ /g; s/^ //' <<<"${BASH_REMATCH[4]}${BASH_REMATCH[5]}")"
      elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ +Test\ +# ]]; then
        quiet_progress "$what: ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests"
      elif [[ $line =~ ^[0-9]+%\ tests\ passed ]]; then
        summary=$line
      fi
    done
    [ -t 1 ] && printf '\r\033[K'
    if [ -n "$summary" ]; then printf '%s\n' "$summary"; fi
  }
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    echo "  $what: the failing tests' output is in $ZX_LOG"
  fi
  return "$status"
}
