# Sourced by the benchmarks' run.sh scripts: starts an Xvfb display for them.
# start_xvfb NAME NUM GEOMETRY LOG_DIR: Xvfb on :NUM at GEOMETRY (e.g. 1920x1280x24), its log in
# LOG_DIR/xvfb.log; sets xvfb_pid (the caller's cleanup kills it) and exports DISPLAY; once the
# server answers it returns, else it prints the log and exits with NAME in the message.
start_xvfb() {
  local name=$1 num=$2 geometry=$3 dir=$4
  # A server already on that display would answer in place of ours, at its own screen size.
  local lock=/tmp/.X$num-lock
  if xdpyinfo -display ":$num" >/dev/null 2>&1 || { [[ -r $lock ]] && kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null; }; then
    echo "$name: display :$num is already in use; give the bench another display number"
    exit 1
  fi
  Xvfb ":$num" -screen 0 "$geometry" -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$num"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  if ! kill -0 "$xvfb_pid" 2>/dev/null || ! xdpyinfo >/dev/null 2>&1; then
    echo "$name: Xvfb :$num did not start"; cat "$dir/xvfb.log"; exit 1
  fi
}
