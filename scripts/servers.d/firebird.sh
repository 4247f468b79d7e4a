# shellcheck shell=bash
# Sourced by scripts/test: installs the Firebird 3 server when missing (which
# also brings the embedded engine that opens a database file with no server),
# starts it, makes a folder the server may create test databases in and a
# throwaway database there, and exports their coordinates.
# Safe to run again: every step checks before it acts.

norva_fb_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

norva_fb_setup() {
  if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
    echo "firebird: installing firebird3.0-server"
    # Without a terminal debconf draws a random SYSDBA password and keeps it in
    # /etc/firebird/3.0/SYSDBA.password.
    DEBIAN_FRONTEND=noninteractive norva_fb_as_root apt-get install -y --no-install-recommends firebird3.0-server ||
      { norva_fb_as_root apt-get update && DEBIAN_FRONTEND=noninteractive norva_fb_as_root apt-get install -y --no-install-recommends firebird3.0-server; }
  fi
  norva_fb_as_root service firebird3.0 start >/dev/null

  local pwfile=/etc/firebird/3.0/SYSDBA.password
  local password
  password=$(norva_fb_as_root sh -c ". '$pwfile' && printf '%s' \"\$ISC_PASSWORD\"")
  if [ -z "$password" ]; then
    echo "firebird: no ISC_PASSWORD in $pwfile" >&2
    return 1
  fi

  local i
  for i in $(seq 1 60); do
    (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && break
    sleep 0.5
  done
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null || { echo "firebird: server does not listen on 127.0.0.1:3050" >&2; return 1; }

  # The server runs as the firebird user: test databases live where it may write.
  local dir=/var/lib/firebird/3.0/data/norva-test
  norva_fb_as_root install -d -o firebird -g firebird -m 0770 "$dir"
  # Databases left behind by test runs that were killed (each test drops its own).
  norva_fb_as_root find "$dir" -maxdepth 1 -name 'norva_t*_*.fdb' -mmin +120 -delete
  local db="$dir/norva_test.fdb"
  if ! norva_fb_as_root test -e "$db"; then
    printf "CREATE DATABASE '127.0.0.1:%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 4096;\n" "$db" "$password" |
      isql-fb -q >/dev/null
  fi

  export NORVA_TEST_FB_HOST=127.0.0.1
  export NORVA_TEST_FB_PORT=3050
  export NORVA_TEST_FB_USER=SYSDBA
  export NORVA_TEST_FB_PASSWORD="$password"
  export NORVA_TEST_FB_DATABASE="$db"
  export NORVA_TEST_FB_DIR="$dir"
}

norva_fb_setup
