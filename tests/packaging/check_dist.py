#!/usr/bin/env python3
"""Checks the release files in dist/: exactly the expected files, SHA256SUMS verified by
sha256sum, and the version from VERSION in every file name and inside every package (the
.deb's metadata, changelog and manual pages, the installer's version resource, the zip's
licence). The deliverables inside the zip keep their own version resources (0.1.0), which
tests/windows/check_pe_files.py checks."""

import argparse
import gzip
import io
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from check_pe_files import PeFile, RT_VERSION, parse_version_block  # noqa: E402


def version_strings(path):
    """The string table and the numeric product version of a PE file's version resource."""
    pe = PeFile(path)
    blocks = [entry for (type_id, _), entries in pe.resources().items() if type_id == RT_VERSION for entry in entries]

    if len(blocks) != 1:
        return {}, None

    _, fixed, _, children, _ = parse_version_block(blocks[0][1])
    product_ms, product_ls = (int.from_bytes(fixed[i:i + 4], "little") for i in (16, 20))
    numeric = (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF)
    strings = {}

    for key, _, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, _, entries, _ in tables:
                for name, value, _, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")

    return strings, numeric


def check_deb(path, version, fail):
    field = lambda name: subprocess.run(["dpkg-deb", "--field", path, name], capture_output=True, text=True).stdout.strip()

    if field("Version") != version:
        fail("%s: Version is %r" % (os.path.basename(path), field("Version")))

    with tempfile.TemporaryDirectory() as tree:
        subprocess.run(["dpkg-deb", "--extract", path, tree], check=True)

        with gzip.open(os.path.join(tree, "usr/share/doc/tovel/changelog.gz"), "rt") as changelog:
            first = changelog.readline().strip()

        if not first.startswith("tovel (%s) " % version):
            fail("the .deb's changelog starts %r" % first)

        for page in ("tovel.1.gz", "tovel-render.1.gz"):
            with gzip.open(os.path.join(tree, "usr/share/man/man1", page), "rt") as text:
                header = text.readline()

            if '"Tovel %s"' % version not in header:
                fail("the manual page %s says %r" % (page, header.strip()))


def check_installer(path, version, fail):
    strings, numeric = version_strings(path)

    for name in ("FileVersion", "ProductVersion"):
        if strings.get(name) != version:
            fail("the installer's %s is %r" % (name, strings.get(name)))

    if numeric != tuple(int(part) for part in (version + ".0").split(".")):
        fail("the installer's numeric product version is %s" % (numeric,))


def check_zip(path, version, fail):
    with zipfile.ZipFile(path) as archive:
        names = set(archive.namelist())
        expected = {"Tovel.exe", "License.txt", "Tovel.vst3/Contents/x86_64-win/Tovel.vst3"}

        if not expected <= names:
            fail("the zip lacks %s" % sorted(expected - names))
            return

        first = io.TextIOWrapper(archive.open("License.txt"), encoding="utf-8").readline().strip()

        if first != "Tovel %s" % version:
            fail("the zip's License.txt starts %r" % first)

        with tempfile.TemporaryDirectory() as tree:
            archive.extractall(tree)
            result = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows", "check_pe_files.py"),
                                     "--dll", os.path.join(tree, "Tovel.vst3/Contents/x86_64-win/Tovel.vst3"),
                                     "--exe", os.path.join(tree, "Tovel.exe")], capture_output=True, text=True)

            if result.returncode != 0:
                fail("the files in the zip: %s" % result.stdout.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dist")
    parser.add_argument("version")
    args = parser.parse_args()
    failures = []
    fail = failures.append
    version = args.version
    packages = {
        "tovel_%s_amd64.deb" % version: check_deb,
        "Tovel-%s-win64-setup.exe" % version: check_installer,
        "Tovel-%s-win64.zip" % version: check_zip,
    }
    present = set(os.listdir(args.dist))

    if present != set(packages) | {"SHA256SUMS"}:
        fail("dist holds %s, expected %s and SHA256SUMS" % (sorted(present), sorted(packages)))

    if "SHA256SUMS" in present:
        with open(os.path.join(args.dist, "SHA256SUMS")) as sums:
            listed = {line.split(None, 1)[1].strip().lstrip("*") for line in sums if line.strip()}

        if listed != set(packages) & present:
            fail("SHA256SUMS lists %s" % sorted(listed))

        check = subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=args.dist,
                               capture_output=True, text=True)

        if check.returncode != 0:
            fail("sha256sum --check: %s" % (check.stdout + check.stderr).strip())

    for name, check_package in packages.items():
        if name in present:
            check_package(os.path.join(args.dist, name), version, fail)

    for failure in failures:
        print("FAIL: %s" % failure)

    if failures:
        return 1

    print("dist/: %d files, version %s in every one, checksums verified" % (len(present), version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
