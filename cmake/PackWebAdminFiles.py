"""Writes a C++ source that holds every file below a directory as g_WebAdminFiles (see
Server/WebAdmin/WebAdminFiles.h), each with its path and content type.

Usage: PackWebAdminFiles.py <directory> <output.cpp>
"""
import os
import sys

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    directory, cpp_path = sys.argv[1:]
    files = []
    for root, dirs, names in os.walk(directory):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            relative = os.path.relpath(full, directory).replace(os.sep, "/")
            content_type = CONTENT_TYPES.get(os.path.splitext(name)[1])
            if content_type is None:
                continue
            with open(full, "rb") as f:
                files.append((relative, content_type, f.read()))
    files.sort()
    out = ['// Generated from data/webadmin/ at build time; edits are lost.', '#include "WebAdmin/WebAdminFiles.h"', ""]
    for index, (_, _, data) in enumerate(files):
        out.append("static const unsigned char s_File%d[] = {" % index)
        for i in range(0, len(data), 20):
            out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 20]) + ",")
        out.append("    0x00};")
    out.append("const SWebAdminFile g_WebAdminFiles[] = {")
    for index, (relative, content_type, data) in enumerate(files):
        out.append('    {"%s", "%s", s_File%d, %d},' % (relative, content_type, index, len(data)))
    out.append("};")
    out.append("const size_t g_WebAdminFileCount = %d;" % len(files))
    temporary = cpp_path + ".tmp"
    os.makedirs(os.path.dirname(cpp_path) or ".", exist_ok=True)
    with open(temporary, "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(temporary, cpp_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
