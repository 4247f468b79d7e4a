# shellcheck shell=bash
# Sourced by scripts/test: installs PostgreSQL when missing, starts it, makes
# sure the test role and its database exist, and exports their coordinates.
# Safe to run again: every step checks before it acts. The role's password is
# drawn once per machine and kept in a root-only file.

norva_pg_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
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
  local i
  for i in $(seq 1 60); do
    pg_isready -q -h 127.0.0.1 -p "$port" && break
    sleep 0.5
  done
  pg_isready -q -h 127.0.0.1 -p "$port" || { echo "postgres: server on port $port does not answer" >&2; return 1; }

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
