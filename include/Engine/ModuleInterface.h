#pragma once

// The binary interface between the server and native modules. A module includes this header alone: it needs
// nothing else from the engine, and everything it touches is one of the abstract interfaces below, found by id.
//
// Conventions:
// - Every interface starts with GetInterface, AddRef and Release. An interface handed out through a pointer to a
//   pointer carries one reference that the receiver releases.
// - Most operations return a result code (MODULE_OK or one of the negative codes). The "Is" tests and the "Check"
//   argument checks return a bool; GetCount, GetName, GetTypeName, GetType, GetPrivate and GetError their value.
// - Callbacks use the C calling convention; a native returns false after calling INativeState::SetError.
// - Everything runs on the server's main thread; reference counts are plain integers.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Orvane3D
{

// 16 bytes in memory order, compared as two 64-bit words.
struct tUUID
{
    uint8_t m_rgBytes[16];
};

inline bool operator==(const tUUID& a, const tUUID& b)
{
    uint64_t rgA[2];
    uint64_t rgB[2];
    std::memcpy(rgA, a.m_rgBytes, sizeof(rgA));
    std::memcpy(rgB, b.m_rgBytes, sizeof(rgB));
    return rgA[0] == rgB[0] && rgA[1] == rgB[1];
}

inline constexpr tUUID ID_Argument = {
    {0xdb, 0x3b, 0x90, 0xf3, 0x5e, 0x42, 0x9d, 0x4b, 0xac, 0x1b, 0x6b, 0x10, 0xc5, 0x02, 0xbf, 0x63}};
inline constexpr tUUID ID_Array = {
    {0x65, 0xef, 0x2b, 0xb8, 0x8a, 0x9b, 0x1e, 0x40, 0x93, 0xdf, 0xae, 0xf0, 0x5d, 0xa6, 0x5e, 0x8a}};
inline constexpr tUUID ID_Dictionary = {
    {0x97, 0x82, 0x21, 0xd2, 0x6a, 0x37, 0xd5, 0x46, 0x93, 0x84, 0xfc, 0x43, 0xbf, 0x3b, 0x66, 0x34}};
inline constexpr tUUID ID_Function = {
    {0x29, 0xb0, 0xca, 0x4b, 0x06, 0x1f, 0x41, 0x4d, 0x96, 0x25, 0x21, 0xd2, 0x77, 0x50, 0xb5, 0x01}};
inline constexpr tUUID ID_NativeState = {
    {0x63, 0xc8, 0xb5, 0x71, 0x85, 0x89, 0x8c, 0x4a, 0xbc, 0x68, 0xf5, 0x26, 0x4a, 0xee, 0x78, 0xf9}};
inline constexpr tUUID ID_ReflectedNamespace = {
    {0xa7, 0xc5, 0x36, 0x72, 0xe2, 0x6f, 0x07, 0x46, 0xb7, 0x07, 0x9d, 0xbf, 0x40, 0x11, 0x24, 0xaf}};
inline constexpr tUUID ID_ReflectedClass = {
    {0x5d, 0xf8, 0xa8, 0x0b, 0x86, 0x98, 0xff, 0x40, 0x8c, 0xf0, 0x90, 0xcb, 0x1f, 0x9a, 0x6d, 0x8a}};
inline constexpr tUUID ID_Scripting = {
    {0xc6, 0x55, 0x2d, 0xc1, 0x90, 0x5c, 0xa9, 0x41, 0xaa, 0x43, 0x5e, 0xe2, 0x71, 0x5c, 0x40, 0xa5}};
inline constexpr tUUID ID_Stream = {
    {0x66, 0x6f, 0xd2, 0x36, 0x21, 0x3e, 0x51, 0x42, 0x85, 0x8b, 0x91, 0xd0, 0x1d, 0xcb, 0x9c, 0xae}};
inline constexpr tUUID ID_BaseObject = {
    {0x37, 0x85, 0x07, 0x8d, 0x8f, 0xe5, 0x73, 0x43, 0x84, 0x87, 0x5d, 0x2d, 0x09, 0xe6, 0x74, 0x15}};
inline constexpr tUUID ID_ArgumentFactory = {
    {0x20, 0x07, 0xc3, 0x4a, 0x9f, 0x6d, 0xfd, 0x4d, 0xbc, 0x80, 0x6d, 0x6a, 0x02, 0x3d, 0xd0, 0xd1}};
inline constexpr tUUID ID_DefineHandlers = {
    {0x8a, 0x74, 0x62, 0x05, 0x92, 0x73, 0x89, 0x44, 0xb2, 0xf5, 0x10, 0x60, 0x32, 0x7f, 0xa2, 0xc8}};
inline constexpr tUUID ID_ModuleInterface = {
    {0xa8, 0xdd, 0x54, 0xf8, 0x5a, 0xfd, 0x38, 0x46, 0xb3, 0x91, 0x71, 0xfd, 0x58, 0xe5, 0x8d, 0x57}};

// Result codes.
enum eModuleResult : int32_t
{
    MODULE_OK = 0,
    // The reason was recorded with SetError (the module interface's or the native state's).
    MODULE_FAILED = -1,
    // 4D vectors, values that cannot be cloned, a second destructor on one object.
    MODULE_NOT_SUPPORTED = -2,
    // The namespace or class refused the function, property or class.
    MODULE_REFUSED = -3,
    // An argument or element index, or a log level above 6.
    MODULE_OUT_OF_RANGE = -4,
    // No such interface, name or kind.
    MODULE_NOT_FOUND = -5,
    // A required pointer argument is null.
    MODULE_NULL_POINTER = -6,
    // The value could not be created, holds no function, or the native state already has a return value.
    MODULE_UNAVAILABLE = -7,
};

class INativeState;
class IBaseObject;
class IArgument;
class IArray;
class IDictionary;
class IFunction;
class IStream;
class IReflectedNamespace;
class IReflectedClass;
class IScripting;
class IDefineHandlers;

// A native function, constructor, clone, move, to-string or property accessor: the call's state, the number of
// arguments (after 'this') and the pointer given at registration.
using ModuleFunction = bool (*)(INativeState* pState, int argc, void* pUser);
// Called when the engine object dies; the object is only valid during the call.
using ModuleDestructor = void (*)(IBaseObject* pObject, void* pUser);

class IUnknown
{
public:
    virtual int32_t GetInterface(const tUUID& id, void** ppOut) = 0;
    // Both return the new count.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IModuleInterface : public IUnknown
{
public:
    // 1.1
    virtual int32_t GetAPIVersion(uint32_t& uiMajor, uint32_t& uiMinor) = 0;
    // ID_ArgumentFactory: a new factory; ID_BaseObject: a new plain engine object.
    virtual int32_t CreateInstance(const tUUID& id, void** ppOut) = 0;
    virtual int32_t GetScripting(IScripting** ppOut) = 0;
    // The namespace bound by SetInternalName.
    virtual int32_t GetNamespace(IReflectedNamespace** ppOut) = 0;
    // Adds the namespace to "global" and binds it; only once.
    virtual int32_t SetInternalName(const char* szName) = 0;
    // Levels: 0 plain, 1 verbose, 2 debug, 3 information, 4 warning, 5 error, 6 critical.
    virtual int32_t Log(uint32_t uiLevel, const char* szText) = 0;
    // Records the text; during RegisterModule it makes the load fail.
    virtual int32_t SetError(const char* szText) = 0;
    virtual const char* GetError() = 0;
};

class IScripting : public IUnknown
{
public:
    virtual int32_t GetGlobal(IReflectedNamespace** ppOut) = 0;
    virtual int32_t CollectGarbage() = 0;
    virtual int32_t GetDefineHandlers(IDefineHandlers** ppOut) = 0;
};

class IReflectedNamespace : public IUnknown
{
public:
    virtual int32_t Clear() = 0;
    // A direct child by exact name.
    virtual int32_t GetNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
    // The existing child of that name or a new one.
    virtual int32_t AddNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
    // Masks: b bool, i int32, f float, s string, c function, x instance, z vector2D, v vector3D, t this (first),
    // | optional from here, * any number (last), . any type.
    virtual int32_t RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction,
                                     void* pUser) = 0;
    // The kind is a script value kind id; a null setter makes the property read-only.
    virtual int32_t AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                                ModuleFunction pfnSetter) = 0;
    virtual int32_t NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pBase) = 0;
    virtual const char* GetName() = 0;
};

