# Shell helpers for the checks that start Tovel's window on a virtual X display: sourced by
# scripts/windows/test.sh, tests/packaging/*.sh, tests/e2e/run-standalone.sh,
# tests/daw/run-ardour.sh and bench/real-window.sh.

# Starts Xvfb on a free display (it picks the number and tells it through fd 3) with one
# screen of SIZE (1400x900 by default) and exports DISPLAY; its pid is in
# virtual_display_pid. The server keeps running when its last client disconnects.
# Usage: start_virtual_display LOG_DIR [SIZE]
start_virtual_display()
{
    local display_file="$1/xvfb.display"
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 "${2:-1400x900}x24" -nolisten tcp -noreset 3> "$display_file" 2> "$1/xvfb.log" &
    virtual_display_pid=$!

    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || return 1
    export DISPLAY=":$(head -n 1 "$display_file")"
}

stop_virtual_display()
{
    if [ -n "${virtual_display_pid:-}" ]; then
        kill "$virtual_display_pid" 2> /dev/null || true
        wait "$virtual_display_pid" 2> /dev/null || true
        virtual_display_pid=""
    fi
}

# Prints the id of the top-level window titled TITLE once the same one has been there
# for two seconds (the framework may replace its first native window while it sets the
# window up); prints nothing when none came within four minutes or the process PID ended.
# Usage: wait_for_window TITLE PID
wait_for_window()
{
    local title="$1" pid="$2" current seen=""

    for _ in $(seq 120); do
        current="$(xwininfo -root -tree 2> /dev/null | awk -v t="\"$title\": (" 'index($0, t) { print $1; exit }')"

        if [ -n "$current" ] && [ "$current" = "$seen" ]; then
            echo "$current"
            return 0
        fi

        seen="$current"
        kill -0 "$pid" 2> /dev/null || return 0
        sleep 2
    done
}

# Checks that the window WINDOW is a usable size and painted more than a flat colour,
# and keeps a screenshot of the display in FILE. Prints what is wrong and fails.
# Usage: check_window_painted WINDOW FILE
check_window_painted()
{
    local window="$1" screenshot="$2" info width height colours
    sleep 2 # let the editor paint
    info="$(xwininfo -id "$window")"
    width="$(awk '/Width:/ { print $2 }' <<< "$info")"
    height="$(awk '/Height:/ { print $2 }' <<< "$info")"

    if [ "${width:-0}" -lt 200 ] || [ "${height:-0}" -lt 150 ]; then
        echo "the window is only ${width}x${height}"
        return 1
    fi

    rm -f "$screenshot"
    import -window root "$screenshot"
    colours="$(convert "$screenshot" -format '%k' info:)"

    if [ "${colours:-0}" -le 16 ]; then
        echo "the screenshot shows only $colours colours"
        return 1
    fi

    echo "window ${width}x${height} shown; screenshot: $screenshot"
}

# Starts COMMAND in the background (output in LOG), waits for its window titled "Tovel"
# (or program_title, when set) and checks it as check_window_painted does (screenshot in FILE). Sets program_pid,
# program_window (empty when no window came) and program_report (what it saw), and fails
# when the window did not come or is wrong. stop_program ends the program.
# Usage: start_program_window FILE LOG COMMAND...
start_program_window()
{
    local screenshot="$1" log="$2"
    shift 2
    "$@" > "$log" 2>&1 &
    program_pid=$!
    program_window="$(wait_for_window "${program_title:-Tovel}" "$program_pid")"

    if [ -z "$program_window" ]; then
        program_report="no window titled \"${program_title:-Tovel}\" (see $log)"
        return 1
    fi

    program_report="$(check_window_painted "$program_window" "$screenshot")"
}

stop_program()
{
    if [ -n "${program_pid:-}" ]; then
        kill "$program_pid" 2> /dev/null || true
        wait "$program_pid" 2> /dev/null || true
        program_pid=""
    fi
}
