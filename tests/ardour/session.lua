-- Drives a headless Ardour session for the integration checks; run by ardour7-lua.
--   create <dir> <name> <rate> <block> <type>:<id> <p0> <p1> <p2> <p3> <p4>
--       type lxvst with the unique ID, lv2 with the URI, or vst3 with the class ID
--   change <dir> <name> <rate> <block> <index> <value>
--       loads, sets one value and saves at once, with no process call in between
--   export <dir> <name> <rate> <block> <out-folder> <frames> <preset-uuid>
--   params <dir> <name> <rate> <block>     prints "params" and the plug-in's five values
-- Prints "session.lua: ok" when everything went as asked; any failure ends the script with an error.
local command, dir, name = arg[1], arg[2], arg[3]
local rate, block = tonumber(arg[4]), tonumber(arg[5])
local track_name = "Fernlow2 test"

local function check(cond, what)
  if not cond then error(what, 2) end
end

local function start_engine()
  check(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
  check(AudioEngine:set_device_name("Silence") == 0, "device")
  check(AudioEngine:set_sample_rate(rate) == 0, "sample rate")
  check(AudioEngine:set_buffer_size(block) == 0, "block size")
  check(AudioEngine:start(false) == 0, "engine start")
end

local function the_plugin()
  local route = Session:route_by_name(track_name)
  check(not route:isnil(), "no track " .. track_name)
  local proc = route:nth_plugin(0)
  check(not proc:isnil(), "no plug-in on the track")
  check(not proc:to_insert():isnil(), "the first plug-in is no plug-in insert")
  check(proc:name() == "Fernlow2", "the first plug-in is " .. proc:name())
  check(proc:active(), "the plug-in is not active")
  return route, proc
end

local function connected_to_master(route)
  local master = Session:master_out():input()
  for c = 0, 1 do
    if not route:output():audio(c):connected_to(master:audio(c):name()) then return false end
  end
  return true
end

-- Closing while this script still holds session objects hangs, so drop them first.
local function close()
  collectgarbage()
  close_session()
end

start_engine()

if command == "create" then
  local kind, id = arg[6]:match("^(%w+):(.+)$")
  local types = {lxvst = ARDOUR.PluginType.LXVST, lv2 = ARDOUR.PluginType.LV2, vst3 = ARDOUR.PluginType.VST3}
  check(types[kind], "no plug-in type in " .. arg[6])
  check(create_session(dir, name, rate), "create session")
  Session:cfg():set_use_region_fades(false)
  Session:cfg():set_use_transport_fades(false)
  local tracks = Session:new_audio_track(2, 2, nil, 1, track_name,
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  check(tracks:size() == 1, "new track")
  local route = tracks:front()
  tracks = nil
  route:input():disconnect_all(nil)
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, id, types[kind], "")
  check(not plugin:isnil(), "plug-in " .. arg[6] .. " not found")
  check(route:add_processor_by_index(plugin, 0, nil, true) == 0, "insert plug-in")
  for i = 0, 4 do
    check(ARDOUR.LuaAPI.set_processor_param(plugin, i, tonumber(arg[7 + i])), "set parameter " .. i)
  end
  -- The new track reaches the master bus asynchronously; unconnected it would export silence.
  local waited = 0
  while not connected_to_master(route) and waited < 10 do
    sleep(0.1)
    waited = waited + 0.1
  end
  check(connected_to_master(route), "track not connected to the master bus")
  check(Session:save_state("", false, false, false, false, false) == 0, "save")
  plugin = nil
  route = nil
  close()
elseif command == "export" then
  local folder, frames, preset = arg[6], tonumber(arg[7]), arg[8]
  check(load_session(dir, name), "load session")
  local route, proc = the_plugin()
  check(connected_to_master(route), "track not connected to the master bus")
  print("latency " .. proc:signal_latency())
  route = nil
  proc = nil
  local export = Session:simple_export()
  export:set_folder(folder)
  export:set_range(0, frames)
  check(export:set_preset(preset), "export preset " .. preset)
  check(export:check_outputs(), "nothing to export")
  check(export:run_export(), "export")
  export = nil
  close()
elseif command == "params" then
  check(load_session(dir, name), "load session")
  local route, proc = the_plugin()
  route = nil
  local values = {}
  for i = 0, 4 do
    local value, ok = ARDOUR.LuaAPI.get_processor_param(proc, i)
    check(ok, "read parameter " .. i)
    values[#values + 1] = string.format("%.9g", value)
  end
  print("params " .. table.concat(values, " "))
  proc = nil
  close()
elseif command == "change" then
  check(load_session(dir, name), "load session")
  local route, proc = the_plugin()
  route = nil
  check(ARDOUR.LuaAPI.set_processor_param(proc, tonumber(arg[6]), tonumber(arg[7])), "set parameter " .. arg[6])
  check(Session:save_state("", false, false, false, false, false) == 0, "save")
  proc = nil
  close()
else
  error("unknown command " .. tostring(command))
end
print("session.lua: ok")
