# Sourced by the test scripts that need a tool, a peer or a privilege the machine may lack.
# shellcheck shell=bash

# skip_test REASON...: ends a test that cannot run here as skipped (exit 77, which CTest reports
# as skipped). Under CI (CI=true) the same test fails instead, so that a green CI run means
# every road ran.
skip_test() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: cannot run: $* (CI=true, where every test must run)"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}
