#!/usr/bin/env python3
"""Checks the shipped Windows files as Windows itself reads them: the DLL's export table
(module name and exactly the three VST3 entry points), the imports of both files (Windows
system DLLs only, no MinGW runtime), the version resource (fixed and string values,
translation) and the embedded manifest, and that no debug information was left in.

Usage: check_pe_files.py --dll Tovel.vst3 --exe Tovel.exe   (exit code 1 on any mismatch)
"""

import argparse
import struct
import sys

# Windows' own DLLs that the framework and the C/C++ runtime may import. Anything else
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll, zlib1.dll, ...) would have to
# be shipped beside the file.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwrite.dll",
    "dwmapi.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll",
    "msvcrt.dll", "netapi32.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "winhttp.dll", "wininet.dll", "winmm.dll", "winspool.drv", "ws2_32.dll", "wsock32.dll",
    "avrt.dll", "ksuser.dll", "dsound.dll", "mfplat.dll", "propsys.dll",
}

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

EXPECTED_STRINGS = {
    "CompanyName": "Quenmoor",
    "FileDescription": "Tovel",
    "ProductName": "Tovel",
    "FileVersion": "0.1.0",
    "ProductVersion": "0.1.0",
}
EXPECTED_NUMERIC_VERSION = (0, 1, 0, 0)
EXPECTED_TRANSLATION = (0x0409, 1252)  # English (United States), Windows Latin 1
EXPECTED_ICON_SIZES = [16, 24, 32, 48, 64, 256]  # the program's icon, rendered from resources/icon


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()

        if self.data[:2] != b"MZ":
            raise ValueError("not an MZ file")

        pe = struct.unpack_from("<I", self.data, 0x3C)[0]

        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")

        self.machine, sections, _, self.symbol_table, self.symbol_count, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]

        if magic != 0x20B:
            raise ValueError("not a PE32+ (64-bit) file")

        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        directory_count = struct.unpack_from("<I", self.data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 112 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size

        for i in range(sections):
            name, virtual_size, address, raw_size, raw_pointer = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), address, max(virtual_size, raw_size),
                                  raw_pointer, raw_size))

    def offset(self, rva):
        for _, address, size, raw_pointer, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise ValueError("address %#x is not backed by the file" % rva)
                return raw_pointer + rva - address
        raise ValueError("address %#x lies in no section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def exports(self):
        rva, size = self.directory(0)

        if size == 0:
            return None, []

        o = self.offset(rva)
        name_rva, _, function_count, name_count, _, names_rva = struct.unpack_from("<IIIIII", self.data, o + 12)
        names = [self.c_string(struct.unpack_from("<I", self.data, self.offset(names_rva) + 4 * i)[0])
                 for i in range(name_count)]
        # Functions exported by ordinal only show up as unnamed entries.
        names += [None] * (function_count - name_count)
        return self.c_string(name_rva), names

    def imports(self):
        rva, size = self.directory(1)
        result = []

        if size == 0:
            return result

        o = self.offset(rva)

        while True:
            lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", self.data, o)

            if lookup == 0 and name_rva == 0 and thunks == 0:
                return result

            result.append(self.c_string(name_rva))
            o += 20

    def delay_imports(self):
        rva, size = self.directory(13)
        result = []

        if size == 0:
            return result

        o = self.offset(rva)

        while True:
            fields = struct.unpack_from("<IIIIIIII", self.data, o)

            if fields[1] == 0:
                return result

            result.append(self.c_string(fields[1]))
            o += 32

    def resources(self):
        """All resources as {(type, name): [(language, bytes)]}, for numeric types and names."""
        rva, size = self.directory(2)
        found = {}

        if size == 0:
            return found

        base = self.offset(rva)

        def entries(table):
            named, numbered = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                yield ident if ident & 0x80000000 == 0 else None, target

        for type_id, type_target in entries(0):
            for name_id, name_target in entries(type_target & 0x7FFFFFFF):
                for language, data_target in entries(name_target & 0x7FFFFFFF):
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + data_target)
                    start = self.offset(data_rva)
                    found.setdefault((type_id, name_id), []).append((language, self.data[start:start + data_size]))

        return found

    def has_debug_sections(self):
        return any(name.startswith(".debug") or name.startswith("/") for name, *_ in self.sections) \
            or self.symbol_table != 0 or self.symbol_count != 0


