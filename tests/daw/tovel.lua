-- What the session scripts share: inserting Tovel on the track, and its parameters as
-- the host sees them, in plain units whatever the plug-in format.
local tovel = {}

function tovel.load (dir)
    AudioEngine:set_backend ("None (Dummy)", "", "")
    assert (load_session (dir, "ride"), "cannot load the session")
end

-- The VST3 hands Ardour normalised values; the LV2 carries plain ones as properties.
local ids = { ["Tovel"] = "tovel", ["Mode"] = "mode", ["Range Up"] = "up", ["Target"] = "target" }
local ranges = { ["Tovel"] = { -24, 24 }, ["Mode"] = { 0, 2 }, ["Range Up"] = { 0, 24 }, ["Target"] = { -42, 0 } }

function tovel.insert (format)
    local track = Session:route_by_name ("Vocal")
    local ptype = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tovel", ptype, "")
    assert (not proc:isnil (), "Ardour does not find Tovel (" .. format .. ")")
    track:add_processor_by_index (proc, 0, nil, true)
    return tovel.wrap (proc, format)
end

function tovel.find (format)
    local proc = Session:route_by_name ("Vocal"):nth_plugin (0)
    assert (not proc:isnil (), "no plug-in on the track")
    return tovel.wrap (proc, format)
end

function tovel.wrap (proc, format)
    local plugin = {}
    local automatable = proc:to_automatable ()

    local function control (name)
        if format == "lv2" then
            -- The parameters are properties, named after the plug-in's parameter IDs.
            local suffix = ":" .. ids[name]
            for p in automatable:all_automatable_params ():iter () do
                local c = automatable:automation_control (p, false)
                if not c:isnil () and c:name ():sub (-#suffix) == suffix then return c end
            end
        else
            local p = proc:to_insert ():plugin (0)
            for j = 0, p:parameter_count () - 1 do
                if p:parameter_label (j) == name then
                    return automatable:automation_control (
                        Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), false)
                end
            end
        end
        error ("no parameter " .. name)
    end

    local function toHost (name, plain)
        if format == "lv2" then return plain end
        local r = ranges[name]
        return (plain - r[1]) / (r[2] - r[1])
    end

    local function fromHost (name, value)
        if format == "lv2" then return value end
        local r = ranges[name]
        return r[1] + value * (r[2] - r[1])
    end

    function plugin.control (name) return control (name) end
    function plugin.set (name, plain) control (name):set_value (toHost (name, plain), PBD.GroupControlDisposition.NoGroup) end
    function plugin.get (name) return fromHost (name, control (name):get_value ()) end
    function plugin.toHost (name, plain) return toHost (name, plain) end
    function plugin.fromHost (name, value) return fromHost (name, value) end
    return plugin
end

function tovel.roll (seconds, each)
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (200000)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    local steps = math.floor (seconds * 10)
    for _ = 1, steps do
        ARDOUR.LuaAPI.usleep (100000)
        if each then each (Session:transport_sample ()) end
    end
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (300000)
end

return tovel
