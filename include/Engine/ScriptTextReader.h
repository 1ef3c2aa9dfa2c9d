#pragma once

#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"
#include "Engine/TextReader.h"

namespace Orvane3D
{

class ReflectedClass;
class ReflectedNamespace;

// The script class "TextReader": the reader (null once closed).
using CScriptTextReader = CObjectValue<AutoDelete<CTextReader>>;

// Registers "TextReader" in the namespace.
ReflectedClass* RegisterTextReaderClass(ReflectedNamespace* pNamespace);

} // namespace Orvane3D
