#!/bin/bash
# A private CUPS scheduler for the lumsen tests, in a folder of its own:
#   private_cups.sh start DIR   configures and starts cupsd (socket DIR/cups.sock and a random
#                               port on 127.0.0.1), with a capture backend in a private
#                               ServerBin and three raw queues: Laser (the default), Other, and
#                               Closed (rejects jobs); each queue's jobs land in DIR/out/QUEUE/.
#   private_cups.sh jobs DIR    waits until no job is pending or printing, then writes every
#                               job of the server to DIR/jobs.txt: "id,name,state,printer-uri".
#   private_cups.sh stop DIR    ends cupsd by its process id and waits until it is gone.
#   private_cups.sh remove DIR  stops cupsd so, then removes DIR.
# Each command writes DIR/COMMAND.done at its end ("ok", or "failed: why"), and remove, which
# leaves no DIR, writes DIR.removed beside it: the Win32 tests run this script under Wine, where
# a Unix program runs on its own (its start returns at once) and neither its exit status nor
# its output comes back. The folder is the caller's to remove.
# No -e: every failure must reach finish, which writes the answer the caller waits for.
set -uo pipefail
cmd=${1:-} dir=${2:-}
[ -n "$dir" ] || { echo "usage: $0 start|jobs|stop|remove DIR" >&2; exit 2; }
export CUPS_SERVER="$dir/cups.sock" CUPS_SERVERROOT="$dir/client"
log="$dir/script.log"

finish() {  # status text
  local done="$dir/$cmd.done"
  [ "$cmd" = remove ] && done="$dir.removed"
  printf '%s\n' "$1" > "$done.tmp" && mv "$done.tmp" "$done"
  [ "$1" = ok ]
  exit $?
}

write_config() {  # port
  cat > "$dir/conf/cups-files.conf" <<END
ServerRoot $dir/conf
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
User lp
Group lp
SystemGroup root
FileDevice No
END
  cat > "$dir/conf/cupsd.conf" <<END
LogLevel info
Listen $dir/cups.sock
Listen 127.0.0.1:$1
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
END
}

# The capture backend: called without arguments it describes itself; for a job it copies the
# data (the file named as its sixth argument, or standard input) into the folder of its device
# URI "capture:FOLDER", as JOB.data, made visible only once complete.
write_backend() {
  cat > "$dir/bin/backend/capture" <<'END'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture backend of the lumsen tests"'; exit 0; fi
out=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat -- "$6"; else cat; fi > "$out/$1.part" || exit 1
mv "$out/$1.part" "$out/$1.data"
END
  chmod 755 "$dir/bin/backend/capture"
}

running() { lpstat -r 2>/dev/null | grep -q 'is running'; }

start() {
  [ "$(id -u)" = 0 ] || finish "failed: a private cupsd needs root (it runs its backends as lp)"
  [ -x /usr/sbin/cupsd ] || finish "failed: /usr/sbin/cupsd is missing"
  chmod 755 "$dir"
  mkdir -p "$dir/conf" "$dir/client" "$dir/bin/backend" "$dir/spool" "$dir/tmp" "$dir/cache" \
    "$dir/state" "$dir/log" "$dir/out" || finish "failed: cannot make folders in $dir"
  chmod 1777 "$dir/tmp"
  # cupsd runs its helpers (cups-exec) and filters from ServerBin.
  ln -s /usr/lib/cups/daemon "$dir/bin/daemon"
  ln -s /usr/lib/cups/filter "$dir/bin/filter"
  write_backend
  # The scheduler must not hold on to descriptors the caller gave this script (such as the
  # other ends of pipes the caller reads to their end).
  for fd in "/proc/$$/fd/"*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
  done
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 20000 ))
    write_config "$port"
    # The watchdog ends a scheduler that a crashed test left behind.
    setsid timeout 1800 /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
      </dev/null >>"$log" 2>&1 &
    echo $! > "$dir/cupsd.pid"
    i=0
    while [ $i -lt 300 ] && kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; do
      running && break
      sleep 0.1; i=$((i + 1))
    done
    running && break
    end_scheduler || finish "failed: cupsd $(cat "$dir/cupsd.pid") is still running"
    echo "attempt $attempt on port $port failed" >> "$log"
  done
  # Stopping waits for cupsd itself, which its watchdog reaps at once.
  pgrep -P "$(cat "$dir/cupsd.pid")" > "$dir/cupsd.pid.tmp" && mv "$dir/cupsd.pid.tmp" "$dir/cupsd.pid"
  running || finish "failed: cupsd did not start: $(tail -n 5 "$dir/log/error_log" 2>/dev/null)"
  for q in Laser Other Closed; do
    mkdir -p "$dir/out/$q" && chmod 777 "$dir/out/$q"
    lpadmin -p "$q" -E -v "capture:$dir/out/$q" >>"$log" 2>&1 || finish "failed: lpadmin -p $q"
  done
  lpadmin -d Laser >>"$log" 2>&1 || finish "failed: lpadmin -d Laser"
  cupsreject Closed >>"$log" 2>&1 || finish "failed: cupsreject Closed"
  finish ok
}

