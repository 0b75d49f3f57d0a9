#!/usr/bin/env bash
# Ends the Wine server of the prefix in WINEPREFIX, and removes what Wine
# leaves of it in the temporary folder: Debian's Wine makes a wine-XXXXXX
# folder there for each server it starts, holding server-DEVICE-INODE (the
# prefix's), and removes none. (It cannot be sent elsewhere: Debian 13's
# Wine crashes when TMPDIR is set.)
#
#   WINEPREFIX=PREFIX tests/stop_wine.sh WINESERVER
#   WINEPREFIX=PREFIX tests/stop_wine.sh --ended   the server has ended: only removes
#   WINEPREFIX=PREFIX tests/stop_wine.sh --name    only prints server-DEVICE-INODE
set -uo pipefail

server=
[ ! -d "$WINEPREFIX" ] ||
  server=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
if [ "$1" = --name ]; then
  echo "$server"
  exit 0
fi

if [ "$1" != --ended ]; then
  "$1" --kill 2> /dev/null
  timeout 10 "$1" --wait 2> /dev/null
fi
[ -n "$server" ] || exit 0
for folder in /tmp/wine-*/"$server"; do
  [ ! -d "$folder" ] || rm -rf "${folder%/*}"
done
exit 0
