# shellcheck shell=bash
# Sourced by scripts/test: installs PostgreSQL when missing, starts it, makes
# sure the test role and its database exist, and exports their coordinates.
# Safe to run again: every step checks before it acts. The role's password is
# drawn once per machine and kept in a root-only file.

norva_pg_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Waits up to 30 s for the server on port $1 to answer; $2 names it in the complaint.
norva_pg_wait() {
  local i
  for i in $(seq 1 60); do
    pg_isready -q -h 127.0.0.1 -p "$1" && return 0
    sleep 0.5
  done
  echo "$2: server on port $1 does not answer" >&2
  return 1
}

norva_pg_setup() {
  local state=/var/lib/norva-test
  if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q 'install ok installed'; then
    echo "postgres: installing postgresql"
    DEBIAN_FRONTEND=noninteractive norva_pg_as_root apt-get install -y --no-install-recommends postgresql ||
      { norva_pg_as_root apt-get update && DEBIAN_FRONTEND=noninteractive norva_pg_as_root apt-get install -y --no-install-recommends postgresql; }
  fi
  norva_pg_as_root service postgresql start >/dev/null

  local port
  port=$(pg_lsclusters -h | awk '$4 == "online" { print $3; exit }')
  if [ -z "$port" ]; then
    echo "postgres: no cluster is online after 'service postgresql start'" >&2
    return 1
  fi
  norva_pg_wait "$port" postgres || return 1

  norva_pg_as_root mkdir -p "$state"
  norva_pg_as_root chmod 700 "$state"
  if ! norva_pg_as_root test -s "$state/pg.password"; then
    norva_pg_as_root sh -c "umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > '$state/pg.password'"
  fi
  local password
  password=$(norva_pg_as_root cat "$state/pg.password")

  # The role may create databases (each test makes its own) and gets a short
  # deadlock check so the deadlock tests do not wait a whole second.
  # psql runs as postgres from /, a folder it may enter: from the caller's
  # folder (often root's home) it would warn that it cannot change into it.
  (cd / && norva_pg_as_root runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -p "$port" -d postgres -v pw="$password") <<'SQL'
SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'norva_test') AS missing \gset
\if :missing
CREATE ROLE norva_test LOGIN CREATEDB;
\endif
ALTER ROLE norva_test WITH LOGIN CREATEDB PASSWORD :'pw';
ALTER ROLE norva_test SET deadlock_timeout = '200ms';
SELECT NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'norva_test') AS nodb \gset
\if :nodb
CREATE DATABASE norva_test OWNER norva_test ENCODING 'UTF8' TEMPLATE template0;
\endif
-- Databases left behind by test runs that were killed (each test drops its
-- own). WITH (FORCE) ends the sessions still on them from PostgreSQL 13 on;
-- before that they are ended first. A database another run is dropping
-- meanwhile has no file to read: missing_ok.
CREATE TEMPORARY VIEW sobras AS SELECT datname FROM pg_database
 WHERE datname ~ '^norva_t[0-9]+_[0-9]+$'
   AND (pg_stat_file('base/' || oid || '/PG_VERSION', true)).modification < now() - interval '2 hours';
SELECT current_setting('server_version_num')::int >= 130000 AS forca \gset
\if :forca
SELECT format('DROP DATABASE %I WITH (FORCE)', datname) FROM sobras \gexec
\else
SELECT count(pg_terminate_backend(pid)) AS encerradas FROM pg_stat_activity WHERE datname IN (SELECT datname FROM sobras) \gset
SELECT format('DROP DATABASE %I', datname) FROM sobras \gexec
\endif
SQL

  export NORVA_TEST_PG_HOST=127.0.0.1
  export NORVA_TEST_PG_PORT="$port"
  export NORVA_TEST_PG_USER=norva_test
  export NORVA_TEST_PG_PASSWORD="$password"
  export NORVA_TEST_PG_DATABASE=norva_test
}

norva_pg_setup

