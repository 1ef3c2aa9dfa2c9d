/*
 * Decides whether an interface id is one this server offers by comparing it with a fixed list of
 * id constants, and passes each miss to NoteRegistration.
 */
#include "Engine/ModuleObject.h"

#include "Engine/ModuleRegistration.h"

namespace Orvane3D
{

bool IsKnownInterfaceId(const tUUID& id)
{
    // Holds pointers to the id constants, which are compared by value, so the order of the list
    // does not matter.
    static const tUUID* const s_rgpKnown[] = {
        &ID_Argument,           &ID_Array,          &ID_Dictionary,     &ID_Function, &ID_NativeState,
        &ID_ReflectedNamespace, &ID_ReflectedClass, &ID_Scripting,      &ID_Stream,   &ID_BaseObject,
        &ID_ArgumentFactory,    &ID_DefineHandlers, &ID_ModuleInterface};
    for (const tUUID* pKnown : s_rgpKnown)
    {
        if (*pKnown == id)
            return true;
    }
    NoteRegistration(&CModuleRegistration::NoteUnknownInterface);
    return false;
}

} // namespace Orvane3D
