#!/usr/bin/env bash
# A Redis server for the tests: Debian's redis-server on a free port of
# the loopback address, in a private folder, persisting nothing.
#   redis-fixture.sh up DIR     starts it; DIR/port then holds its port
#   redis-fixture.sh down DIR   stops it
set -euo pipefail
action=$1
dir=$(realpath -m "$2")

# The server whose pid file is in DIR, if it still runs.
running_pid() {
  local pid
  pid=$(cat "$dir/redis.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

stop() {
  local pid
  pid=$(running_pid) || return 0
  kill "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

# Starts the server on PORT; succeeds once the server that answers there
# is the one just started (another program may hold the port).
start_on() {
  local port=$1 pid answered
  rm -f "$dir/redis.pid"
  redis-server --bind 127.0.0.1 --port "$port" --dir "$dir" --save '' --appendonly no \
    --databases 4096 --daemonize yes --pidfile "$dir/redis.pid" \
    --logfile "$dir/redis.log" >/dev/null || return 1
  for _ in $(seq 100); do
    if pid=$(running_pid); then
      answered=$(redis-cli -h 127.0.0.1 -p "$port" info server 2>/dev/null |
                 sed -n 's/^process_id:\([0-9]*\).*/\1/p')
      if [ "$answered" = "$pid" ]; then
        # The server gets the processor whenever it has work, as a store
        # serving many mail servers should: many sanitizer-built runs at
        # once on two cores would otherwise keep it from answering within
        # the runs' timeout. Where the system refuses, it runs as it is.
        chrt -f -p 1 "$pid" >/dev/null 2>&1 || true
        return 0
      fi
    elif [ -f "$dir/redis.log" ] && grep -q 'Could not create server TCP' "$dir/redis.log"; then
      return 1
    fi
    sleep 0.05
  done
  stop
  return 1
}

case $action in
  up)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    for _ in $(seq 20); do
      port=$((20000 + RANDOM % 40000))
      if start_on "$port"; then
        echo "$port" >"$dir/port"
        exit 0
      fi
      rm -f "$dir/redis.log"
    done
    echo "redis-fixture: no Redis server could be started" >&2
    exit 1
    ;;
  down)
    stop
    ;;
  *)
    echo "use: $0 up|down DIR" >&2
    exit 2
    ;;
esac
