-- Inserts Tovel on the track, arms its "Tovel" lane in Write, sets Mode to Write and
-- rolls over the phrase with no plug-in window open. Prints the ride as the host holds
-- it, ten times a second: "ride SAMPLE DB".
local tovel = dofile (os.getenv ("TOVEL_DAW_DIR") .. "/tovel.lua")
local format = os.getenv ("PLUGIN_FORMAT")

tovel.load (os.getenv ("ARDOUR_SESSION_DIR"))
local plugin = tovel.insert (format)
plugin.control ("Tovel"):set_automation_state (ARDOUR.AutoState.Write)
plugin.set ("Mode", 1)

tovel.roll (tonumber (os.getenv ("ROLL_SECONDS")), function (sample)
    print (string.format ("ride %d %.2f", sample, plugin.get ("Tovel")))
end)

print (string.format ("rangeup %.2f", plugin.get ("Range Up")))
Session:save_state ("", false, false, false, false, false)
close_session ()
