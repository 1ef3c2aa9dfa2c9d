/*
 * Exposes a stream to scripts as the Stream class, a CScriptStream whose m_Value holds the open
 * stream and is null once closed. Every native first resolves 'this' through GetThisStream, which
 * rejects an object that is not a stream and a closed stream. Bytes go through ReadExactly,
 * strings through CBinaryReader and CBinaryWriter, and lines through a text reader created on
 * first use. RegisterNumber generates a read and a write native for each fixed-size number type
 * from the FunctionStreamRead and FunctionStreamWrite templates.
 */
#include "Engine/ScriptStream.h"

#include "Engine/ArgumentType.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptTextReader.h"

#include <algorithm>
#include <string>

namespace Orvane3D
{

namespace
{
// Reads of unknown-length streams grow their buffer by this much at a time, so a huge count costs nothing
// until the bytes actually arrive.
constexpr size_t READ_CHUNK = 64 * 1024;

// szClosedMessage lets close and length report "stream already closed", while reads and writes
// report "stream closed".
CScriptStream* GetThisStream(CNativeState* pState, const char* szClosedMessage)
{
    CBaseObject* pThis = nullptr;
    if (!pState->GetThis(nullptr, &pThis))
        return nullptr;
    auto* pStream = dynamic_cast<CScriptStream*>(pThis);
    if (pStream == nullptr)
    {
        pState->Error("%s expected for 'this'", "Stream");
        return nullptr;
    }
    if (pStream->m_Value == nullptr)
    {
        pState->Error("%s", szClosedMessage);
        return nullptr;
    }
    return pStream;
}

// Returns the open stream of 'this', or nullptr once an error has been raised.
Stream* GetOpenStream(CNativeState* pState)
{
    CScriptStream* pStream = GetThisStream(pState, "stream closed");
    return pStream != nullptr ? pStream->m_Value.Get() : nullptr;
}

bool FunctionStreamClose(CNativeState* pState, int argc, void* pUser)
{
    CScriptStream* pStream = GetThisStream(pState, "stream already closed");
    if (pStream == nullptr)
        return false;
    pStream->Close();
    return true;
}

bool FunctionStreamLength(CNativeState* pState, int argc, void* pUser)
{
    CScriptStream* pStream = GetThisStream(pState, "stream already closed");
    if (pStream == nullptr)
        return false;
    // pUser is non-null only for "position", which reads Tell; "length" is registered with nullptr
    // and reads GetLength.
    pState->ReturnNumber(
        static_cast<long>(pUser != nullptr ? pStream->m_Value->Tell() : pStream->m_Value->GetLength()));
    return true;
}

// Appends exactly uiCount bytes to strBytes or returns false. A negative GetRemaining means the
// length is unknown; a known remaining count smaller than uiCount fails before anything is
// allocated. Example: 200000 bytes are read as 65536, 65536, 65536 and 3392.
bool ReadExactly(Stream* pStream, size_t uiCount, std::string& strBytes)
{
    int64_t iRemaining = pStream->GetRemaining();
    if (iRemaining >= 0 && uiCount > static_cast<uint64_t>(iRemaining))
        return false;
    while (strBytes.size() < uiCount)
    {
        size_t uiOffset = strBytes.size();
        size_t uiPart = std::min(READ_CHUNK, uiCount - uiOffset);
        strBytes.resize(uiOffset + uiPart);
        // Any short read fails the whole call, and the caller then raises an error without
        // returning the partial bytes.
        if (pStream->Read(strBytes.data() + uiOffset, uiPart) != uiPart)
            return false;
    }
    return true;
}

bool FunctionStreamReadBytes(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    int64_t iCount = 0;
    if (pStream == nullptr || !pState->CheckNumber(0, iCount))
        return false;
    std::string strBytes;
    // A negative count is refused with the same message as a failed read.
    if (iCount < 0 || !ReadExactly(pStream, static_cast<size_t>(iCount), strBytes))
        return pState->Error("unable to read");
    pState->ReturnBytes(strBytes.data(), strBytes.size());
    return true;
}

bool FunctionStreamReadString(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    if (pStream == nullptr)
        return false;
    std::string strText;
    if (!CBinaryReader(pStream).ReadString(strText))
        return pState->Error("unable to read string");
    pState->ReturnString(strText.data(), strText.size());
    return true;
}

bool FunctionStreamReadLine(CNativeState* pState, int argc, void* pUser)
{
    CScriptStream* pStream = GetThisStream(pState, "stream closed");
    return pStream != nullptr && ReturnNextLine(pState, pStream->GetTextReader());
}

bool FunctionStreamWriteBytes(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    if (pStream == nullptr)
        return false;
    CArgument* pArgument = pState->GetArgument(0);
    // Strings and byte buffers are both accepted, and each is read through CArgumentByteBuffer's
    // data and length.
    if (pArgument == nullptr || (!pArgument->IsString() && !pArgument->IsBytes()))
        return pState->Error("Expected %s for argument %d", "bytes", 1);
    const auto* pBuffer = static_cast<const CArgumentByteBuffer*>(pArgument);
    // Anything less than a full write is an error.
    if (pStream->Write(pBuffer->GetData(), pBuffer->GetLength()) != pBuffer->GetLength())
        return pState->Error("unable to write bytes");
    return true;
}

bool FunctionStreamWriteString(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    size_t uiLength = 0;
    // CheckString is reached only for an open stream, so one null test covers both failures.
    const char* szText = pStream != nullptr ? pState->CheckString(0, &uiLength) : nullptr;
    if (szText == nullptr)
        return false;
    if (!CBinaryWriter(pStream).WriteString(szText, uiLength))
        return pState->Error("unable to write string");
    return true;
}

// The kind a read value reaches the script as: unsigned 32-bit and every 64-bit value as long integers, so
// that no value changes sign.
template <typename T> void ReturnRead(CNativeState* pState, T value)
{
    if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>)
        pState->ReturnNumber(static_cast<long>(value));
    else if constexpr (std::is_integral_v<T>)
        pState->ReturnNumber(static_cast<int>(value));
    else
        pState->ReturnNumber(value);
}

// Reads sizeof(T) bytes, for example 2 for readInt16, and passes the value to ReturnRead; a short
// read raises "unable to read".
template <typename T> bool FunctionStreamRead(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    if (pStream == nullptr)
        return false;
    T value{};
    if (!CBinaryReader(pStream).Read(&value, sizeof(value)))
        return pState->Error("unable to read");
    ReturnRead(pState, value);
    return true;
}

template <typename T> bool FunctionStreamWrite(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = GetOpenStream(pState);
    T value{};
    if (pStream == nullptr || !pState->CheckNumber(0, value))
        return false;
    if (!CBinaryWriter(pStream).Write(&value, sizeof(value)))
        return pState->Error("unable to write");
    return true;
}

// Registers names such as "readInt16" and "writeInt16"; the write native of an integer type takes
// an "i" argument, and float and double take an "f".
template <typename T> void RegisterNumber(ReflectedClass* pClass, const char* szType)
{
    std::string strRead = std::string("read") + szType;
    std::string strWrite = std::string("write") + szType;
    pClass->RegisterFunction(strRead.c_str(), "t", FunctionStreamRead<T>);
    pClass->RegisterFunction(strWrite.c_str(), std::is_integral_v<T> ? "ti" : "tf", FunctionStreamWrite<T>);
}
} // namespace

// The text reader is dropped together with the stream; otherwise GetTextReader would keep handing
// out a reader over the closed stream.
void CScriptStream::Close()
{
    m_pTextReader.reset();
    m_Value = nullptr;
}

// The reader is created on first use and kept, so successive readLine calls continue from the same
// reader; a closed stream gets none.
CTextReader* CScriptStream::GetTextReader()
{
    if (m_pTextReader == nullptr && m_Value != nullptr)
        m_pTextReader = std::make_unique<CTextReader>(m_Value);
    return m_pTextReader.get();
}

ReflectedClass* CScriptStream::RegisterClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("Stream");
    pClass->RegisterFunction("close", "t", FunctionStreamClose);
    // "length" and "position" share one getter, and the user pointer (nullptr or the class
    // pointer) selects which value it returns.
    pClass->AddProperty(nullptr, "length", ARGUMENT_LONGINTEGER, FunctionStreamLength);
    pClass->AddProperty(pClass, "position", ARGUMENT_LONGINTEGER, FunctionStreamLength);
    pClass->RegisterFunction("readBytes", "ti", FunctionStreamReadBytes);
    pClass->RegisterFunction("readString", "t", FunctionStreamReadString);
    pClass->RegisterFunction("readLine", "t", FunctionStreamReadLine);
    pClass->RegisterFunction("writeBytes", "ts", FunctionStreamWriteBytes);
    pClass->RegisterFunction("writeString", "ts", FunctionStreamWriteString);
    RegisterNumber<int8_t>(pClass, "Int8");
    RegisterNumber<uint8_t>(pClass, "UInt8");
    RegisterNumber<int16_t>(pClass, "Int16");
    RegisterNumber<uint16_t>(pClass, "UInt16");
    RegisterNumber<int32_t>(pClass, "Int32");
    RegisterNumber<uint32_t>(pClass, "UInt32");
    RegisterNumber<int64_t>(pClass, "Int64");
    RegisterNumber<uint64_t>(pClass, "UInt64");
    RegisterNumber<float>(pClass, "Float");
    RegisterNumber<double>(pClass, "Double");
    return pClass;
}

} // namespace Orvane3D
