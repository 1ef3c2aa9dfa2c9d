"""Packs a directory into a ustar image and writes a C++ source that holds its bytes as g_BuiltinArchive.

Usage: PackBuiltinArchive.py <directory> <output.tar> <output.cpp>

The image is reproducible: entries are sorted, owners are 0 and every time stamp is 0.
"""
import os
import sys
import tarfile


def normalise(info):
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mtime = 0
    info.mode = 0o755 if info.isdir() else 0o644
    return info


def pack(directory, tar_path):
    entries = []
    for root, dirs, files in os.walk(directory):
        dirs.sort()
        for name in dirs + sorted(files):
            full = os.path.join(root, name)
            entries.append((os.path.relpath(full, directory).replace(os.sep, "/"), full))
    entries.sort()
    with tarfile.open(tar_path, "w", format=tarfile.USTAR_FORMAT) as archive:
        for name, full in entries:
            archive.add(full, arcname=name, recursive=False, filter=normalise)


def write_source(tar_path, cpp_path):
    with open(tar_path, "rb") as f:
        data = f.read()
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
    text = (
        "// Generated from data/builtin/ at build time; edits are lost.\n"
        '#include "Engine/BuiltinArchive.h"\n\n'
        "alignas(16) const unsigned char g_BuiltinArchive[] = {\n" + "\n".join(lines) + "\n};\n"
        "const size_t g_BuiltinArchiveSize = sizeof(g_BuiltinArchive);\n"
    )
    temporary = cpp_path + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, cpp_path)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    directory, tar_path, cpp_path = sys.argv[1:]
    os.makedirs(os.path.dirname(tar_path) or ".", exist_ok=True)
    pack(directory, tar_path)
    write_source(tar_path, cpp_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
