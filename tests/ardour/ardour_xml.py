#!/usr/bin/env python3
"""Reads and edits Ardour's files for the integration checks.

  attributes <file.xml> <element>
      Prints the attributes of the first such element, one name=value a line.
  add-audio <session.ardour> <track> <left.wav> <right.wav> <frames>
      Places the two mono files as the sources of one stereo region at the session start on the
      track's playlist, as a copy-to-session import leaves them. The files must already lie in
      interchange/<session folder>/audiofiles/.
  strip-values <session.ardour>
      Removes the parameter values Ardour replays into the plug-in on load, so only the plug-in's
      own state can restore them.
  strip-state <session.ardour>
      Removes the plug-in's own state: the VST editions' chunks, the LV2 edition's port values.
  state <session.ardour>
      Prints the plug-in's own state as five floats.
"""
import base64
import os
import struct
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK_ATTR = "superclocks-per-second"


def load(path):
    return ET.parse(path)


def save(tree, path):
    tree.write(path, encoding="UTF-8", xml_declaration=True)


PLUGIN_TYPES = ("lxvst", "lv2", "vst3")


def plugin_processor(root):
    procs = [p for p in root.iter("Processor") if p.get("type") in PLUGIN_TYPES]
    if len(procs) != 1:
        sys.exit(f"ardour_xml: expected one plug-in processor, found {len(procs)}")
    return procs[0]


def next_id(root):
    counter = int(root.get("id-counter"))
    root.set("id-counter", str(counter + 1))
    return str(counter)


def add_audio(path, track, left, right, frames):
    tree = load(path)
    root = tree.getroot()
    rate = int(root.get("sample-rate"))
    tempo_map = root.find("TempoMap")
    per_second = int(tempo_map.get(SUPERCLOCK_ATTR))
    if per_second % rate:
        sys.exit(f"ardour_xml: {rate} Hz is not a whole number of superclocks")
    # A length is a distance in superclocks together with the position it is measured from.
    length = "a%d@a0" % (frames * (per_second // rate))

    route = next((r for r in root.find("Routes") if r.get("name") == track), None)
    if route is None:
        sys.exit(f"ardour_xml: no track named {track}")
    playlist = next((p for p in root.find("Playlists") if p.get("id") == route.get("audio-playlist")), None)
    if playlist is None:
        sys.exit(f"ardour_xml: track {track} has no playlist")

    sources = root.find("Sources")
    source_ids = []
    for name in (left, right):
        sid = next_id(root)
        ET.SubElement(sources, "Source", {
            "name": os.path.basename(name), "type": "audio", "flags": "", "id": sid,
            "captured-for": "", "take-id": "", "natural-position": "a0", "origin": "",
            "gain": "1", "channel": "0",
        })
        source_ids.append(sid)

    def region(parent, whole_file):
        attrs = {
            "name": track, "id": next_id(root), "type": "audio",
            "position": "a0", "start": "a0", "length": length, "sync-position": "a0",
            "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
            "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0",
            "whole-file": "1" if whole_file else "0", "import": "1", "external": "0",
            "hidden": "0", "position-locked": "0", "layering-index": "0",
            "scale-amplitude": "1", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0",
            "fade-in-active": "0", "fade-out-active": "0",
            "channels": "2",
        }
        for i, sid in enumerate(source_ids):
            attrs[f"source-{i}"] = sid
            attrs[f"master-source-{i}"] = sid
        ET.SubElement(parent, "Region", attrs)

    region(root.find("Regions"), True)
    region(playlist, False)
    save(tree, path)


def strip_values(path):
    tree = load(path)
    proc = plugin_processor(tree.getroot())
    values = [c for c in proc.findall("Controllable") if c.get("parameter") is not None]
    # Removing nothing would leave a check that passes for the wrong reason. A VST3 bypass is
    # one more value.
    if len(values) not in ((5, 6) if proc.get("type") == "vst3" else (5,)):
        sys.exit(f"ardour_xml: expected five parameter values, found {len(values)}")
    for c in values:
        proc.remove(c)
    # The VST3 node keeps a copy of each value too, which Ardour replays as well.
    node = proc.find("vst3")
    for port in ([] if node is None else node.findall("Port")):
        node.remove(port)
    save(tree, path)


# The VST edition's state is one chunk; the LV2 edition's is Ardour's list of its port values.
def own_state(proc):
    kind = proc.get("type")
    parent = proc.find(kind)
    if parent is None:
        sys.exit(f"ardour_xml: no {kind} state")
    items = parent.findall("Port" if kind == "lv2" else "chunk")
    want = 5 if kind == "lv2" else 1
    if len(items) != want:
        sys.exit(f"ardour_xml: expected {want} {kind} state entries, found {len(items)}")
    return parent, items


def strip_state(path):
    tree = load(path)
    parent, items = own_state(plugin_processor(tree.getroot()))
    for item in items:
        parent.remove(item)
    save(tree, path)


# Ardour's VST3 chunk is a preset container: 'VST3', version, class ID, the offset of the chunk
# list, the chunks, then the list of (ID, offset, size); the component state is 'Comp'.
def vst3_component_state(data):
    if data[:4] != b"VST3":
        sys.exit("ardour_xml: the VST3 chunk is no preset container")
    (list_at,) = struct.unpack_from("<q", data, 40)
    if data[list_at:list_at + 4] != b"List":
        sys.exit("ardour_xml: no chunk list in the VST3 chunk")
    (count,) = struct.unpack_from("<i", data, list_at + 4)
    for i in range(count):
        at = list_at + 8 + 20 * i
        ident = data[at:at + 4]
        offset, size = struct.unpack_from("<qq", data, at + 4)
        if ident == b"Comp":
            return data[offset:offset + size]
    sys.exit("ardour_xml: no component state in the VST3 chunk")


def print_state(path):
    proc = plugin_processor(load(path).getroot())
    _, items = own_state(proc)
    if proc.get("type") == "lv2":
        print(" ".join(p.get("value") for p in items))
        return
    data = base64.b64decode(items[0].text)
    if proc.get("type") == "vst3":
        data = vst3_component_state(data)
    if len(data) % 4:
        sys.exit(f"ardour_xml: chunk of {len(data)} bytes")
    print(" ".join(repr(v) for v in struct.unpack("<%df" % (len(data) // 4), data)))


def attributes(path, element):
    node = load(path).getroot()
    node = node if node.tag == element else node.find(".//" + element)
    if node is None:
        sys.exit(f"ardour_xml: no {element} in {path}")
    for name, value in node.attrib.items():
        print(f"{name}={value}")


def main(argv):
    commands = {
        "attributes": (lambda a: attributes(a[0], a[1]), 2),
        "add-audio": (lambda a: add_audio(a[0], a[1], a[2], a[3], int(a[4])), 5),
        "strip-values": (lambda a: strip_values(a[0]), 1),
        "strip-state": (lambda a: strip_state(a[0]), 1),
        "state": (lambda a: print_state(a[0]), 1),
    }
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.exit(__doc__)
    commands[argv[1]][0](argv[2:])


if __name__ == "__main__":
    main(sys.argv)
