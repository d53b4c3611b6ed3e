"""Writes a zip archive for the update tests: make_zip.py OUT ENTRIES_JSON_FILE.

Each entry: "name", "data" (text) or "source" (a file whose bytes it holds), "kind" ("file", "dir" or "symlink" whose data is the
target), "mode" (Unix permission bits, or null for an archive without a Unix mode) and
"corrupt" (the stored bytes are changed after writing, so the CRC no longer matches).
"""
import json
import stat
import sys
import zipfile


def main():
    out = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as listing:
        entries = json.load(listing)
    corrupt = []
    with zipfile.ZipFile(out, "w") as archive:
        for entry in entries:
            info = zipfile.ZipInfo(entry["name"])
            kind = entry.get("kind", "file")
            mode = entry.get("mode", 0o644)
            if mode is not None or kind != "file":
                info.create_system = 3
                type_bits = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "symlink": stat.S_IFLNK}[kind]
                info.external_attr = (type_bits | (mode or 0o777)) << 16
            else:
                info.create_system = 0
            if "source" in entry:
                with open(entry["source"], "rb") as source:
                    data = source.read()
            else:
                data = entry.get("data", "").encode("utf-8")
            archive.writestr(info, data, compress_type=zipfile.ZIP_STORED)
            if entry.get("corrupt"):
                corrupt.append(data)
    if corrupt:
        with open(out, "rb") as source:
            raw = bytearray(source.read())
        for data in corrupt:
            at = raw.find(data)
            raw[at] ^= 0x01
        with open(out, "wb") as target:
            target.write(raw)


main()
