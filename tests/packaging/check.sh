# Sourced by the packaging tests: `check DESCRIPTION COMMAND...` runs the command, counts it
# as passed or failed, and shows a failure's output; `checks_done NAME` prints the counts and
# fails when any check failed. Needs $log, a file for the output.
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/  /' "$log"
  fi
}
checks_done() {
  echo "$1: $passed passed, $failed failed"
  ((failed == 0))
}
