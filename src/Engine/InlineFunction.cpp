/*
 * Adapts a module callback and its user pointer into a callable engine function. Call puts the
 * arguments into a native state, runs the callback through the native-state call helper with the
 * argument count and user pointer, and moves the state's return value into the caller's result.
 */
#include "Engine/InlineFunction.h"

#include "Engine/NativeState.h"
#include "Engine/NativeStateImpl.h"
#include "Engine/ReturnValue.h"
#include "Engine/Scripting.h"

namespace Orvane3D
{

CInlineFunction::CInlineFunction(CScripting* pScripting, ModuleFunction pfnFunction, void* pUser)
    : m_pScripting(pScripting), m_pfnFunction(pfnFunction), m_pUser(pUser)
{
}

bool CInlineFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult)
{
    CArgumentArray copy(arguments.GetArrayCount());
    arguments.InsertTo(&copy);
    CNativeState state(m_pScripting, nullptr, &copy);
    if (!CNativeStateImpl::Call(m_pfnFunction, &state, static_cast<int>(copy.GetArrayCount()), m_pUser))
        return false;
    // A null result pointer discards the callback's return value while the call still counts as a
    // success.
    if (pResult != nullptr)
        state.m_RVal.Move(pResult);
    return true;
}

ReflectedClass* CInlineFunction::GetReflectedClass()
{
    // Without a scripting instance there is no reflected class.
    return m_pScripting != nullptr ? m_pScripting->GetFunctionClass() : nullptr;
}

} // namespace Orvane3D
