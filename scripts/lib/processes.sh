# Shell helpers for scripts that start programs in the background and must stop every one
# of them by its own PID, also when a step fails: sourced by tests/e2e/run-standalone.sh
# and bench/real-window.sh.

# The PIDs started so far, in order; stop_started_processes ends them last first.
started=()

# True while the process exists and has not yet exited (a zombie has exited).
# Usage: is_running PID
is_running()
{
    local state
    state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2> /dev/null || true)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Asks the process to end (SIGTERM), gives it 5 seconds, then kills it, and reaps it.
# Usage: stop_process PID
stop_process()
{
    local pid=$1
    if is_running "$pid"; then
        kill -TERM "$pid" 2> /dev/null || true
        for _ in $(seq 50); do is_running "$pid" || break; sleep 0.1; done
        kill -KILL "$pid" 2> /dev/null || true
    fi
    wait "$pid" 2> /dev/null || true
}

stop_started_processes()
{
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        stop_process "${started[i]}"
    done
    started=()
}

# Starts a JACK server named $JACK_DEFAULT_SERVER on its dummy driver (48 kHz, 256 frames)
# and waits for its capture ports; its PID goes into started and jack_pid. Output in LOG.
# Usage: start_dummy_jack LOG
start_dummy_jack()
{
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime --sync --timeout 2000 -d dummy -r 48000 -p 256 > "$1" 2>&1 &
    jack_pid=$!
    started+=($jack_pid)
    for _ in $(seq 100); do jack_lsp 2> /dev/null | grep -q '^system:capture_1$' && return 0; sleep 0.1; done
    return 1
}

# The JACK server leaves its semaphores and shared memory behind, named after it.
remove_jack_leftovers()
{
    rm -f /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER}"_* /dev/shm/jack_"${JACK_DEFAULT_SERVER}"_*
}
