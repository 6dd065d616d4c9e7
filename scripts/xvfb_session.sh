# Sourced by the scripts that run the window on a private X server (the end-to-end tests and the
# screenshot). Gives them a scratch folder $work, a cleanup on exit that stops the window
# ($app_pid) and the server, poll, start_xvfb, which exports DISPLAY, and the helpers the
# end-to-end tests share: fail, find_window, click and ended.

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    # Waited for: a server still shutting down removes its socket late, and could take the
    # socket of the next test's server, which reused the display number, with it.
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# True when process $1 is given and has ended (or is a zombie waiting to be collected).
gone() {
    [ -n "$1" ] && { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
}

# Runs "$@" every 0.1 s until it succeeds. A busy machine (a full test run on two cores) may take
# many seconds to start the server, the window or a dialog, so it waits up to a minute; it gives
# up at once when the X server or the program has ended, which is a real error, not a slow
# machine.
poll() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || return 1
        if gone "$xvfb_pid" || gone "$app_pid"; then
            # One last look: what is waited for may be that very end.
            "$@"
            return
        fi
        sleep 0.1
    done
}

# Xvfb picks a free display and writes its number to fd 3 once it accepts clients. XVFB_SCREEN
# sets the screen's size and depth (1024x768x24 when unset).
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    if ! poll test -s "$work/display"; then
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}

# The visible windows and their titles, on standard error.
show_windows() {
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        echo "  window $id: '$(xdotool getwindowname "$id" 2>/dev/null)'" >&2
    done
}

# Ends the test with a message, named after the script: what is on the screen, whether the
# program had ended, and what the program wrote to $work/kestrune.log.
fail() {
    name=$(basename "$0" .sh)
    echo "$name: $*" >&2
    if [ -n "$xvfb_pid" ] && [ -n "${DISPLAY:-}" ]; then
        show_windows
    fi
    gone "$app_pid" && echo "$name: the program had ended" >&2
    [ -s "$work/kestrune.log" ] && cat "$work/kestrune.log" >&2
    exit 1
}

# True when a visible window's whole title matches the pattern $1 (ASCII only: how xdotool
# matches other characters depends on the locale it runs in); its id is then in $found.
find_window() {
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$found" ]
}

# Clicks at $1,$2 in the client area of $window.
click() {
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# True when the window's program has ended.
ended() {
    gone "$app_pid"
}
