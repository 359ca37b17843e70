#!/bin/sh
# One wineserver for a whole Wine test run: "start" before the first test,
# "stop" after the last. A server that exits between two tests now and then
# fails the next start ("recvmsg: Connection reset by peer"). The server
# outlives the test that starts it, so it must hold none of the test's
# pipes: its standard streams go to /dev/null.
set -u
case "${1-}" in
  start)
    prefix=${WINEPREFIX:-$HOME/.wine}
    # The first start sets up the prefix, which takes some seconds.
    if [ ! -d "$prefix" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 || exit 1
    fi
    # 2: a server is up already. One left by an earlier start exits within
    # seconds and is replaced; one started with -p by the user stays, and
    # serves the run.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
      wineserver -p </dev/null >/dev/null 2>&1
      status=$?
      [ $status -eq 2 ] || break
      sleep 1
    done
    [ $status -eq 0 ] || [ $status -eq 2 ] || exit 1
    # The first program started on a server starts Wine's own services, which
    # stay up with it and keep that program's standard streams: started here
    # they keep /dev/null, not a test's pipes.
    wineboot </dev/null >/dev/null 2>&1
    exit 0
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac
