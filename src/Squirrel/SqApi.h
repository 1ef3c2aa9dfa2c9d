#pragma once

// The embedding interface: what a host needs to run scripts in environments of one shared state, exchange values
// through a thread's stack and give scripts native functions and classes.
//
// Stack indexes: a positive index counts from the base of the running native call (1 is its 'this'), or from the
// bottom of the stack when the host itself is driving the thread; a negative index counts down from the top (-1 is
// the top). Functions that take an index expect it to be valid.

#include "SqLib.h"

#include <functional>
#include <initializer_list>
#include <string_view>

namespace Sq
{

// ---- values of native classes ----

// A class for native objects: derived from base when it is a class, tagged with pTypeTag (may be null).
Value NewNativeClass(CState* pState, const Value& base, const void* pTypeTag);
// Adds a native method (or, with bStatic, a static member) to a class.
void AddMethod(const Value& cls, NativeFn fn, std::string_view name, int iParamsCheck = 0,
               std::string_view typeMask = {}, bool bStatic = false);
// True when the class or one of its bases carries the tag.
bool HasTypeTag(const CClass* pClass, const void* pTypeTag);
// The user pointer of an instance whose class carries pTypeTag (any tag when pTypeTag is null); null otherwise.
void* InstanceUserPointer(const Value& inst, const void* pTypeTag);
// True for an instance of a class carrying pTypeTag that has no native object yet: the only kind a native
// constructor may give one to (anything else would let a script pair an object with another class's methods).
bool IsBareInstanceOf(const Value& inst, const void* pTypeTag);
// Gives an instance its native object and the hook that frees it when the instance goes.
void SetInstanceUserPointer(const Value& inst, void* pUser, ReleaseHook hook);
// Fixes a class's members: assigning to one fails as it does once the class has an instance.
void LockClass(const Value& cls);
// Adds a member to a class, or replaces it (metamethod names such as _get take effect at once).
void AddMember(const Value& cls, std::string_view name, const Value& value, bool bStatic = false);
// The release hook of a native object of type T that an instance owns.
template <class T> Int DeleteUserPointer(void* pUser, Int)
{
    delete static_cast<T*>(pUser);
    return 1;
}

// ---- the host ----

// A pointer of the embedding host's own, kept with the shared state.
void SetHostPointer(CState* pState, void* pHost);
inline void* GetHostPointer(const CVM& vm)
{
    return vm.m_pState->m_pHost;
}

// ---- threads and environments ----

// A new thread of vm's state with its own, empty root table; its error handler is vm's.
Value NewEnvironmentThread(CVM& vm, size_t uInitialStack);
// From inside a native: suspends the running thread once the native returns; value goes to the waker.
Int SuspendThread(CVM& vm, const Value& value);
// Wakes a suspended thread from the host. False on an error (the thread's m_LastError holds it) or when the
// thread is not suspended.
bool WakeUpThread(CVM& thread, const Value& value, Value* pResult);
// Starts a thread made with newthread (its function is in stack slot 0) from the host.
bool StartThread(CVM& thread, const Value* pArgs, size_t uArgs, Value* pResult);
// The call stack at level (0 is the innermost frame); false past the outermost one.
bool GetStackInfo(const CVM& vm, size_t uLevel, StackInfo& out);

// ---- stack ----

Value& StackAt(CVM& vm, int iIndex);
int GetTop(const CVM& vm);
// Grows the stack with nulls or drops values so that GetTop returns iTop.
void SetTop(CVM& vm, int iTop);
void PushCopy(CVM& vm, int iIndex);
void Remove(CVM& vm, int iIndex);
Value PopValue(CVM& vm);
void PushRootTable(CVM& vm);
void PushConstTable(CVM& vm);
void PushRegistryTable(CVM& vm);
// Pop a table and install it as the thread's root table / the state's constant table.
bool SetRootTable(CVM& vm);
bool SetConstTable(CVM& vm);
// Pushes a shallow copy of the value at iIndex (tables and arrays copied, other values shared).
bool PushClone(CVM& vm, int iIndex);

// ---- compiling ----

// Compiles source and pushes the closure. On failure the compile-error handler is told when bRaiseError is set,
// the error text is the thread's last error, and nothing is pushed.
bool CompileBuffer(CVM& vm, std::string_view source, std::string_view sourceName, bool bRaiseError);
// Same, reading characters one by one until the reader returns 0 or less; code points above 127 are stored as
// UTF-8. Sources above kMaxSourceSize bytes are refused.
inline constexpr size_t kMaxSourceSize = 32 * 1024 * 1024;
bool CompileReader(CVM& vm, const std::function<int()>& reader, std::string_view sourceName, bool bRaiseError);

// ---- calls and errors ----

// Calls the value below the top iParams values ('this' first, then the arguments). The parameters are popped, the
// function stays; with bPushResult the result is pushed. With bRaiseError an uncaught error reaches the thread's
// error handler. False on an error.
bool CallTop(CVM& vm, int iParams, bool bPushResult, bool bRaiseError);
// From a native: raise an error with a message, or the value on top of the stack (popped; null is allowed).
Int ThrowError(CVM& vm, std::string_view message);
Int ThrowTop(CVM& vm);
void PushLastError(CVM& vm);
void ResetLastError(CVM& vm);

// ---- tables, arrays, delegates ----

void NewTable(CVM& vm, size_t uSizeHint = 0);
// Sets or reads a slot of a table without metamethods; GetSlot gives null for an absent key.
void SetSlot(const Value& table, const Value& key, const Value& value);
Value GetSlot(const Value& table, const Value& key);
void NewArray(CVM& vm, size_t uSize = 0);
// Pop a key and a value and add them to the table, class or instance at iIndex (metamethods apply).
bool NewSlot(CVM& vm, int iIndex, bool bStatic);
// Pop a key and a value and store them without metamethods; a table gets the slot, others need it to exist.
bool RawSet(CVM& vm, int iIndex);
// Pop a key and push the value stored under it; false (nothing pushed) when it is absent.
bool RawGet(CVM& vm, int iIndex);
bool Get(CVM& vm, int iIndex);
// Pop a key and delete its slot; with bPushValue the old value is pushed.
bool DeleteSlot(CVM& vm, int iIndex, bool bPushValue);
// Iteration: push null, then each call replaces the iterator on top and pushes a key and a value (pop them before
// the next call). False, with the iterator still on top, after the last entry.
bool Next(CVM& vm, int iIndex);
// Pop a value and append it to the array at iIndex.
bool ArrayAppend(CVM& vm, int iIndex);
Int SizeOf(CVM& vm, int iIndex);
// Pop a table (or null) and make it the delegate of the table at iIndex.
bool SetDelegate(CVM& vm, int iIndex);
void PushDelegate(CVM& vm, int iIndex);

// ---- native closures ----

// A native closure holding the given free variables (read with CVM::Outer).
Value NewNativeClosureWith(CState* pState, NativeFn fn, std::string_view name, std::initializer_list<Value> outers,
                           int iParamsCheck = 0, std::string_view typeMask = {});
// Pops uFree values and pushes a native closure holding them as free variables (read with CVM::Outer).
void NewNativeClosureTop(CVM& vm, NativeFn fn, size_t uFree);
bool SetNativeClosureName(CVM& vm, int iIndex, std::string_view name);
// Parameter count (0 any, n exactly n, -n at least n; 'this' counts) and type mask; false on a bad mask.
bool SetParamsCheck(CVM& vm, int iIndex, int iParamsCheck, std::string_view typeMask);

// ---- classes and instances ----

// Pushes a new class; with bHasBase the base class on top is popped first.
bool NewClassTop(CVM& vm, bool bHasBase);
bool SetTypeTag(CVM& vm, int iIndex, const void* pTypeTag);
// Pushes an instance of the class at iIndex without running its constructor.
bool CreateInstanceTop(CVM& vm, int iIndex);
bool SetInstanceUp(CVM& vm, int iIndex, void* pUser);
// The user pointer, when the value is an instance whose class carries pTypeTag (null tag: any instance).
bool GetInstanceUp(CVM& vm, int iIndex, void** ppUser, const void* pTypeTag);
bool SetReleaseHook(CVM& vm, int iIndex, ReleaseHook hook);
bool PushClassOf(CVM& vm, int iIndex);
// Is the value at -2 an instance of the class at -1?
bool InstanceOfTop(CVM& vm);

// ---- blobs ----

// Pushes a new blob of uSize zero bytes and hands out its data; false (nothing pushed) when the size is above
// CBlob::kMaxSize or the blob library is not registered in this state.
bool CreateBlob(CVM& vm, size_t uSize, uint8_t** ppData);
bool GetBlob(CVM& vm, int iIndex, uint8_t** ppData, size_t* pSize);
bool IsBlob(CVM& vm, int iIndex);

// ---- collection ----

Int CollectGarbage(CVM& vm);

} // namespace Sq
