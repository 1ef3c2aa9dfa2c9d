#include "ResourceServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

std::string ModuleElement(const char* szTag, const fs::path& directory, const char* szName)
{
    return std::string("<") + szTag + " src=\"" + (directory / szName).string() + "\"/>";
}

// Every start-up outcome of the modules step in one server: the sample loads and is called from Lua, each failing
// module is refused with its reason, and the server starts and shuts down cleanly with the libraries unloaded last.
TEST(ModulesTest, SampleLoadsFailuresAreRefusedAndTheServerRuns)
{
    ResourceServer server;
    const fs::path target = server.Process().Directory() / "resources" / "modulecall";
    fs::create_directories(target);
    fs::copy(fs::path(EXAMPLES_DIR) / "resources" / "modulecall", target, fs::copy_options::recursive);
    server.AddLuaResource("checks", R"(
        print('failing namespace: ' .. tostring(failing))
        print('unknownid namespace: ' .. tostring(unknownid))
        print(failingPing())
        print('SAMPLE_ANSWER = ' .. tostring(SAMPLE_ANSWER))
    )");
    server.AddResource("sqchecks", "squirrel", "main.nut", "print(\"squirrel sample.add = \" + sample.add(4, 5));");
    server.AddResource("jschecks", "javascript", "main.js",
                       "console.log('javascript sample.add = ' + sample.add(6, 7) + ', apply = ' + "
                       "sample.apply((x) => x + 1, 41));");
    const fs::path fixtures(TEST_MODULES_DIR);
    std::string strModules = "<modules>" + ModuleElement("module", MODULES_DIR, "sample") +
                             ModuleElement("module", fixtures, "NoEntryModule") +
                             ModuleElement("module", fixtures, "FailingModule") +
                             // Every element after the first "module" counts, whatever its name.
                             ModuleElement("plugin", fixtures, "UnknownInterfaceModule") +
                             ModuleElement("module", fixtures, "Missing") + "<module/></modules>";
    ASSERT_TRUE(server.Start("<resource src=\"modulecall\"/><resource src=\"checks\"/><resource src=\"sqchecks\"/>"
                             "<resource src=\"jschecks\"/>",
                             strModules));
    ServerProcess& process = server.Process();

    const std::string strSample = (fs::path(MODULES_DIR) / "sample").string();
    const char* const rgszExpected[] = {
        "Loading modules...",
        "Sample module registered",
        "Loaded module ",
        "'RegisterModule' undefined in module NoEntryModule!",
        "Module FailingModule failed to register: database unavailable",
        "Module UnknownInterfaceModule asked for an interface id that this server does not offer",
        "Module UnknownInterfaceModule failed to register: it asked for an interface id that this server does not "
        "offer",
        "Module Missing failed to load!",
        "Error loading module: attribute src not defined!",
        "1/6 Modules loaded, 5 failed",
        // The sample resource calls into the module.
        "sample.add(2, 3) = 5",
        "Hello, module!",
        "sample.apply = 40",
        "counter.value = 16",
        "sample.add error: Expected integer for argument 1",
        // Failed registrations leave nothing of their own namespaces behind...
        "failing namespace: nil",
        "unknownid namespace: nil",
        // ...and a function that could not be taken back still runs, because its library stays mapped.
        "failing module still mapped",
        "SAMPLE_ANSWER = 42",
        "squirrel sample.add = 9",
        "javascript sample.add = 13, apply = 42",
    };
    for (const char* szExpected : rgszExpected)
        EXPECT_TRUE(process.WaitForOutput(szExpected)) << szExpected << "\n" << process.Output();
    const std::string strOutput = process.Output();
    EXPECT_NE(strOutput.find("Loaded module " + strSample), std::string::npos);
    EXPECT_NE(strOutput.find("Error loading module " + (fixtures / "FailingModule").string() + "!"), std::string::npos);

    process.WriteInput("quit\n");
    auto status = process.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << process.Output() << process.Errors();
}

TEST(ModulesTest, EmptyModulesElementLogsZeroSummary)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start("", "<modules/>"));
    EXPECT_TRUE(server.Process().WaitForOutput("Loading modules..."));
    EXPECT_TRUE(server.Process().WaitForOutput("0/0 Modules loaded, 0 failed"));
}

} // namespace
