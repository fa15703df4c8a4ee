#!/usr/bin/env bash
# The demo's velkd section: velkd against two terminals played by termsim, in
# a folder of its own. It imports cards, lets velkd fetch the terminals'
# records and push their lists, has a terminal call in with a card the site
# admits and with one it does not, and shows the decisions, the events and the
# terminals' status. Exits non-zero when anything misbehaves.
# usage: scripts/velkd_demo.sh BUILD_DIR   (its bin/ holds velkd and termsim)
set -euo pipefail
bin="$(cd "${1:?usage: velkd_demo.sh BUILD_DIR}" && pwd)/bin"
dir=$(mktemp -d /tmp/velkd_demoXXXXXX)
sim_pid=""
velkd_pid=""
cleanup() {
  for pid in $velkd_pid $sim_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "velkd demo: $*" >&2
  [ -f "$dir/velkd.log" ] && sed 's/^/  | /' "$dir/velkd.log" >&2
  exit 1
}
# Waits up to 10 s until the file holds the text at least N times.
wait_for() { # FILE TEXT N
  for _ in $(seq 200); do
    [ "$(grep -c -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ] && return 0
    sleep 0.05
  done
  fail "no \"$2\" in $(basename "$1") after 10 s"
}
# One call as a terminal makes it: a real-time record frame (command 03, the
# card in bytes 4-7 of the record), then the host's answer; prints the answer's
# payload byte (00 allow, 01 deny as velkd.conf says).
call_in() { # PORT ADDRESS CARD(8 hex digits)
  local record=(01 00 00 00 ${3:0:2} ${3:2:2} ${3:4:2} ${3:6:2})
  record+=($(date -u +'20 %y %m %d %H %M %S'))
  while [ ${#record[@]} -lt 28 ]; do record+=(00); done
  local frame=(A5 A5 "$(printf %02X "$2")" 00 1F 00 03 "${record[@]}") sum=0 b
  for b in 03 "${record[@]}"; do sum=$((sum + 16#$b)); done
  frame+=("$(printf %02X $((sum & 255)))" "$(printf %02X $((sum >> 8)))")
  local answer
  answer=$(exec 3<>"/dev/tcp/127.0.0.1/$1" && printf "$(printf '\\x%s' "${frame[@]}")" >&3 &&
           timeout 5 od -An -v -tx1 <&3 | tr -s ' \n' ' ')
  set -- $answer
  [ $# -ge 10 ] || fail "no whole answer to the call (got: $answer)"
  echo "$8"
}

echo "== velkd: the site's host service against two terminals (termsim)"
"$bin/termsim" --fleet 2 --base-port 0 --records 30 >"$dir/termsim.log" 2>&1 </dev/null &
sim_pid=$!
wait_for "$dir/termsim.log" "terminals ready" 1
grep -o 'terminal [0-9]* on tcp [0-9.:]*' "$dir/termsim.log" |
  awk '{print "tcp " $5 " " $2}' >"$dir/terminals"
port=$((20000 + RANDOM % 10000))
cat >"$dir/velkd.conf" <<EOF
store = sqlite:site.db
terminals = terminals
listen = $port
http_listen = 0
poll_interval_ms = 300
EOF
velkd() { "$bin/velkd" --config "$dir/velkd.conf" "$@"; }
printf 'card,group,valid_from,valid_to\n1A2B3C4D,staff\n00C0FFEE,staff,2020-01-01,2020-12-31\n' \
  >"$dir/cards.csv"
velkd schedules set office "Mon-Sun 00:00-24:00"
velkd groups set staff office
velkd cards import "$dir/cards.csv"
"$bin/velkd" --config "$dir/velkd.conf" >"$dir/velkd.log" 2>&1 &
velkd_pid=$!
wait_for "$dir/velkd.log" "velkd: ready" 1
wait_for "$dir/velkd.log" "list pushed" 2
for _ in $(seq 200); do
  [ "$(velkd events export | grep -c '^[0-9]*,record,' || true)" -ge 60 ] && break
  sleep 0.05
done
echo "-- velkd's log so far"
sed 's/^/  /' "$dir/velkd.log"
echo "-- terminal 1 calls in: card 1A2B3C4D (staff), then 00C0FFEE (its validity ended)"
allow=$(call_in "$port" 1 1A2B3C4D)
deny=$(call_in "$port" 1 00C0FFEE)
echo "  answers: $allow (allow) and $deny (deny)"
[ "$allow" = 00 ] || fail "card 1A2B3C4D was not admitted (answer $allow)"
[ "$deny" = 01 ] || fail "card 00C0FFEE was admitted (answer $deny)"
echo "-- velkd events export (the last lines of $(velkd events export | tail -n +2 | wc -l) events)"
velkd events export | (head -1; tail -6) | cut -c1-150 | sed 's/^/  /'
echo "-- velkd terminals"
velkd terminals | sed 's/^/  /'
records=$(velkd events export --json | grep -c '"kind":"record"' || true)
[ "$records" -eq 60 ] || fail "$records records stored, not the terminals' 60"
velkd terminals | grep -q "2 terminals, 0 not in step" || fail "the terminals' lists are not in step"
kill -TERM "$velkd_pid"
wait "$velkd_pid" || fail "velkd did not end well on SIGTERM"
velkd_pid=""
echo "== velkd: every record stored once, lists in step, calls decided and stored"
