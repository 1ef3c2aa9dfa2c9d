// Runs every conformance/<area>.nut and compares what it prints with conformance/<area>.out.
#include "SqStdLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
std::string ReadFile(const std::filesystem::path& path)
{
    // Reading in binary keeps line endings as written, so they must match the .out file byte for
    // byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// Output of a script run: printed text, then "ERROR: message" when it ended with an uncaught error.
std::string RunScript(const std::string& source, const std::string& name)
{
    // A fresh state per script keeps globals from leaking between scripts. Error callback text
    // joins the printed output.
    std::string output;
    Sq::CState state;
    state.m_fnPrint = [&output](std::string_view s) { output.append(s); };
    state.m_fnError = [&output](std::string_view s) { output.append(s); };
    Sq::Value root(new Sq::CTable(&state));
    Sq::Value thread(new Sq::CVM(&state, root));
    Sq::CVM& vm = *thread.Thr();
    Sq::RegisterBaseLib(vm);
    Sq::RegisterStdLib(vm);
    Sq::Value closure;
    std::string error;
    if (!vm.Compile(source, name, closure, &error))
    {
        return output + "COMPILE ERROR: " + error + "\n";
    }
    if (!vm.Call(closure, root, nullptr, 0, nullptr))
    {
        Sq::Value err = vm.m_LastError;
        // A thrown non-string is reported by its type name.
        output += "ERROR: " + (err.IsString() ? std::string(err.Str()->View()) : Sq::TypeName(err.m_eType)) + "\n";
    }
    return output;
}

std::vector<std::string> Areas()
{
    std::vector<std::string> areas;
    // CONFORMANCE_DIR is not defined in this file. The directory is scanned when the test values
    // are built.
    for (const auto& entry : std::filesystem::directory_iterator(CONFORMANCE_DIR))
    {
        if (entry.path().extension() == ".nut")
        {
            areas.push_back(entry.path().stem().string());
        }
    }
    // directory_iterator has no fixed order, so the names are sorted to keep test order stable.
    std::sort(areas.begin(), areas.end());
    return areas;
}

class SquirrelConformance : public ::testing::TestWithParam<std::string>
{
};

TEST_P(SquirrelConformance, OutputMatches)
{
    std::filesystem::path dir(CONFORMANCE_DIR);
    std::string source = ReadFile(dir / (GetParam() + ".nut"));
    std::string expected = ReadFile(dir / (GetParam() + ".out"));
    EXPECT_EQ(RunScript(source, GetParam() + ".nut"), expected);
}

// Each file stem becomes a test name, so stems must be valid Google Test names.
INSTANTIATE_TEST_SUITE_P(Areas, SquirrelConformance, ::testing::ValuesIn(Areas()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace
