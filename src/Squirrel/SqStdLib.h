#pragma once

// The standard library. Each part registers into the thread's root table; the parts that reach the host's files,
// environment or processes are separate so an embedding can leave them out.

#include "SqApi.h"

namespace Sq
{

class CBlob;
class IStream;

// Type tags of the library's native classes.
inline constexpr char kBlobTypeTag[] = "std_blob";
inline constexpr char kFileTypeTag[] = "std_file";
inline constexpr char kRegexpTypeTag[] = "std_regexp";

// blob class, casti2f, castf2i, swap2, swap4, swapfloat.
void RegisterBlobLib(CVM& vm);
// The file class (scripts cannot open files through it) and the file objects stdout, stdin and stderr.
void RegisterIoLib(CVM& vm);
// file(path, mode), dofile, loadfile and writeclosuretofile: path access for the command-line interpreter only.
void RegisterIoFileAccess(CVM& vm);
void RegisterMathLib(CVM& vm);
// clock, time, date.
void RegisterSystemLib(CVM& vm);
// getenv, system, remove, rename.
void RegisterSystemHostLib(CVM& vm);
// format, strip, lstrip, rstrip, split, escape, startswith, endswith and the regexp class.
void RegisterStringLib(CVM& vm);
// Every part without host access: blob, io, math, system (clock/time/date), string.
void RegisterStdLib(CVM& vm);

// Shared by blob and file: the stream methods, added to a class.
void AddStreamMethods(const Value& cls);
// The stream behind a blob or file instance, or null.
IStream* StreamOf(const Value& inst);
CBlob* BlobOf(const Value& inst);
// A new blob instance of uSize zero bytes; null when the blob library is not registered in this state or the size
// is above CBlob::kMaxSize.
Value NewBlob(CVM& vm, size_t uSize);

} // namespace Sq
