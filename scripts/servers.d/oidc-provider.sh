# shellcheck shell=bash
# Sourced by scripts/test: installs the standards-strict OAuth server the API
# tests ask for a token (npm's oidc-provider) into the build folder, so that no
# test waits for npm, and exports where it is. The tests install it themselves
# when this did not run; they skip, saying why, only when npm is unreachable.
norva_oidc_setup() {
  local root build
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build="${NORVA_BUILD_DIR:-$root/build}"
  if "$root/scripts/peers/oidc-provider/instala" "$build/peers/oidc-provider"; then
    export NORVA_TEST_OIDC_PROVIDER_DIR="$build/peers/oidc-provider"
  else
    echo "oidc-provider: not installed (status $?); its tests will try again or skip" >&2
  fi
}
norva_oidc_setup