def parse_version_block(data, offset=0):
    """One VS_VERSIONINFO-style block: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start

    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2

    key = data[key_start:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_size]
    position = (position + value_size + 3) & ~3
    children = []

    while position < end:
        child = parse_version_block(data, position)
        children.append(child)
        position = (child[4] + 3) & ~3

    return key, value, value_type, children, end


def check_version_resource(pe, what, fail):
    versions = [entry for (type_id, _), entries in pe.resources().items() if type_id == RT_VERSION for entry in entries]

    if len(versions) != 1:
        fail("%s: expected one version resource, found %d" % (what, len(versions)))
        return

    language, data = versions[0]

    if language != EXPECTED_TRANSLATION[0]:
        fail("%s: version resource language %#06x, expected %#06x" % (what, language, EXPECTED_TRANSLATION[0]))

    key, fixed, _, children, _ = parse_version_block(data)

    if key != "VS_VERSION_INFO" or len(fixed) != 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        fail("%s: malformed version resource" % what)
        return

    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)

    for label, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

        if numbers != EXPECTED_NUMERIC_VERSION:
            fail("%s: numeric %s version %s, expected %s" % (what, label, numbers, EXPECTED_NUMERIC_VERSION))

    strings = {}
    translations = []

    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, entries, _ in grandchildren:
                if table_key.lower() != "%04x%04x" % EXPECTED_TRANSLATION:
                    fail("%s: string table %s, expected %04x%04x" % ((what, table_key) + EXPECTED_TRANSLATION))
                for name, value, _, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
        elif child_key == "VarFileInfo":
            for var_key, value, _, _, _ in grandchildren:
                if var_key == "Translation":
                    translations += [struct.unpack_from("<HH", value, i) for i in range(0, len(value), 4)]

    for name, expected in EXPECTED_STRINGS.items():
        if strings.get(name) != expected:
            fail("%s: %s is %r, expected %r" % (what, name, strings.get(name), expected))

    if translations != [EXPECTED_TRANSLATION]:
        fail("%s: translations %s, expected [%s]" % (what, translations, EXPECTED_TRANSLATION))


def check_manifest(pe, what, resource_id, fail):
    manifests = {name: entries for (type_id, name), entries in pe.resources().items() if type_id == RT_MANIFEST}

    if list(manifests) != [resource_id] or len(manifests[resource_id]) != 1:
        fail("%s: expected one manifest as resource %d, found %s" % (what, resource_id, sorted(manifests)))
        return

    text = manifests[resource_id][0][1].decode("utf-8", "replace")

    for needle in ('level="asInvoker"', 'name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"'):
        if needle not in text:
            fail("%s: the manifest lacks %s" % (what, needle))


def icon_groups(pe):
    """Each icon group as a list of (size, icon resource data); size 0 in the directory means 256."""
    resources = pe.resources()
    icons = {name: entries[0][1] for (type_id, name), entries in resources.items() if type_id == RT_ICON}
    groups = []

    for (type_id, _), entries in sorted(resources.items(), key=str):
        if type_id != RT_GROUP_ICON:
            continue

        data = entries[0][1]
        _, kind, count = struct.unpack_from("<HHH", data)
        members = []

        for i in range(count if kind == 1 else 0):
            width, _, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            members.append((width or 256, icons.get(icon_id)))

        groups.append(members)

    return groups


def check_icons(dll, exe, fail):
    if icon_groups(dll):
        fail("Tovel.vst3 carries an icon; only the program has one")

    groups = icon_groups(exe)

    if len(groups) != 1:
        fail("Tovel.exe: expected one icon group, found %d" % len(groups))
        return

    sizes = sorted(size for size, _ in groups[0])

    if sizes != EXPECTED_ICON_SIZES:
        fail("Tovel.exe: icon sizes %s, expected %s" % (sizes, EXPECTED_ICON_SIZES))

    for size, data in groups[0]:
        if data is None:
            fail("Tovel.exe: the %d-pixel icon named in the group is missing" % size)
        elif size == 256 and not data.startswith(b"\x89PNG"):
            fail("Tovel.exe: the 256-pixel icon is not stored as PNG")


def check_common(pe, what, fail):
    if pe.machine != 0x8664:
        fail("%s: machine %#x, expected x86-64" % (what, pe.machine))

    for dll in pe.imports() + pe.delay_imports():
        if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
            fail("%s: imports %s, which is not a Windows system DLL" % (what, dll))

    if pe.has_debug_sections():
        fail("%s: debug information or a symbol table was left in" % what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()
    failures = []
    fail = failures.append

    try:
        dll = PeFile(args.dll)
        exe = PeFile(args.exe)
    except (OSError, ValueError) as error:
        print("FAIL: %s" % error)
        return 1

    if dll.characteristics & 0x2000 == 0:
        fail("Tovel.vst3 is not a DLL")

    module_name, exports = dll.exports()

    if module_name != "Tovel.vst3":
        fail("Tovel.vst3: export table names the module %r" % module_name)

    if sorted(exports, key=str) != ["ExitDll", "GetPluginFactory", "InitDll"]:
        fail("Tovel.vst3: exports %s, expected exactly ExitDll, GetPluginFactory, InitDll" % exports)

    if exe.characteristics & 0x2000 != 0:
        fail("Tovel.exe is a DLL")

    if exe.subsystem != 2:
        fail("Tovel.exe: subsystem %d, expected 2 (Windows GUI)" % exe.subsystem)

    for pe, what, manifest_id in ((dll, "Tovel.vst3", 2), (exe, "Tovel.exe", 1)):
        check_common(pe, what, fail)
        check_version_resource(pe, what, fail)
        check_manifest(pe, what, manifest_id, fail)

    check_icons(dll, exe, fail)

    for failure in failures:
        print("FAIL: %s" % failure)

    if failures:
        return 1

    print("Tovel.vst3 and Tovel.exe: exports, imports, version resource, manifest and icon as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
