#pragma once

#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"

namespace Orvane3D
{

class ReflectedClass;
class ReflectedNamespace;

// The script class "Stream": a stream (null once closed) and the text reader its readLine made.
class CScriptStream : public CObjectValue<Strong<Stream>>
{
public:
    explicit CScriptStream(Stream* pStream) : CObjectValue(Strong<Stream>::Share(pStream)) {}

    void Close();
    // Made on first use over the stream; null when closed.
    CTextReader* GetTextReader();

    // Registers "Stream" in the namespace.
    static ReflectedClass* RegisterClass(ReflectedNamespace* pNamespace);

private:
    AutoDelete<CTextReader> m_pTextReader;
};

} // namespace Orvane3D
