// sq: runs a Squirrel script from a file (or standard input) and reports uncaught errors with their call stack.
#include "SqStdLib.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// With no argument, or with "-", the script comes from standard input; otherwise argv[1] is a path
// read whole in binary mode. A file that cannot be opened is the only failure here.
bool ReadSource(int argc, char** argv, std::string& source, std::string& name)
{
    if (argc < 2 || std::string(argv[1]) == "-")
    {
        name = "stdin";
        source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    name = argv[1];
    std::ifstream file(name, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "sq: cannot open '%s'\n", name.c_str());
        return false;
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    source = buffer.str();
    // A leading "#!" line is a shell interpreter line, already a comment for the lexer.
    return true;
}

// Converting the error value can itself raise a script error; the fallback then shows only its
// type name in parentheses.
std::string ErrorText(Sq::CVM& vm)
{
    Sq::Value err = vm.m_LastError;
    try
    {
        return vm.ToStdString(err);
    }
    catch (const Sq::ScriptError&)
    {
        return "(" + std::string(Sq::TypeName(err.m_eType)) + ")";
    }
}

void ReportError(Sq::CVM& vm)
{
    std::string message = ErrorText(vm);
    std::fprintf(stderr, "Error: %s\nCall stack:\n", message.c_str());
    // Deep recursion would flood the terminal: show both ends of a long stack.
    const auto& stack = vm.m_vLastStack;
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < stack.size(); ++i)
    {
        // With 25 frames this prints frames 0 to 9, then "... 5 more frames ...", then jumps i to
        // 15 and prints frames 15 to 24.
        if (stack.size() > 2 * kShown && i == kShown)
        {
            std::fprintf(stderr, "  ... %zu more frames ...\n", stack.size() - 2 * kShown);
            i = stack.size() - kShown;
        }
        const auto& frame = stack[i];
        const char* szFunction = frame.m_sFunction.empty() ? "unknown" : frame.m_sFunction.c_str();
        // A negative line marks a frame without a source position, which is printed as native.
        if (frame.m_iLine >= 0)
        {
            std::fprintf(stderr, "  %s() at %s:%d\n", szFunction, frame.m_sSource.c_str(), frame.m_iLine);
        }
        else
        {
            std::fprintf(stderr, "  %s() [native]\n", szFunction);
        }
    }
}

int Run(const std::string& source, const std::string& name, int argc, char** argv)
{
    Sq::CState state;
    Sq::Value root(new Sq::CTable(&state));
    Sq::Value thread(new Sq::CVM(&state, root));
    Sq::CVM& vm = *thread.Thr();
    Sq::RegisterBaseLib(vm);
    Sq::RegisterStdLib(vm);
    Sq::RegisterSystemHostLib(vm);
    Sq::RegisterIoFileAccess(vm);
    Sq::Value closure;
    std::string error;
    if (!vm.Compile(source, name, closure, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Script arguments start at argv[2], because argv[1] names the script.
    std::vector<Sq::Value> args;
    for (int i = 2; i < argc; ++i)
    {
        args.push_back(state.NewString(argv[i]));
    }
    int rc = 0;
    // The root table is passed as the call's this.
    if (!vm.Call(closure, root, args.data(), args.size(), nullptr))
    {
        ReportError(vm);
        rc = 1;
    }
    std::fflush(stdout);
    return rc;
}
} // namespace

int main(int argc, char** argv)
{
    std::string source, name;
    // Exit code 2 means the source could not be read; Run returns 1 for a compile or runtime
    // error.
    if (!ReadSource(argc, argv, source, name))
    {
        return 2;
    }
    return Run(source, name, argc, argv);
}
