# Shell helper for the Windows checks: whether Tovel's editor keeps painting after its
# first frame, judged by what changes on screen when it is used. Sourced by
# scripts/windows/test.sh; needs xwininfo, xdotool and ImageMagick.

# Places in the editor's own coordinates, at its design size of 1120 x 680: the Write
# button (above its label), the Target knob, and the status line's left part along the
# bottom (its right end holds the resize corner, drawn from the first frame on).
editor_width=1120
editor_height=680
write_button_x=746 write_button_y=24
target_knob_x=771 target_knob_y=159
write_button_area="90x30+701+20"
target_knob_area="110x110+716+104"
status_line_area="700x44+0+636"

# Pixels that differ between the same AREA (WxH+X+Y, in the window) of two screenshots;
# nothing when they cannot be compared.
changed_pixels()
{
    compare -metric AE -fuzz 10% "$1[$3]" "$2[$3]" null: 2>&1 | awk '$1 ~ /^[0-9]+$/ { print $1 }'
}

# The share (0 to 1) of bright pixels in an AREA of a screenshot: text on the dark panel
# (the status line's words cover about 0.4 % of its area, its empty panel none).
bright_share()
{
    convert "$1[$2]" -colorspace Gray -threshold 50% -format '%[fx:mean]' info:
}

# An area in editor coordinates moved to the window's, where the editor sits at the
# bottom, as far from the left edge as from the right and the bottom.
in_window()
{
    local size="${1%%+*}" place="${1#*+}"
    echo "$size+$((editor_left + ${place%%+*}))+$((editor_top + ${place#*+}))"
}

# Clicks Write and turns Target in the editor in WINDOW, and fails unless the button and
# the knob are painted anew and the status line is drawn. Screenshots go to
# PREFIX-first.png, PREFIX-write.png and PREFIX-target.png; repaint_report says what
# was seen.
# Usage: check_editor_repaints WINDOW PREFIX
check_editor_repaints()
{
    local window="$1" prefix="$2" info width height changed share problems=()
    info="$(xwininfo -id "$window")"
    width="$(awk '/Width:/ { print $2 }' <<< "$info")"
    height="$(awk '/Height:/ { print $2 }' <<< "$info")"
    editor_left=$(((width - editor_width) / 2))
    editor_top=$((height - editor_left - editor_height))

    if [ "$editor_left" -lt 0 ] || [ "$editor_top" -lt 0 ]; then
        repaint_report="the window is ${width}x${height}, too small for the editor at its design size"
        return 1
    fi

    sleep 2 # the first frame
    import -window "$window" "$prefix-first.png"

    local button="$(in_window "$write_button_area")" knob="$(in_window "$target_knob_area")"
    xdotool mousemove --window "$window" $((editor_left + write_button_x)) $((editor_top + write_button_y)) click 1
    sleep 1
    import -window "$window" "$prefix-write.png"

    local x=$((editor_left + target_knob_x)) y=$((editor_top + target_knob_y)) step
    xdotool mousemove --window "$window" "$x" "$y" mousedown 1
    for step in 1 2 3 4 5 6; do xdotool mousemove --window "$window" "$x" $((y - 8 * step)); sleep 0.05; done
    xdotool mouseup 1
    sleep 1
    import -window "$window" "$prefix-target.png"

    changed="$(changed_pixels "$prefix-first.png" "$prefix-write.png" "$button")"
    [ "${changed:-0}" -ge 200 ] || problems+=("clicking Write changed ${changed:-no} pixels of the button")
    changed="$(changed_pixels "$prefix-write.png" "$prefix-target.png" "$knob")"
    [ "${changed:-0}" -ge 200 ] || problems+=("turning Target changed ${changed:-no} pixels of the knob")
    share="$(bright_share "$prefix-target.png" "$(in_window "$status_line_area")")"
    awk -v s="$share" 'BEGIN { exit !(s > 0.001) }' || problems+=("no status line (bright share $share)")

    repaint_report="Write button and Target knob repainted, status line drawn (bright share $share)"
    if [ ${#problems[@]} -ne 0 ]; then
        repaint_report="$(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')"
        return 1
    fi
}
