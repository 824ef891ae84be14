-- Puts the ride the host saw in Write (RIDE_FILE, lines "ride SAMPLE DB") into the
-- "Tovel" lane, sets Mode to Read with the lane playing, and exports the session's
-- range as a WAV into EXPORT_DIR. The Target moves far down first: were Tovel still
-- riding by itself, the export would follow a ride of its own, not the lane.
local tovel = dofile (os.getenv ("TOVEL_DAW_DIR") .. "/tovel.lua")
local format = os.getenv ("PLUGIN_FORMAT")

tovel.load (os.getenv ("ARDOUR_SESSION_DIR"))
local plugin = tovel.find (format)
local lane = plugin.control ("Tovel")
local list = lane:alist ()
list:clear_list ()

local points = 0
for line in io.lines (os.getenv ("RIDE_FILE")) do
    local sample, db = line:match ("^ride (%d+) (%S+)$")
    if sample then
        list:add (Temporal.timepos_t (tonumber (sample)), plugin.toHost ("Tovel", tonumber (db)), false, false)
        points = points + 1
    end
end
assert (points > 0, "no ride to play back")

lane:set_automation_state (ARDOUR.AutoState.Play)
plugin.set ("Mode", 2)
plugin.set ("Target", -36)

local range = Session:locations ():session_range_location ()
local export = Session:simple_export ()
export:set_name ("ridden")
export:set_folder (os.getenv ("EXPORT_DIR"))
export:set_range (range:start ():samples (), range:_end ():samples ())
export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348")
assert (export:run_export (), "the export failed")
print ("exported", range:start ():samples (), range:_end ():samples ())
close_session ()
