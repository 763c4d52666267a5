# A private PostgreSQL server and the application's sales database, for
# scripts that source this file (scripts/with-postgresql, scripts/run).
# Data and socket in a folder of the caller's, 127.0.0.1 on a free port, the
# programs of `pg_config --bindir`, run as the invoking user (as postgres
# under root). Trust on the socket, scram-sha-256 with a password on TCP.

pg_bin=$(pg_config --bindir)
pg_user=vekt
pg_password=vekt-test-pw
# The sales database's role: the program logs in with this password.
pg_vendas_password=velmira.307
pg_root=""
pg_port=""
pg_pid=""
pg_as_owner=()

. "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

# pg_start FOLDER: initialises and starts a server with its data in FOLDER
# (which must exist and be empty); sets pg_root, pg_port and pg_pid, the
# postmaster's process id.
pg_start() {
  pg_root=$1
  chmod 755 "$pg_root"
  pg_as_owner=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$pg_root"
    pg_as_owner=(setpriv --reuid=postgres --regid=postgres --init-groups)
  fi
  pg_port=$(free_port)
  printf '%s\n' "$pg_password" >"$pg_root/pwfile"
  [ "$(id -u)" -ne 0 ] || chown postgres:postgres "$pg_root/pwfile"
  (cd "$pg_root" && "${pg_as_owner[@]}" "$pg_bin/initdb" -D "$pg_root/data" -U "$pg_user" \
    --pwfile="$pg_root/pwfile" --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C \
    --no-sync >"$pg_root/initdb.log" 2>&1) || { cat "$pg_root/initdb.log" >&2; return 1; }
  # The lock descriptor of scripts/run is not handed to the server.
  (cd "$pg_root" && "${pg_as_owner[@]}" "$pg_bin/pg_ctl" -D "$pg_root/data" -l "$pg_root/server.log" \
    -w -t 60 -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_root -c fsync=off \
    -c synchronous_commit=off -c full_page_writes=off" start >/dev/null 9>&-) ||
    { cat "$pg_root/server.log" >&2; return 1; }
  pg_pid=$(head -n 1 "$pg_root/data/postmaster.pid")
}

# pg_stop: a fast shutdown of the server pg_start started, by its process id;
# returns once it has gone.
pg_stop() {
  [ -n "$pg_pid" ] || return 0
  kill -INT "$pg_pid" 2>/dev/null || true
  local tries=600
  while kill -0 "$pg_pid" 2>/dev/null && [ $tries -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  kill -0 "$pg_pid" 2>/dev/null && kill -KILL "$pg_pid" 2>/dev/null
  pg_pid=""
}

# pg_psql ARGS...: psql as the server's superuser over its socket.
pg_psql() {
  "$pg_bin/psql" -X -q -h "$pg_root" -p "$pg_port" -U "$pg_user" -v ON_ERROR_STOP=1 "$@"
}

# pg_vendas DATABASE ENCODING BASE: the sales database: role vendas with the
# program's password (made once), schema and sample rows of tools/vendas
# dated BASE (yyyy-mm-dd), in Pará's time zone (dataregistro defaults to
# LOCALTIMESTAMP).
pg_vendas() {
  local db=$1 encoding=$2 base=$3
  local sql
  sql=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/vendas" && pwd)
  pg_psql -d postgres -tA -c "SELECT 1 FROM pg_roles WHERE rolname = 'vendas'" | grep -q 1 ||
    pg_psql -d postgres -c "CREATE ROLE vendas LOGIN PASSWORD '$pg_vendas_password'" \
      -c "ALTER ROLE vendas SET search_path = vendas, public"
  pg_psql -d postgres \
    -c "CREATE DATABASE $db OWNER vendas TEMPLATE template0 ENCODING '$encoding' LC_COLLATE 'C' LC_CTYPE 'C'" \
    -c "ALTER DATABASE $db SET timezone = 'America/Belem'"
  "$pg_bin/psql" -X -q -h "$pg_root" -p "$pg_port" -U vendas -d "$db" -v ON_ERROR_STOP=1 \
    -v base="$base" -f "$sql/schema.sql" -f "$sql/sample.sql"
}
