/*
 * Checks the editor definition files that dumpdoc writes under "types", using the tools that read
 * them: tsc for the TypeScript declarations, luac5.3 for the Lua annotations and the Squirrel
 * binary for the stub. SetUpTestSuite writes everything once. Before that, it registers names that
 * are keywords or not identifiers, plus an event whose description contains comment terminators.
 * RunCommand captures each tool's status and output, and the tests check both, along with
 * fragments of the generated text.
 */
#include "Engine/Context.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServer.h"
#include "Scripting/DumpDocumentationCommandHandler.h"
#include "Scripting/EventHandlers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{

// Result of one shell command. The status comes from pclose, and the output is stdout and stderr
// together.
struct SRun
{
    int m_iStatus;
    std::string m_strOutput;
};

SRun RunCommand(const std::string& strCommand)
{
    // Status -1 is left in place when popen fails.
    SRun run{-1, {}};
    // 2>&1 puts error messages into the captured output, so failing expectations can print them.
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (pPipe == nullptr)
        return run;
    std::array<char, 4096> buffer{};
    size_t uiRead;
    // Reads 4096-byte chunks until fread returns 0 at end of stream.
    while ((uiRead = fread(buffer.data(), 1, buffer.size(), pPipe)) > 0)
        run.m_strOutput.append(buffer.data(), uiRead);
    // pclose returns the wait status, which is 0 only for a normal exit with code 0.
    run.m_iStatus = pclose(pPipe);
    return run;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Native with no effect that reports success, used only to register names.
bool Noop(CNativeState*, int, void*)
{
    return true;
}

// The server's whole API, plus the hostile names and texts a module or script could register, written once for the
// tests below.
class EditorDefinitionsTest : public ::testing::Test
{
protected:
    // Runs once before the suite. The context and server are local and destroyed on return, and
    // only the written files stay.
    static void SetUpTestSuite()
    {
        s_Directory = fs::temp_directory_path() / ("editordefs-" + std::to_string(getpid()));
        fs::create_directories(s_Directory);
        Context context;
        CGTAServer server;
        ReflectedNamespace* pGlobal = server.GetScripting().GetGlobal();
        // "end" and "while" are Lua keywords, and "not a name" contains spaces. The outputs must
        // still compile.
        pGlobal->RegisterFunction("end", "", Noop);
        pGlobal->RegisterFunction("not a name", "s", Noop);
        pGlobal->AddNamespace("while")->RegisterFunction("inside", "i", Noop);
        server.GetEvents().CreateEventType("OnHostile", "ends */ the comment\n-- and ]] more", 2, false);
        auto* pHandler =
            dynamic_cast<CDumpDocumentationCommandHandler*>(server.GetCommandHandlers().FindCommandHandler("dumpdoc"));
        ASSERT_NE(pHandler, nullptr);
        ASSERT_TRUE(pHandler->WriteDocuments(s_Directory.string()));
    }
    // Deletes the directory once, after the suite's last test.
    static void TearDownTestSuite() { fs::remove_all(s_Directory); }

    static fs::path Types() { return s_Directory / "types"; }

    // tsc over one script against the declarations, as an editor checks a resource with // @ts-check.
    static SRun CheckJs(const fs::path& script)
    {
        // --noEmit only type-checks, and tsc exits non-zero when it reports an error.
        return RunCommand("tsc --allowJs --checkJs --noEmit --target es2022 --lib es2022 '" +
                          (Types() / "server.d.ts").string() + "' '" + script.string() + "'");
    }

    static fs::path s_Directory;
};

// Out-of-class definition of the static member.
fs::path EditorDefinitionsTest::s_Directory;

TEST_F(EditorDefinitionsTest, SampleResourcesAndRightCallsCheckCleanly)
{
    int iScripts = 0;
    // Every .js file under the examples' resources folder must type-check.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(EXAMPLES_DIR) / "resources"))
    {
        if (entry.path().extension() != ".js")
            continue;
        ++iScripts;
        SRun run = CheckJs(entry.path());
        EXPECT_EQ(run.m_iStatus, 0) << entry.path() << "\n" << run.m_strOutput;
    }
    // Fails if no scripts were found, so an empty folder cannot pass.
    EXPECT_GT(iScripts, 0);
    SRun run = CheckJs(fs::path(TEST_DATA_DIR) / "right_calls.js");
    EXPECT_EQ(run.m_iStatus, 0) << run.m_strOutput;
}

TEST_F(EditorDefinitionsTest, WrongArgumentTypeIsAnError)
{
    SRun run = CheckJs(fs::path(TEST_DATA_DIR) / "wrong_call.js");
    EXPECT_NE(run.m_iStatus, 0);
    // The error must be this exact mismatch, not some unrelated failure.
    EXPECT_NE(run.m_strOutput.find("Argument of type 'string' is not assignable to parameter of type 'number'"),
              std::string::npos)
        << run.m_strOutput;
}

TEST_F(EditorDefinitionsTest, LuaAnnotationsCompile)
{
    // -p only parses the file, so a clean status means it is valid Lua syntax.
    SRun run = RunCommand("luac5.3 -p '" + (Types() / "server.lua").string() + "'");
    EXPECT_EQ(run.m_iStatus, 0) << run.m_strOutput;
    std::string strLua = ReadText(Types() / "server.lua");
    // rfind from position 0 checks that the text starts with the meta tag.
    EXPECT_EQ(strLua.rfind("---@meta\n", 0), 0u);
    // Methods take ':' and properties are fields of their class.
    EXPECT_NE(strLua.find("---@class Resource: Referenceable\n---@field name string read-only\n"), std::string::npos);
    EXPECT_NE(strLua.find("function Resource:getExport(text) end"), std::string::npos);
    EXPECT_NE(strLua.find("---@class CancellableEvent: Event\n"), std::string::npos);
}

TEST_F(EditorDefinitionsTest, SquirrelStubRuns)
{
    SRun run = RunCommand(std::string("'") + SQ_BINARY + "' '" + (Types() / "server.nut").string() + "'");
    EXPECT_EQ(run.m_iStatus, 0) << run.m_strOutput;
    std::string strSquirrel = ReadText(Types() / "server.nut");
    EXPECT_NE(strSquirrel.find("class CancellableEvent extends Event {"), std::string::npos);
}

TEST_F(EditorDefinitionsTest, DeclarationsCarryEventsAndClasses)
{
    std::string strTypeScript = ReadText(Types() / "server.d.ts");
    EXPECT_NE(strTypeScript.find("class Resource extends Referenceable {"), std::string::npos);
    EXPECT_NE(strTypeScript.find("    readonly name: string;"), std::string::npos);
    EXPECT_NE(strTypeScript.find("declare const COLOUR_LIME: number;"), std::string::npos);
    // The event's description is a comment of the handler's entry, cut so that it cannot end the comment.
    EXPECT_NE(strTypeScript.find("     * ends * / the comment\n"), std::string::npos) << strTypeScript;
    EXPECT_NE(strTypeScript.find("OnHostile: (event: Event, argument1: any, argument2: any) => any;"),
              std::string::npos);
    EXPECT_NE(strTypeScript.find("declare function addEventHandler<K extends keyof ServerEventHandlers>"),
              std::string::npos);
    // The namespace registered as "while" must not be written as a TypeScript namespace.
    EXPECT_EQ(strTypeScript.find("namespace while"), std::string::npos);
}

} // namespace
