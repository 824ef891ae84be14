-- Makes an Ardour session with one stereo track "Vocal" holding one region of
-- RECORD_SECONDS, recorded from the Dummy backend's silence; the caller puts the phrase
-- into the region's files afterwards.
local dir = assert (os.getenv ("ARDOUR_SESSION_DIR"))
local seconds = assert (tonumber (os.getenv ("RECORD_SECONDS")))

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Silence")
assert (create_session (dir, "ride", 48000), "cannot create the session")

local track = Session:new_audio_track (2, 2, nil, 1, "Vocal", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
-- The transport can start before the arming has reached the engine, more often on a busy
-- machine; such a pass records nothing and is made again.
for _ = 1, 5 do
    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
    ARDOUR.LuaAPI.usleep (300000)
    Session:maybe_enable_record (false)
    ARDOUR.LuaAPI.usleep (300000)
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (200000)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (math.floor (seconds * 1e6))
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (500000)
    if track:playlist ():region_list ():size () > 0 then break end
end
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
assert (track:playlist ():region_list ():size () == 1, "nothing was recorded")

Session:save_state ("", false, false, false, false, false)
close_session ()
