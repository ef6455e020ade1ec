-- SPDX-License-Identifier: GPL-3.0-or-later
-- ardour7-lua: a session on the dummy backend with a MIDI track holding Brimvale (VST3), a chord
-- (A3, C#4, E4) written into a region, and the region's range exported to
-- $BRIMVALE_ARDOUR_DIR/chord.wav. Strict I/O stays off: with it on, Ardour 7.3 sometimes aborts
-- ("Port already exists") when an instrument goes into a track.
local dir = os.getenv("BRIMVALE_ARDOUR_DIR")
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
local s = create_session(dir .. "/session", "brimvale", 44100)
assert(s, "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Brimvale", ARDOUR.PluginType.VST3)
assert(not info:isnil(), "Ardour does not know the VST3 plugin")
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, info, nil, nil, 1, "Vocoder",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
local t = tracks:front()
local proc = t:the_instrument()
assert(not proc:isnil(), "no instrument on the track")
print("instrument", proc:display_name())
local vkbd = AudioEngine:get_port_by_name("x-virtual-keyboard"):to_asyncmidiport()
assert(not vkbd:isnil(), "no virtual keyboard port")
assert(AudioEngine:connect("x-virtual-keyboard", "Vocoder/midi_in 1") == 0, "cannot reach the track")
-- Ardour 7.3's Lua imports no MIDI file and makes no empty MIDI region: two seconds of a
-- placeholder note played into the track from the virtual keyboard port make the region, and
-- the chord replaces that note through the region's MIDI model.
t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
assert(s:actively_recording(), "not recording")
local parser = ARDOUR.RawMidiParser()
local function send(bytes)
  for _, b in ipairs(bytes) do
    if parser:process_byte(b) then
      vkbd:write(parser:midi_buffer(), parser:buffer_size(), 0)
    end
  end
end
send({0x90, 36, 100})
ARDOUR.LuaAPI.usleep(1500000)
send({0x80, 36, 0})
ARDOUR.LuaAPI.usleep(500000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for i = 1, 30 do
  ARDOUR.LuaAPI.usleep(100000)
  if not s:transport_rolling() then break end
end
ARDOUR.LuaAPI.usleep(1000000)
t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
local regions = t:playlist():region_list()
local region = nil
for r in regions:iter() do region = r:to_midiregion() end
assert(region and not region:isnil(), "no region recorded")
local model = region:model()
local diff = model:new_note_diff_command("chord")
for note in ARDOUR.LuaAPI.note_list(model):iter() do diff:remove(note) end
for _, n in ipairs({57, 61, 64}) do
  diff:add(ARDOUR.LuaAPI.new_noteptr(1, Temporal.Beats(0, 0), Temporal.Beats(2, 0), n, 100))
end
model:apply_command(s, diff)
assert(ARDOUR.LuaAPI.note_list(model):size() == 3, "the chord is not in the region")
-- Voice mix 0 (the second parameter): the carrier alone, since no voice reaches the side-chain.
ARDOUR.LuaAPI.set_processor_param(proc, 1, 0)
local from = region:position():samples()
local to = from + region:length():samples()
local export = s:simple_export()
export:set_name("chord")
export:set_folder(dir)
export:set_range(from, to)
assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
assert(export:run_export(), "export failed")
s:save_state("", false, false, false, false, false)
close_session()
