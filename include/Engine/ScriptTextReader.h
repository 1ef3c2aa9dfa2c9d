#pragma once

#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"
#include "Engine/TextReader.h"

namespace Orvane3D
{

class CNativeState;
class ReflectedClass;
class ReflectedNamespace;

// The script class "TextReader": the reader (null once closed).
using CScriptTextReader = CObjectValue<AutoDelete<CTextReader>>;

// Returns the reader's next line (read through a 1024-byte buffer), or null at the end.
bool ReturnNextLine(CNativeState* pState, CTextReader* pReader);

// Registers "TextReader" in the namespace.
ReflectedClass* RegisterTextReaderClass(ReflectedNamespace* pNamespace);

} // namespace Orvane3D
