# Sourced by the benchmarks that drive the torvane program itself in a real window on DISPLAY
# (an Xvfb display, no window manager), the way a user does: keys and clicks through X.
# Needs $helpers (the build's bench/helpers) and $torvane_bin; the caller's cleanup kills
# $torvane_pid.
#   tv_start HOME SESSION_JSON  starts torvane with the data folder HOME/data, whose
#                               session.json is SESSION_JSON (and the variables of the array
#                               tv_extra_env, NAME=VALUE each); sets torvane_pid and tv_win
#   tv_new_vault PASSWORD       answers the first start's form: a new vault with that password
#   tv_unlock PASSWORD          answers the unlock screen of an existing vault
#   tv_fail MESSAGE             prints the message and the end of torvane's log, and exits
#   until_ok SECONDS CMD...     runs CMD every 0.1 s until it succeeds (fails after SECONDS)
#   tv_geometry                 prints the window's x, y, width and height
#   tv_search_keys N            sets `sequence` to N keys that type $tv_search_word ("host-12")
#                               and erase it again, over and over
# The dark theme's primary button (the unlock form's, a dialog's) is found by its colour.
tv_primary=1f5f8b
torvane_pid='' tv_win='' tv_log=''
tv_extra_env=()
until_ok() {
  local bound=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$bound"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
tv_fail() {
  echo "${tv_bench_name:-bench}: $*"
  [[ -n "$tv_log" ]] && tail -20 "$tv_log"
  exit 1
}
tv_geometry() {
  xdotool getwindowgeometry --shell "$tv_win" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END {print x, y, w, h}'
}
tv_search_word=(h o s t minus 1 2)
tv_search_keys() {
  sequence=()
  while (( ${#sequence[@]} < $1 )); do
    sequence+=("${tv_search_word[@]}" BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace)
  done
  sequence=("${sequence[@]:0:$1}")
}
tv_window() { xdotool search --onlyvisible --name '^Torvane$' | head -1; }
tv_has_window() { [[ -n "$(tv_window)" ]]; }
tv_start() {
  local home=$1
  mkdir -p "$home/data"
  printf '%s\n' "$2" >"$home/data/session.json"
  tv_log=$home/torvane.log
  tv_env=(env HOME="$home" TORVANE_DATA_DIR="$home/data" TORVANE_LOG=info QT_QPA_PLATFORM=xcb SHELL=/bin/bash "${tv_extra_env[@]}")
  "${tv_env[@]}" "$torvane_bin" >"$tv_log" 2>&1 &
  torvane_pid=$!
  until_ok 30 tv_has_window || tv_fail "the torvane window did not show"
  tv_win=$(tv_window)
}
tv_button() { "$helpers/x_probe" box $tv_primary || true; }
# tv_submit: Return on the form, then waits until its button has gone.
tv_submit() {
  local before; before=$(tv_button)
  xdotool key Return
  form_gone() { [[ "$(tv_button)" != "$before" ]]; }
  until_ok 30 form_gone || tv_fail "the form stayed"
  sleep 0.5
}
tv_new_vault() {
  xdotool windowfocus --sync "$tv_win"
  xdotool type --delay 15 "$1"; xdotool key Tab; xdotool type --delay 15 "$1"
  tv_submit
}
tv_unlock() {
  xdotool windowfocus --sync "$tv_win"
  xdotool type --delay 15 "$1"
  tv_submit
}
# goal_verdict VALUE GOAL: "goal met" when VALUE <= GOAL, else says plainly that it is missed.
goal_verdict() {
  if [[ $1 == fail || $1 == - || -z $1 ]]; then echo "GOAL NOT MEASURED"; return; fi
  awk -v v="$1" -v g="$2" 'BEGIN {if (v <= g) print "goal met"; else print "GOAL MISSED"}'
}
