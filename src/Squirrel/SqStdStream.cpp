// The stream methods blobs and files share.
#include "Blob.h"
#include "FileStream.h"
#include "SqStdLib.h"

#include <algorithm>
#include <type_traits>

namespace Sq
{

// Blob is tried first, then file; an instance with neither tag gives null.
IStream* StreamOf(const Value& inst)
{
    if (void* p = InstanceUserPointer(inst, kBlobTypeTag))
    {
        return static_cast<CBlob*>(p);
    }
    return static_cast<CFileStream*>(InstanceUserPointer(inst, kFileTypeTag));
}

namespace
{
// The stream of 'this', or null after storing the error.
IStream* SelfStream(CVM& vm)
{
    // Argument 1 is 'this'. A closed stream is refused before any method touches it.
    IStream* pStream = StreamOf(vm.Arg(1));
    if (!pStream)
    {
        vm.Error("invalid stream object");
        return nullptr;
    }
    if (!pStream->IsValid())
    {
        vm.Error("the stream is closed");
        return nullptr;
    }
    return pStream;
}

template <class T> bool ReadScalar(IStream* pStream, Value& out)
{
    // Only a complete read converts. On a short read out stays untouched and false is returned.
    T value{};
    if (pStream->Read(&value, sizeof(T)) != sizeof(T))
    {
        return false;
    }
    // Both floating kinds become Float; every integer kind, signed or not, becomes Int.
    if constexpr (std::is_floating_point_v<T>)
    {
        out = Value::FromFloat(static_cast<Float>(value));
    }
    else
    {
        out = Value::FromInt(static_cast<Int>(value));
    }
    return true;
}

template <class T> bool WriteScalar(IStream* pStream, T value)
{
    return pStream->Write(&value, sizeof(T)) == sizeof(T);
}

// l, i and s are signed 64, 32 and 16 bits; w is unsigned 16; c and b are signed and unsigned 8; f
// is float and d is double.
bool IsNumberKind(Int iKind)
{
    return iKind == 'l' || iKind == 'i' || iKind == 's' || iKind == 'w' || iKind == 'c' || iKind == 'b' ||
           iKind == 'f' || iKind == 'd';
}

bool ReadNumber(IStream* pStream, Int iKind, Value& out)
{
    switch (iKind)
    {
    case 'l':
        return ReadScalar<int64_t>(pStream, out);
    case 'i':
        return ReadScalar<int32_t>(pStream, out);
    case 's':
        return ReadScalar<int16_t>(pStream, out);
    case 'w':
        return ReadScalar<uint16_t>(pStream, out);
    case 'c':
        return ReadScalar<int8_t>(pStream, out);
    case 'b':
        return ReadScalar<uint8_t>(pStream, out);
    case 'f':
        return ReadScalar<float>(pStream, out);
    default:
        // Only 'd' reaches here, because callers check IsNumberKind first.
        return ReadScalar<double>(pStream, out);
    }
}

// Integer kinds keep the low bytes of the value, as a cast would.
bool WriteNumber(IStream* pStream, const Value& v, Int iKind)
{
    switch (iKind)
    {
    case 'l':
        return WriteScalar(pStream, static_cast<int64_t>(v.ToInt()));
    case 'i':
        return WriteScalar(pStream, static_cast<int32_t>(v.ToInt()));
    case 's':
    case 'w':
        // Signed and unsigned share a writer because the bytes are the same; for example, -1
        // written as 's' is two 0xFF bytes.
        return WriteScalar(pStream, static_cast<uint16_t>(v.ToInt()));
    case 'c':
    case 'b':
        return WriteScalar(pStream, static_cast<uint8_t>(v.ToInt()));
    case 'f':
        return WriteScalar(pStream, static_cast<float>(v.ToFloat()));
    default:
        return WriteScalar(pStream, static_cast<double>(v.ToFloat()));
    }
}

Int StreamReadN(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    // The 'i' type mask guarantees an integer, so m_i is read directly.
    Int iKind = vm.Arg(2).m_i;
    if (!IsNumberKind(iKind))
    {
        return vm.Error("invalid format");
    }
    Value out;
    if (!ReadNumber(pStream, iKind, out))
    {
        return vm.Error("io error");
    }
    return vm.Return(out);
}

Int StreamWriteN(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    Int iKind = vm.Arg(3).m_i;
    if (!IsNumberKind(iKind))
    {
        return vm.Error("invalid format");
    }
    if (!WriteNumber(pStream, vm.Arg(2), iKind))
    {
        return vm.Error("io error");
    }
    return 0;
}

// Reads in bounded chunks so a large request against a short stream allocates only what arrives.
Int StreamReadBlob(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    Int iSize = vm.Arg(2).ToInt();
    if (iSize <= 0)
    {
        // Zero and negative sizes are refused.
        return vm.Error("invalid size");
    }
    Value blob = NewBlob(vm, 0);
    CBlob* pBlob = BlobOf(blob);
    if (!pBlob)
    {
        return vm.Error("the blob library is not registered");
    }
    constexpr size_t kChunk = 64 * 1024;
    // One 64 KiB buffer on the native stack is reused for each chunk.
    uint8_t buffer[kChunk];
    size_t uLeft = static_cast<size_t>(iSize);
    while (uLeft > 0)
    {
        size_t uGot = pStream->Read(buffer, std::min(uLeft, kChunk));
        pBlob->Write(buffer, uGot);
        uLeft -= uGot;
        // A zero-byte read ends the loop. For example, 100000 requested with 70000 left reads
        // 65536, then 4464, then 0, giving a 70000-byte blob.
        if (uGot == 0)
        {
            break;
        }
    }
    if (pBlob->Size() == 0)
    {
        // An empty result is an error, not an empty blob.
        return vm.Error("no data left to read");
    }
    // Rewound so the script reads the blob from its start.
    pBlob->Seek(0, IStream::EOrigin::Begin);
    return vm.Return(blob);
}

Int StreamWriteBlob(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    CBlob* pSource = BlobOf(vm.Arg(2));
    if (!pSource)
    {
        return vm.Error("the parameter is not a blob");
    }
    // A partial write is reported as an io error.
    if (pStream->Write(pSource->Data(), pSource->Size()) != pSource->Size())
    {
        return vm.Error("io error");
    }
    return 0;
}

Int StreamSeek(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    IStream::EOrigin eOrigin = IStream::EOrigin::Begin;
    if (vm.ArgCount() >= 3)
    {
        // The origin is 'b', 'c' or 'e', and begin is the default.
        switch (vm.Arg(3).m_i)
        {
        case 'b':
            break;
        case 'c':
            eOrigin = IStream::EOrigin::Current;
            break;
        case 'e':
            eOrigin = IStream::EOrigin::End;
            break;
        default:
            return vm.Error("invalid origin");
        }
    }
    // A failed seek returns -1 to the script instead of raising an error.
    return vm.Return(Value::FromInt(pStream->Seek(vm.Arg(2).ToInt(), eOrigin) ? 0 : -1));
}

Int StreamTell(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    return pStream ? vm.Return(Value::FromInt(pStream->Tell())) : -1;
}

Int StreamLen(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    return pStream ? vm.Return(Value::FromInt(pStream->Length())) : -1;
}

Int StreamEos(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    // 1 at end of stream, otherwise null, since a 0 return yields no value.
    return pStream->AtEnd() ? vm.Return(Value::FromInt(1)) : 0;
}

Int StreamFlush(CVM& vm)
{
    IStream* pStream = SelfStream(vm);
    if (!pStream)
    {
        return -1;
    }
    return pStream->Flush() ? vm.Return(Value::FromInt(1)) : 0;
}
} // namespace

void AddStreamMethods(const Value& cls)
{
    AddMethod(cls, StreamReadBlob, "readblob", 2, "xn");
    AddMethod(cls, StreamReadN, "readn", 2, "xi");
    AddMethod(cls, StreamWriteBlob, "writeblob", 2, "xx");
    AddMethod(cls, StreamWriteN, "writen", 3, "xni");
    // seek needs at least 'this' and an offset; the origin integer is optional.
    AddMethod(cls, StreamSeek, "seek", -2, "xni");
    AddMethod(cls, StreamTell, "tell", 1, "x");
    AddMethod(cls, StreamLen, "len", 1, "x");
    AddMethod(cls, StreamEos, "eos", 1, "x");
    AddMethod(cls, StreamFlush, "flush", 1, "x");
}

} // namespace Sq