# A second cluster that speaks TLS only with a certificate of a test CA made
# here at run time (never a key kept in the repository), for the tests of
# TI.ini's sslmode, sslrootcert and channel_binding. The CA's key is thrown
# away once the server's certificate is signed; a second CA, which signed
# nothing, stands for a certificate that does not verify. The certificates
# are made again a day before they expire. Its failure does not stop the main
# server's tests: the TLS tests then skip, naming NORVA_TEST_PG_TLS_PORT.
norva_pg_tls_make_certs() {
  local dir=$1
  local tmp
  tmp=$(mktemp -d) || return 1
  (
    set -e
    cd "$tmp"
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=norva-integra test CA" \
      -keyout ca.key -out ca.pem 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=norva-integra other test CA" \
      -keyout outra.key -out outra-ca.pem 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName = IP:127.0.0.1\nextendedKeyUsage = serverAuth\n' > ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
      -extfile ext.cnf -out server.crt 2>/dev/null
  ) || { rm -rf "$tmp"; return 1; }
  norva_pg_as_root install -m 0644 "$tmp/ca.pem" "$tmp/outra-ca.pem" "$dir/"
  norva_pg_as_root install -o postgres -g postgres -m 0644 "$tmp/server.crt" "$dir/"
  norva_pg_as_root install -o postgres -g postgres -m 0600 "$tmp/server.key" "$dir/"
  rm -rf "$tmp"
}

norva_pg_tls_setup() {
  local cluster=norva_tls
  # Not under /var/lib/norva-test, which only root may enter: the server reads its files here.
  local dir=/var/lib/postgresql/norva-tls
  local version
  version=$(pg_lsclusters -h | awk '$2 == "main" { print $1; exit }')
  [ -n "$version" ] || version=$(pg_lsclusters -h | awk '{ print $1; exit }')
  [ -n "$version" ] || { echo "postgres-tls: no PostgreSQL cluster to take the version from" >&2; return 1; }

  norva_pg_as_root install -d -o postgres -g postgres -m 0755 "$dir"
  local renewed=0
  if ! norva_pg_as_root test -s "$dir/server.crt" ||
     ! norva_pg_as_root openssl x509 -checkend 86400 -noout -in "$dir/server.crt" >/dev/null 2>&1; then
    norva_pg_tls_make_certs "$dir" || { echo "postgres-tls: cannot make the test certificates" >&2; return 1; }
    renewed=1
  fi

  if ! pg_lsclusters -h | awk -v c="$cluster" '$2 == c { found = 1 } END { exit !found }'; then
    norva_pg_as_root pg_createcluster "$version" "$cluster" >/dev/null ||
      { echo "postgres-tls: pg_createcluster failed" >&2; return 1; }
  fi
  local conf="/etc/postgresql/$version/$cluster/conf.d/norva-tls.conf"
  local wanted
  wanted=$(printf "ssl = on\nssl_cert_file = '%s'\nssl_key_file = '%s'\nlisten_addresses = '127.0.0.1'\npassword_encryption = scram-sha-256\n" \
    "$dir/server.crt" "$dir/server.key")
  local changed=0
  if [ "$(norva_pg_as_root cat "$conf" 2>/dev/null)" != "$wanted" ]; then
    printf '%s\n' "$wanted" | norva_pg_as_root tee "$conf" >/dev/null
    changed=1
  fi

  local port status
  port=$(pg_lsclusters -h | awk -v c="$cluster" '$2 == c { print $3; exit }')
  status=$(pg_lsclusters -h | awk -v c="$cluster" '$2 == c { print $4; exit }')
  if [ "$status" = online ] && { [ "$changed" = 1 ] || [ "$renewed" = 1 ]; }; then
    norva_pg_as_root pg_ctlcluster "$version" "$cluster" restart
  elif [ "$status" != online ]; then
    norva_pg_as_root pg_ctlcluster "$version" "$cluster" start
  fi
  norva_pg_wait "$port" postgres-tls || return 1

  (cd / && norva_pg_as_root runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -p "$port" -d postgres \
     -v pw="$NORVA_TEST_PG_PASSWORD") <<'SQL' || return 1
SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'norva_test') AS missing \gset
\if :missing
CREATE ROLE norva_test LOGIN;
\endif
ALTER ROLE norva_test WITH LOGIN PASSWORD :'pw';
SELECT NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = 'norva_test') AS nodb \gset
\if :nodb
CREATE DATABASE norva_test OWNER norva_test ENCODING 'UTF8' TEMPLATE template0;
\endif
SQL

  export NORVA_TEST_PG_TLS_PORT="$port"
  export NORVA_TEST_PG_TLS_CA="$dir/ca.pem"
  export NORVA_TEST_PG_TLS_OTHER_CA="$dir/outra-ca.pem"
}

norva_pg_tls_setup || echo "postgres-tls: the TLS server is not ready; its tests will skip" >&2