class IReflectedClass : public IUnknown
{
public:
    virtual const char* GetName() = 0;
    virtual int32_t Clear() = 0;
    // 0 when pOther is this class or one of its bases, 1 when not.
    virtual int32_t IsA(IReflectedClass* pOther) = 0;
    // The constructor returns the new object (see IModuleInterface::CreateInstance with ID_BaseObject).
    virtual int32_t RegisterConstructor(const char* szMask, ModuleFunction pfnFunction, void* pUser) = 0;
    virtual int32_t RegisterClone(ModuleFunction pfnFunction, void* pUser) = 0;
    virtual int32_t RegisterMove(ModuleFunction pfnFunction, void* pUser) = 0;
    virtual int32_t RegisterToString(ModuleFunction pfnFunction, void* pUser) = 0;
    virtual int32_t RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnFunction,
                                     void* pUser) = 0;
    virtual int32_t AddProperty(void* pUser, const char* szName, uint8_t kind, ModuleFunction pfnGetter,
                                ModuleFunction pfnSetter) = 0;
};

// The state of one native call; valid only during the call. Argument indexes count from 0.
class INativeState : public IUnknown
{
public:
    // Formats into 4,096 bytes and makes it the call's error. Always false, so a native can return it.
    virtual bool SetError(const char* szFormat, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual int32_t GetArgument(size_t uiIndex, IArgument** ppOut) = 0;
    virtual bool CheckBoolean(size_t uiIndex, bool& bValue) = 0;
    virtual bool CheckInt32(size_t uiIndex, int32_t& iValue) = 0;
    virtual bool CheckUInt32(size_t uiIndex, uint32_t& uiValue) = 0;
    virtual bool CheckInt64(size_t uiIndex, int64_t& llValue) = 0;
    virtual bool CheckUInt64(size_t uiIndex, uint64_t& ullValue) = 0;
    virtual bool CheckSingle(size_t uiIndex, float& fValue) = 0;
    virtual bool CheckDouble(size_t uiIndex, double& dValue) = 0;
    // The text (valid during the call) or null; the length when pLength is given.
    virtual const char* CheckString(size_t uiIndex, size_t* pLength) = 0;
    virtual bool CheckVector2D(size_t uiIndex, float* pVector) = 0;
    virtual bool CheckVector3D(size_t uiIndex, float* pVector) = 0;
    // Always fails.
    virtual bool CheckVector4D(size_t uiIndex, float* pVector) = 0;
    // 16 floats, row by row.
    virtual bool CheckMatrix4x4(size_t uiIndex, float* pMatrix) = 0;
    // An instance of the class or a class derived from it; with bNullable, null gives a null object.
    virtual bool CheckClass(IReflectedClass* pClass, size_t uiIndex, bool bNullable, IBaseObject** ppOut) = 0;
    virtual bool CheckObject(size_t uiIndex, IBaseObject** ppOut) = 0;
    virtual bool CheckFunction(size_t uiIndex, IFunction** ppOut) = 0;
    virtual bool CheckStream(size_t uiIndex, IStream** ppOut) = 0;
    virtual bool CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    // MODULE_NOT_FOUND without 'this'; MODULE_FAILED when it is not of the class.
    virtual int32_t GetThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    // Each sets the call's single result: MODULE_UNAVAILABLE when one is already set.
    virtual int32_t Return(IArgument* pValue) = 0;
    virtual int32_t ReturnNull() = 0;
    virtual int32_t ReturnUndefined() = 0;
    virtual int32_t ReturnBoolean(bool bValue) = 0;
    virtual int32_t ReturnString(const char* pText, size_t uiLength) = 0;
    virtual int32_t ReturnStringZ(const char* szText) = 0;
    virtual int32_t ReturnInt32(int32_t iValue) = 0;
    virtual int32_t ReturnUInt32(uint32_t uiValue) = 0;
    virtual int32_t ReturnInt64(int64_t llValue) = 0;
    virtual int32_t ReturnUInt64(uint64_t ullValue) = 0;
    virtual int32_t ReturnSingle(float fValue) = 0;
    virtual int32_t ReturnDouble(double dValue) = 0;
    virtual int32_t ReturnVector2D(float x, float y) = 0;
    virtual int32_t ReturnVector3D(float x, float y, float z) = 0;
    // MODULE_NOT_SUPPORTED.
    virtual int32_t ReturnVector4D(float x, float y, float z, float w) = 0;
    virtual int32_t ReturnMatrix4x4(const float* pMatrix) = 0;
    virtual int32_t ReturnObject(IBaseObject* pObject) = 0;
    virtual int32_t ReturnStream(IStream* pStream) = 0;
};

// A script value. GetInterface also answers ID_Array, ID_Dictionary and ID_Function for values of those kinds.
class IArgument : public IUnknown
{
public:
    virtual int32_t Clone(IArgument** ppOut) = 0;
    virtual uint32_t GetType() = 0;
    virtual const char* GetTypeName() = 0;
    // Null or undefined.
    virtual bool IsNull() = 0;
    virtual bool IsBoolean() = 0;
    virtual bool IsString() = 0;
    virtual bool IsObject() = 0;
    virtual bool IsVector2D() = 0;
    virtual bool IsVector3D() = 0;
    virtual bool IsVector4D() = 0;
    virtual bool IsMatrix4x4() = 0;
    virtual bool IsNumber() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsDictionary() = 0;
    virtual bool IsFunction() = 0;
    // The conversions below give MODULE_FAILED for a value of another kind.
    virtual bool ToBoolean() = 0;
    virtual int32_t ToString(const char** ppText, size_t* pLength) = 0;
    virtual int32_t ToObject(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
    virtual int32_t ToVector2D(float* pVector) = 0;
    virtual int32_t ToVector3D(float* pVector) = 0;
    virtual int32_t ToVector4D(float* pVector) = 0;
    virtual int32_t ToMatrix4x4(float* pMatrix) = 0;
    virtual int32_t ToInt32(int32_t& iValue) = 0;
    virtual int32_t ToUInt32(uint32_t& uiValue) = 0;
    virtual int32_t ToInt64(int64_t& llValue) = 0;
    virtual int32_t ToUInt64(uint64_t& ullValue) = 0;
    virtual int32_t ToSingle(float& fValue) = 0;
    virtual int32_t ToDouble(double& dValue) = 0;
    virtual int32_t ToFunction(IFunction** ppOut) = 0;
    virtual int32_t ToStream(IStream** ppOut) = 0;
};

class IArray : public IUnknown
{
public:
    virtual size_t GetCount() = 0;
    virtual int32_t GetAt(size_t uiIndex, IArgument** ppOut) = 0;
    virtual int32_t Clear() = 0;
    // Empties the array and reserves room.
    virtual int32_t Resize(size_t uiCapacity) = 0;
    // Appends a copy of the value.
    virtual int32_t Insert(IArgument* pValue) = 0;
    // Moves every element of pFrom to the end of this array.
    virtual int32_t Move(IArray* pFrom) = 0;
};

class IDictionary : public IUnknown
{
public:
    virtual int32_t Clear() = 0;
    // Empties the dictionary and makes room for that many entries.
    virtual int32_t Resize(size_t uiCount) = 0;
    virtual int32_t Remove(const char* szKey) = 0;
    virtual int32_t Get(const char* szKey, IArgument** ppOut) = 0;
    virtual int32_t Set(const char* szKey, IArgument* pValue) = 0;
};

class IFunction : public IUnknown
{
public:
    // Null arguments call with none; with results given, the function's results are moved into it.
    virtual int32_t Call(IArray* pArguments, IArray* pResults) = 0;
};

// GetInterface(ID_BaseObject) gives the stream's object.
class IStream : public IUnknown
{
};

// An engine object. GetInterface(ID_Stream) answers for an object that holds a stream.
class IBaseObject : public IUnknown
{
public:
    // One pointer-sized slot that the module is free to use.
    virtual int32_t SetPrivate(void* pPrivate) = 0;
    virtual void* GetPrivate() = 0;
    // 0 when the class is in the object's class chain, 1 when not.
    virtual int32_t IsA(IReflectedClass* pClass) = 0;
    // At most one destructor per object.
    virtual int32_t AddDestructor(ModuleDestructor pfnDestructor, void* pUser) = 0;
    virtual int32_t AssignClass(IReflectedClass* pClass) = 0;
    virtual int32_t GetReflectedClass(IReflectedClass** ppOut) = 0;
};

// Each creates a new value with one reference (MODULE_UNAVAILABLE when it cannot be created).
class IArgumentFactory : public IUnknown
{
public:
    virtual int32_t CreateNull(IArgument** ppOut) = 0;
    virtual int32_t CreateBoolean(IArgument** ppOut, bool bValue) = 0;
    virtual int32_t CreateString(IArgument** ppOut, const char* pText, size_t uiLength) = 0;
    virtual int32_t CreateStringZ(IArgument** ppOut, const char* szText) = 0;
    virtual int32_t CreateObject(IArgument** ppOut, IBaseObject* pObject) = 0;
    virtual int32_t CreateVector2D(IArgument** ppOut, float x, float y) = 0;
    virtual int32_t CreateVector3D(IArgument** ppOut, float x, float y, float z) = 0;
    // MODULE_NOT_SUPPORTED.
    virtual int32_t CreateVector4D(IArgument** ppOut, float x, float y, float z, float w) = 0;
    virtual int32_t CreateMatrix4x4(IArgument** ppOut, const float* pMatrix) = 0;
    virtual int32_t CreateInt32(IArgument** ppOut, int32_t iValue) = 0;
    virtual int32_t CreateUInt32(IArgument** ppOut, uint32_t uiValue) = 0;
    virtual int32_t CreateInt64(IArgument** ppOut, int64_t llValue) = 0;
    virtual int32_t CreateUInt64(IArgument** ppOut, uint64_t ullValue) = 0;
    virtual int32_t CreateSingle(IArgument** ppOut, float fValue) = 0;
    virtual int32_t CreateDouble(IArgument** ppOut, double dValue) = 0;
    virtual int32_t CreateArray(IArgument** ppOut) = 0;
    virtual int32_t CreateDictionary(IArgument** ppOut) = 0;
    virtual int32_t CreateUndefined(IArgument** ppOut) = 0;
    // A function value whose calls run the callback.
    virtual int32_t CreateFunction(IArgument** ppOut, IScripting* pScripting, ModuleFunction pfnFunction,
                                   void* pUser) = 0;
};

// Constants that scripts see.
class IDefineHandlers : public IUnknown
{
public:
    virtual int32_t DefineSigned(const char* szName, int32_t iValue) = 0;
    virtual int32_t DefineUnsigned(const char* szName, uint32_t uiValue) = 0;
};

// The module's entry points, exported with C linkage:
//   extern "C" const char* MODULE_NAME;                 optional: a namespace of that name is added to "global"
//   extern "C" void* RegisterModule(void* pNamespace, Orvane3D::IModuleInterface* pModule);
//   extern "C" void UnregisterModule(void* pValue);     optional: gets what RegisterModule returned
using RegisterModuleProc = void* (*)(void* pNamespaceHandle, IModuleInterface* pModule);
using UnregisterModuleProc = void (*)(void* pValue);

} // namespace Orvane3D