write_requests() {
  # Through the socket: Linux lets two schedulers listen on one port, so only the socket is
  # surely this one's.
  server="ipp://$(printf '%s' "$dir/cups.sock" | sed 's|/|%2F|g')"
  cat > "$dir/get-jobs.test" <<'END'
{
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword which-jobs $ENV[WHICH]
  ATTR keyword requested-attributes job-id
  STATUS successful-ok
  DISPLAY job-id
}
END
  cat > "$dir/get-job.test" <<'END'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-id,job-name,job-state,job-printer-uri
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-name
  DISPLAY job-state
  DISPLAY job-printer-uri
}
END
}

pending_jobs() {
  WHICH=not-completed ipptool -c "$server/" "$dir/get-jobs.test" 2>>"$log" | sed 1d
}

# Get-Jobs leaves out the names of jobs whose details the scheduler has put away, so each job's
# name and state come from Get-Job-Attributes.
jobs() {
  write_requests
  i=0
  while :; do
    pending=$(pending_jobs) || finish "failed: Get-Jobs"
    [ -z "$pending" ] && break
    [ $i -lt 600 ] || finish "failed: jobs still pending: $pending"
    sleep 0.1; i=$((i + 1))
  done
  ids=$(WHICH=all ipptool -c "$server/" "$dir/get-jobs.test" 2>>"$log" | sed 1d) || finish "failed: Get-Jobs"
  : > "$dir/jobs.tmp"
  for id in $(printf '%s\n' "$ids" | sort -n); do
    ipptool -c "$server/jobs/$id" "$dir/get-job.test" 2>>"$log" | sed 1d >> "$dir/jobs.tmp" ||
      finish "failed: Get-Job-Attributes $id"
  done
  mv "$dir/jobs.tmp" "$dir/jobs.txt"
  finish ok
}

# Waits up to $2 tenths of a second for process $1 to be gone (its parent, the watchdog, reaps
# it at once).
gone_within() {
  local i=0
  while kill -0 "$1" 2>/dev/null; do
    [ $i -lt "$2" ] || return 1
    sleep 0.1; i=$((i + 1))
  done
}

# Ends the scheduler by its process id: SIGTERM, and SIGKILL if it is not gone in 10 s. Only
# once the process is gone may its folder be removed or made again, since a scheduler that is
# shutting down still writes its state there.
end_scheduler() {
  local pid
  pid=$(cat "$dir/cupsd.pid" 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  gone_within "$pid" 100 && { rm -f "$dir/cupsd.pid"; return 0; }
  kill -9 "$pid" 2>/dev/null
  gone_within "$pid" 100 && { rm -f "$dir/cupsd.pid"; return 0; }
  return 1
}

stop() {
  end_scheduler || finish "failed: cupsd $(cat "$dir/cupsd.pid") is still running"
  finish ok
}

remove() {
  end_scheduler || finish "failed: cupsd $(cat "$dir/cupsd.pid") is still running"
  rm -rf -- "$dir" || finish "failed: cannot remove $dir"
  finish ok
}

if [ "$cmd" = remove ]; then rm -f "$dir.removed"; else rm -f "$dir/$cmd.done"; fi
case $cmd in
  start) start ;;
  jobs) jobs ;;
  stop) stop ;;
  remove) remove ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
