#pragma once

namespace Orvane3D
{

class CScripting;

// "toColour", "inPoly", "collectAllGarbage" and the "platform" and "sdl" namespaces.
void RegisterBuiltinFunctions(CScripting* pScripting);

} // namespace Orvane3D
