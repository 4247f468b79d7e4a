# shellcheck shell=bash
# Sourced by scripts/test: installs the Firebird 3 server when missing (which
# also brings the embedded engine that opens a database file with no server),
# makes it listen on the address the tests connect to, starts it, makes a
# folder the server may create test databases in and a throwaway database
# there, and exports their coordinates.
# Safe to run again: every step checks before it acts, and the server is
# restarted only when its configuration had to change.

norva_fb_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The RemoteBindAddress lines in effect (not commented out) of a firebird.conf.
norva_fb_bind_lines() {
  grep -E '^[[:space:]]*RemoteBindAddress[[:space:]]*=' "$1" || true
}

# Makes the server configuration in $1 bind the address $2, and nothing else.
# Debian ships "RemoteBindAddress = localhost", which binds only the first
# address the resolver gives for localhost: on a host whose /etc/hosts lists
# "::1 localhost" first that is [::1], and then nothing answers on 127.0.0.1,
# where the tests connect. Answers 0 when the file was changed, 1 when it
# already bound that address.
norva_fb_bind() {
  local conf=$1 addr=$2
  local lines
  lines=$(norva_fb_bind_lines "$conf")
  local wanted="^[[:space:]]*RemoteBindAddress[[:space:]]*=[[:space:]]*${addr//./\\.}[[:space:]]*$"
  if [ -n "$lines" ] && ! printf '%s\n' "$lines" | grep -qvE "$wanted"; then
    return 1
  fi
  if [ -n "$lines" ]; then
    norva_fb_as_root sed -i -E "s/^[[:space:]]*RemoteBindAddress[[:space:]]*=.*/RemoteBindAddress = $addr/" "$conf"
  else
    printf '\n# The norva-integra tests connect to this address.\nRemoteBindAddress = %s\n' "$addr" |
      norva_fb_as_root tee -a "$conf" >/dev/null
  fi
  return 0
}

norva_fb_answers() {
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null
}

# Says why nothing answers on $2:$3: what the configuration $1 binds, what
# listens on the port, and where the server writes its own reasons.
norva_fb_explain() {
  local conf=$1 host=$2 port=$3
  local log=/var/log/firebird/firebird3.0.log
  echo "firebird: nothing answers on $host:$port (waited 30 s after starting the server)"
  local lines
  lines=$(norva_fb_bind_lines "$conf")
  echo "firebird: $conf binds: ${lines:-no RemoteBindAddress line (every address)}"
  local port_line
  port_line=$(grep -E '^[[:space:]]*RemoteServicePort[[:space:]]*=' "$conf" || true)
  [ -n "$port_line" ] && echo "firebird: $conf sets: $port_line (the tests use $port)"
  if command -v ss >/dev/null; then
    local listening
    listening=$(ss -Hltn "sport = :$port" 2>/dev/null | awk '{ print $4 }' | paste -sd ' ' -)
    echo "firebird: listening on port $port: ${listening:-nothing}"
  fi
  echo "firebird: see the server log $log and 'service firebird3.0 status'; its last lines:"
  norva_fb_as_root tail -n 20 "$log" 2>/dev/null | grep -v '^[[:space:]]*$' | tail -n 6 | sed 's/^/  /'
}

norva_fb_setup() {
  if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
    echo "firebird: installing firebird3.0-server"
    # Without a terminal debconf draws a random SYSDBA password and keeps it in
    # /etc/firebird/3.0/SYSDBA.password.
    DEBIAN_FRONTEND=noninteractive norva_fb_as_root apt-get install -y --no-install-recommends firebird3.0-server ||
      { norva_fb_as_root apt-get update && DEBIAN_FRONTEND=noninteractive norva_fb_as_root apt-get install -y --no-install-recommends firebird3.0-server; }
  fi

  local conf=/etc/firebird/3.0/firebird.conf
  local host=127.0.0.1
  local port=3050
  if norva_fb_bind "$conf" "$host"; then
    echo "firebird: $conf now binds RemoteBindAddress = $host; restarting the server"
    norva_fb_as_root service firebird3.0 restart >/dev/null
  else
    norva_fb_as_root service firebird3.0 start >/dev/null
  fi

  local pwfile=/etc/firebird/3.0/SYSDBA.password
  local password
  password=$(norva_fb_as_root sh -c ". '$pwfile' && printf '%s' \"\$ISC_PASSWORD\"")
  if [ -z "$password" ]; then
    echo "firebird: no ISC_PASSWORD in $pwfile" >&2
    return 1
  fi

  local i
  for i in $(seq 1 60); do
    norva_fb_answers "$host" "$port" && break
    sleep 0.5
  done
  norva_fb_answers "$host" "$port" || { norva_fb_explain "$conf" "$host" "$port" >&2; return 1; }

  # The server runs as the firebird user: test databases live where it may write.
  local dir=/var/lib/firebird/3.0/data/norva-test
  norva_fb_as_root install -d -o firebird -g firebird -m 0770 "$dir"
  # Databases left behind by test runs that were killed (each test drops its own).
  norva_fb_as_root find "$dir" -maxdepth 1 -name 'norva_t*_*.fdb' -mmin +120 -delete
  local db="$dir/norva_test.fdb"
  if ! norva_fb_as_root test -e "$db"; then
    printf "CREATE DATABASE '%s:%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 4096;\n" "$host" "$db" "$password" |
      isql-fb -q >/dev/null
  fi

  export NORVA_TEST_FB_HOST="$host"
  export NORVA_TEST_FB_PORT="$port"
  export NORVA_TEST_FB_USER=SYSDBA
  export NORVA_TEST_FB_PASSWORD="$password"
  export NORVA_TEST_FB_DATABASE="$db"
  export NORVA_TEST_FB_DIR="$dir"
}

norva_fb_setup
