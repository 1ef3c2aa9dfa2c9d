// Files: the class behind stdout, stdin and stderr, and the path-based functions of the command line.
#include "FileStream.h"
#include "SqBytecode.h"
#include "SqStdLib.h"

#include <fstream>

namespace Sq
{

namespace
{
Value FileClass(CState* pState)
{
    Value cls;
    // The class is found in the registry entry written by RegisterIoLib. Anything that is not a
    // class gives null.
    pState->m_Registry.Tab()->Get(pState->NewString(kFileTypeTag), cls);
    return cls.m_eType == EType::Class ? cls : Value();
}

Value NewFileObject(CVM& vm, CFileStream* pStream)
{
    // Needs RegisterIoLib to have run; FileOpen checks this before calling.
    Value inst = vm.CreateInstance(FileClass(vm.m_pState).Cls());
    SetInstanceUserPointer(inst, pStream, DeleteUserPointer<CFileStream>);
    return inst;
}

Int FileClose(CVM& vm)
{
    auto* pStream = static_cast<CFileStream*>(InstanceUserPointer(vm.Arg(1), kFileTypeTag));
    if (!pStream)
    {
        return vm.Error("invalid file object");
    }
    pStream->Close();
    return 0;
}

Int FileOpen(CVM& vm)
{
    if (FileClass(vm.m_pState).IsNull())
    {
        return vm.Error("the io library is not registered");
    }
    // The mode is optional and defaults to "rb".
    std::string_view mode = vm.ArgCount() >= 3 ? vm.Arg(3).Str()->View() : std::string_view("rb");
    CFileStream* pStream = CFileStream::Open(vm.Arg(2).Str()->CStr(), mode);
    if (!pStream)
    {
        return vm.Error("cannot open file");
    }
    return vm.Return(NewFileObject(vm, pStream));
}

// Reads a whole source file, refusing one above the source size cap.
bool ReadSourceFile(const char* szPath, std::string& out)
{
    std::ifstream file(szPath, std::ios::binary);
    if (!file)
    {
        return false;
    }
    // The size comes from seeking to the end. A failed tellg (negative) or a size above
    // kMaxSourceSize is refused before the buffer grows.
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxSourceSize)
    {
        return false;
    }
    file.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    file.read(out.data(), size);
    // A short read leaves the stream failed and returns false.
    return static_cast<bool>(file);
}

// Compiles the file named by argument 2 (or loads it, when it holds bytecode) and pushes the closure; false after
// storing the error.
bool LoadFileArg(CVM& vm)
{
    std::string source;
    const char* szPath = vm.Arg(2).Str()->CStr();
    if (!ReadSourceFile(szPath, source))
    {
        vm.Error("cannot read file");
        return false;
    }
    // Bytecode is recognised by content, not by file name. Argument 3 only affects compiling
    // source.
    if (IsBytecode(source))
    {
        Value closure;
        std::string error;
        if (!LoadClosure(vm.m_pState, source, closure, error))
        {
            vm.Error(error);
            return false;
        }
        vm.Push(closure);
        return true;
    }
    // Without argument 3, bRaise is false.
    bool bRaise = vm.ArgCount() >= 3 && !vm.Arg(3).IsFalse();
    return CompileBuffer(vm, source, szPath, bRaise);
}

// writeclosuretofile(path, closure): saves the closure's compiled function; loadfile and dofile read it back.
Int WriteClosureToFile(CVM& vm)
{
    std::string data, error;
    // The closure is serialized before the file is opened, so a failed save leaves any existing
    // file untouched.
    if (!SaveClosure(vm.Arg(3), data, error))
    {
        return vm.Error(error);
    }
    std::ofstream file(vm.Arg(2).Str()->CStr(), std::ios::binary | std::ios::trunc);
    if (!file)
    {
        return vm.Error("cannot open file");
    }
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    file.close();
    // Checking after close also catches errors from the final flush.
    if (!file)
    {
        return vm.Error("cannot write file");
    }
    return 0;
}

Int LoadFile(CVM& vm)
{
    if (!LoadFileArg(vm))
    {
        return -1;
    }
    // LoadFileArg left the closure on the stack; it is popped and returned.
    return vm.Return(PopValue(vm));
}

Int DoFile(CVM& vm)
{
    if (!LoadFileArg(vm))
    {
        return -1;
    }
    Value closure = PopValue(vm);
    // The loaded code runs with the caller's argument 1 as this and no other arguments, and its
    // result is returned.
    Value self = vm.Arg(1);
    Value result;
    vm.CallValue(closure, self, nullptr, 0, result);
    return vm.Return(result);
}
Int FileTypeOf(CVM& vm)
{
    return vm.Return(vm.NewString("file"));
}
} // namespace

void RegisterIoLib(CVM& vm)
{
    CState* pState = vm.m_pState;
    Value cls = NewNativeClass(pState, Value(), kFileTypeTag);
    AddMethod(cls, FileClose, "close", 1, "x");
    AddMethod(cls, FileTypeOf, "_typeof", 1, "x");
    AddStreamMethods(cls);
    pState->m_Registry.Tab()->NewSlot(pState->NewString(kFileTypeTag), cls);
    CTable* pRoot = vm.m_RootTable.Tab();
    pRoot->NewSlot(pState->NewString("stdout"), NewFileObject(vm, new CFileStream(stdout, false)));
    pRoot->NewSlot(pState->NewString("stdin"), NewFileObject(vm, new CFileStream(stdin, false)));
    pRoot->NewSlot(pState->NewString("stderr"), NewFileObject(vm, new CFileStream(stderr, false)));
}

void RegisterIoFileAccess(CVM& vm)
{
    CTable* pRoot = vm.m_RootTable.Tab();
    // These path-based functions are registered apart from RegisterIoLib. FileOpen reports an
    // error when that library is missing.
    SetFunction(pRoot, FileOpen, "file", -2, ".ss");
    SetFunction(pRoot, LoadFile, "loadfile", -2, ".sb");
    SetFunction(pRoot, DoFile, "dofile", -2, ".sb");
    SetFunction(pRoot, WriteClosureToFile, "writeclosuretofile", 3, ".sc");
}

} // namespace Sq
