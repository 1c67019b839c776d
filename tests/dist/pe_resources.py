"""The resources of a 32-bit Windows executable or DLL, read from the file itself: the version
block (what Explorer's Properties show) and the icon groups."""

import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


class NotAnImage(ValueError):
    pass


def resources(path):
    """{(type, name, language): bytes} of every resource of the PE file at path."""
    with open(path, "rb") as image:
        data = image.read()
    if data[:2] != b"MZ":
        raise NotAnImage(f"{path}: no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAnImage(f"{path}: no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        raise NotAnImage(f"{path}: not a 32-bit image")
    # The third data directory is the resource table.
    table_rva, table_size = struct.unpack_from("<II", data, optional + 96 + 2 * 8)
    if table_size == 0:
        return {}
    section_table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * index)
                     for index in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_offset in section_table:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise NotAnImage(f"{path}: address {rva:#x} is in no section")

    root = offset(table_rva)
    found = {}

    def walk(directory, path_so_far):
        named, numbered = struct.unpack_from("<12xHH", data, root + directory)
        for index in range(named + numbered):
            key, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * index)
            if key & 0x80000000:
                length = struct.unpack_from("<H", data, root + (key & 0x7FFFFFFF))[0]
                start = root + (key & 0x7FFFFFFF) + 2
                key = data[start:start + 2 * length].decode("utf-16-le")
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path_so_far + (key,))
            else:
                data_rva, size = struct.unpack_from("<II", data, root + target)
                found[path_so_far + (key,)] = data[offset(data_rva):offset(data_rva) + size]

    walk(0, ())
    return found


def _align(position):
    return (position + 3) & ~3


def _version_node(data, position):
    """One node of the version block: (key, value bytes, children), and where it ends."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, position)
    end = position + length
    key_end = position + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position + 6:key_end].decode("utf-16-le")
    value_start = _align(key_end + 2)
    value = data[value_start:value_start + value_length * (2 if is_text else 1)]
    children = []
    child = _align(value_start + len(value))
    while child < end:
        node, child_end = _version_node(data, child)
        children.append(node)
        child = _align(child_end)
    return (key, value, children), end


class VersionInfo:
    """The version block: the fixed numbers and the strings of its first string table."""

    def __init__(self, block):
        (key, value, children), _ = _version_node(block, 0)
        if key != "VS_VERSION_INFO":
            raise NotAnImage(f"version block named {key!r}")
        fields = struct.unpack_from("<13I", value)
        if fields[0] != VS_FIXEDFILEINFO_SIGNATURE:
            raise NotAnImage("no fixed file information in the version block")
        self.file_version = (fields[2] >> 16, fields[2] & 0xFFFF, fields[3] >> 16, fields[3] & 0xFFFF)
        self.product_version = (fields[4] >> 16, fields[4] & 0xFFFF, fields[5] >> 16, fields[5] & 0xFFFF)
        self.file_type = fields[9]
        self.strings = {}
        for name, _, tables in children:
            if name == "StringFileInfo" and tables:
                for string_key, string_value, _ in tables[0][2]:
                    self.strings[string_key] = string_value.decode("utf-16-le").rstrip("\0")


def version_info(path):
    """The VersionInfo of the PE file at path, or None when it has no version resource."""
    blocks = [data for (kind, *_), data in resources(path).items() if kind == RT_VERSION]
    return VersionInfo(blocks[0]) if blocks else None


def icon_groups(path):
    """Each icon group of the PE file at path as a list of (width, height, image bytes)."""
    found = resources(path)
    icons = {name: data for (kind, name, _), data in found.items() if kind == RT_ICON}
    groups = []
    for (kind, *_), data in found.items():
        if kind != RT_GROUP_ICON:
            continue
        count = struct.unpack_from("<4xH", data)[0]
        group = []
        for index in range(count):
            width, height, icon_id = struct.unpack_from("<BB10xH", data, 6 + 14 * index)
            group.append((width or 256, height or 256, icons.get(icon_id)))
        groups.append(group)
    return groups


def ico_images(path):
    """The images of an .ico file as a list of (width, height, image bytes)."""
    with open(path, "rb") as ico:
        data = ico.read()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if (reserved, kind) != (0, 1):
        raise NotAnImage(f"{path}: not an icon file")
    images = []
    for index in range(count):
        width, height, size, start = struct.unpack_from("<BB6xII", data, 6 + 16 * index)
        images.append((width or 256, height or 256, data[start:start + size]))
    return images
