/*
 * Tests CResourceMgr over a temporary tree mounted as the whole file system. It covers scanning
 * for resource directories and archives, reading meta.xml, and keeping script file access inside
 * the resource. It also covers starting and stopping with dependencies, events and cleanup,
 * exports, console commands, per-resource time charging, and the client info record and files
 * published under htdocs. The fixture builds the scripting API, then the manager, then the Lua VM,
 * so every registration comes before DefineAllClasses. Each test writes files through
 * ResourceTree, calls RefreshResources, and checks results through Find, Names, Probe and
 * ResourceGlobal, which return values in their tostring form.
 */
#include "Engine/BinaryReader.h"
#include "Engine/FileSystem.h"
#include "Engine/FrameProfile.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/MetaLoader.h"
#include "Scripting/ResourceMgr.h"
#include "support/ResourceTree.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <zlib.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{

// A resource directory tree below a temporary root mounted as the whole file system.
class ResourceTest : public ::testing::Test, protected ResourceTree
{
protected:
    ResourceTest()
    {
        // Mounting the temporary root makes paths such as "/resources/..." resolve inside it.
        m_FileSystem.Mount(m_Root.string());
        m_Scripting.RegisterFunctions();
        // The manager is built before the VM, so its functions, its commands and charged() all
        // exist when DefineAllClasses runs.
        m_pMgr = std::make_unique<CResourceMgr>(&m_Scripting, &m_FileSystem);
        m_pMgr->RegisterCommands();
        m_Scripting.GetGlobal()->RegisterFunction("charged", "", FunctionCharged, this);
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        m_Scripting.DefineAllClasses();
    }

    ~ResourceTest() override
    {
        // The active profile is a static setting; clearing it stops it from pointing at this
        // fixture's member after the test.
        if (CFrameProfile::GetActive() == &m_Profile)
            CFrameProfile::SetActive(nullptr);
        // The probe environment is destroyed while the VM still exists.
        if (m_pProbe != nullptr)
            m_pProbe->Destroy();
        // Explicit resets destroy the manager before the VM, the reverse of what the member order
        // alone would give.
        m_pMgr.reset();
        m_pVM.reset();
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CResource* pResource : m_pMgr->GetResources())
            names.push_back(pResource->GetName());
        // Sorted by byte value, so upper-case and '[' names come before lower-case ones: "Race" <
        // "[unclosed" < "deep" < "plain".
        std::sort(names.begin(), names.end());
        return names;
    }

    CResource* Find(const char* szName) { return m_pMgr->FindResourceByName(szName); }

    // Runs Lua in a probe environment that belongs to no resource and returns the global "result" as text.
    std::string Probe(const std::string& strCode)
    {
        // Created on first use and then reused, so globals persist between Probe calls within one
        // test.
        if (m_pProbe == nullptr)
            m_pProbe = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment("probe"));
        // Wrapping the code in tostring makes the stored result a string; a compile or runtime
        // error gives "<error>" instead.
        if (!m_pProbe->DoString(("result = tostring(" + strCode + ")").c_str(), "probe"))
            return "<error>";
        return Global("result");
    }

    // A global of a started resource's Lua environment, as text.
    std::string ResourceGlobal(const char* szResource, const char* szName)
    {
        // Gives "<error>" when the resource has no Lua environment, as for a resource that is not
        // started.
        auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(Find(szResource)->GetEnvironment(CLIENT_SCRIPT_LUA));
        if (pEnvironment == nullptr ||
            !pEnvironment->DoString((std::string("probe_value = tostring(") + szName + ")").c_str(), "probe"))
            return "<error>";
        // Makes the next Global call read this environment instead of the probe; Global resets it,
        // so it applies to one read only.
        m_pProbeSource = pEnvironment;
        return Global("probe_value");
    }

    CFileSystem m_FileSystem;
    CFrameProfile m_Profile;
    CScripting m_Scripting;
    std::unique_ptr<CResourceMgr> m_pMgr;
    std::unique_ptr<CLuaScripting> m_pVM;
    CLuaScriptEnvironment* m_pProbe = nullptr;
    CLuaScriptEnvironment* m_pProbeSource = nullptr;

private:
    // charged(): the resource the script time of this moment goes to.
    static bool FunctionCharged(CNativeState* pState, int, void* pUser)
    {
        pState->ReturnString(static_cast<ResourceTest*>(pUser)->m_Profile.GetChargedResource().c_str());
        return true;
    }

    std::string Global(const char* szName)
    {
        // The override is taken and cleared before reading, so a later Global without
        // ResourceGlobal falls back to the probe.
        CLuaScriptEnvironment* pEnvironment = m_pProbeSource != nullptr ? m_pProbeSource : m_pProbe;
        m_pProbeSource = nullptr;
        lua_State* pState = m_pVM->GetActiveState();
        pEnvironment->PushTable(pState);
        lua_getfield(pState, -1, szName);
        // lua_isstring is also true for numbers, which lua_tostring converts; any other value
        // reads as "<nil>".
        std::string strValue = lua_isstring(pState, -1) ? lua_tostring(pState, -1) : "<nil>";
        // Pops the field and the environment table.
        lua_pop(pState, 2);
        return strValue;
    }
};

TEST_F(ResourceTest, ScanFindsDirectoriesGroupsAndArchives)
{
    // Bracketed directories group resources and may nest. A name with only an opening bracket is
    // an ordinary resource, and a dot-name is skipped.
    AddResource("plain", "");
    AddResource("[group]/[nested]/deep", "");
    AddResource("[unclosed", "");
    AddResource(".hidden", "");
    // Two resources whose names differ only in case; only one, "Race", survives the scan.
    Write("[one]/Race/meta.xml", Meta(""));
    Write("[two]/race/meta.xml", Meta(""));
    // Archives are only recognised by their last extension, in any case.
    Write("notes.tar.gz", "not an archive");
    Write("README", "text");
    m_pMgr->RefreshResources(false);
    // "mode.TAR" is not a valid archive, so it is found and then dropped when its meta.xml cannot be read.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Race", "[unclosed", "deep", "plain"}));
    // Lookups ignore case.
    EXPECT_EQ(Find("RACE"), Find("race"));
    // The directory path keeps the group directories.
    EXPECT_EQ(Find("deep")->GetDirectoryPath(), "/resources/[group]/[nested]/deep");
}

TEST_F(ResourceTest, RefreshDropsResourcesThatDisappearOrNoLongerLoad)
{
    AddResource("keep", Script("a.lua"), {{"a.lua", "x = 1"}});
    AddResource("gone", Script("a.lua"), {{"a.lua", "x = 1"}});
    m_pMgr->RefreshResources(false);
    // Started before it disappears, so the refresh must also drop a running resource.
    ASSERT_TRUE(Find("gone")->Start());
    fs::remove_all(m_Root / "resources" / "gone");
    // This resource stays on disk, but its meta.xml no longer parses.
    Write("keep/meta.xml", "<meta><broken");
    m_pMgr->RefreshResources(true);
    EXPECT_TRUE(Names().empty());
}

TEST_F(ResourceTest, MetaElementNamesIgnoreCaseAndAttributesDoNot)
{
    // Neither the root element's name nor the case of SCRIPT matters. Attribute names are exact,
    // so only the lower-case version is read and the "9" is ignored. Values such as "Server" and
    // "LUA" still match.
    Write("res/meta.xml", "<anything Version=\"9\" version=\"1.0\" author=\"me\">"
                          "<SCRIPT src=\"s.lua\" type=\"Server\" language=\"LUA\"/>"
                          "<map src=\"m.map\" type=\"server\"/>"
                          "<script src=\"c.lua\" type=\"client\" language=\"lua\"/>"
                          "<download_priority_group>7</download_priority_group></anything>");
    Write("res/s.lua", "order = (order or '') .. 's'");
    Write("res/c.lua", "-- client");
    Write("res/m.map", "<map/>");
    m_pMgr->RefreshResources(false);
    CResource* pResource = Find("res");
    ASSERT_NE(pResource, nullptr);
    EXPECT_EQ(pResource->GetVersion(), "1.0");
    EXPECT_EQ(pResource->GetAuthor(), "me");
    // Read from the element's text.
    EXPECT_EQ(pResource->GetDownloadPriorityGroup(), 7);
    // Maps come before scripts whatever their place in the file.
    ASSERT_EQ(pResource->GetServerScripts().size(), 2u);
    EXPECT_EQ(pResource->GetServerScripts()[0].m_Type, CLIENT_SCRIPT_MAP);
    EXPECT_EQ(pResource->GetServerScripts()[1].m_Type, CLIENT_SCRIPT_LUA);
    // Server script paths are absolute within the mounted tree.
    EXPECT_EQ(pResource->GetServerScripts()[1].m_strPath, "/resources/res/s.lua");
    ASSERT_EQ(pResource->GetClientScripts().size(), 1u);
    // One client script is enough to make the resource needed on clients.
    EXPECT_TRUE(pResource->IsNeededClientside());
}

TEST_F(ResourceTest, MetaErrorsFailTheLoad)
{
    // Each body fails the whole load. They are: a script missing src, type or language; a script
    // of type "both"; a script whose file is absent; a map without a type; a file with a server
    // type or none; and a dependency on an unknown resource.
    const std::vector<std::string> bodies = {
        "<script type=\"server\" language=\"lua\"/>",
        "<script src=\"a.lua\" language=\"lua\"/>",
        "<script src=\"a.lua\" type=\"server\"/>",
        "<script src=\"a.lua\" type=\"both\" language=\"lua\"/>",
        "<script src=\"missing.lua\" type=\"server\" language=\"lua\"/>",
        "<map src=\"a.lua\"/>",
        "<file src=\"a.lua\" type=\"server\"/>",
        "<file src=\"a.lua\"/>",
        "<dependency src=\"nowhere\"/>",
    };
    for (const std::string& strBody : bodies)
    {
        // The same resource is rewritten each round, so every refresh reads the next body.
        AddResource("bad", strBody, {{"a.lua", "x = 1"}});
        m_pMgr->RefreshResources(false);
        EXPECT_EQ(Find("bad"), nullptr) << strBody;
    }
}

TEST_F(ResourceTest, UnknownLanguageLoadsButDoesNotStart)
{
    // The unknown language passes loading and is only rejected by Start.
    AddResource("odd", "<script src=\"a.py\" type=\"server\" language=\"python\"/>", {{"a.py", "print()"}});
    m_pMgr->RefreshResources(false);
    CResource* pResource = Find("odd");
    ASSERT_NE(pResource, nullptr);
    EXPECT_FALSE(pResource->Start());
    EXPECT_FALSE(pResource->IsStarted());
    // A failed start leaves the resource neither started nor half-started.
    EXPECT_FALSE(pResource->IsStarting());
}

TEST_F(ResourceTest, MetaSourcesOutsideTheResourceAreRefused)
{
    Write("secret.lua", "x = 1");
    // A parent step, an absolute path to a file outside the resource, and a path that climbs out
    // through a subdirectory are each refused for scripts and client files alike.
    for (std::string strSource : {"../secret.lua", "/resources/secret.lua", "sub/../../secret.lua"})
    {
        AddResource("escape", Script(strSource));
        m_pMgr->RefreshResources(false);
        EXPECT_EQ(Find("escape"), nullptr) << strSource;
        AddResource("escape", "<file src=\"" + strSource + "\" type=\"client\"/>");
        m_pMgr->RefreshResources(false);
        EXPECT_EQ(Find("escape"), nullptr) << strSource;
    }
}

TEST_F(ResourceTest, ScriptFileAccessStaysInsideTheResource)
{
    Write("outside.txt", "secret");
    // Even "a/../main.lua", which would land back inside the resource, is refused. The absolute
    // built-in path may be read but not written. fileExists finds the directory in one call but
    // not with the arguments true, false. The saved text round-trips with its non-ASCII character.
    AddResource("files", Script("main.lua"), {{"main.lua", R"(
        local function opens(path, writable) return openFile(path, writable or false) ~= nil end
        parent = opens("../outside.txt")
        inner_parent = opens("a/../main.lua")
        absolute = opens("/resources/outside.txt")
        builtin = opens("/DEVAdirazeve/GTAIIIEnums.h")
        builtin_write = opens("/DEVAdirazeve/GTAIIIEnums.h", true)
        create_absolute = createFile("/evil.txt") ~= nil
        create_parent = createFile("../evil.txt") ~= nil
        saved = saveTextFile("data/notes.txt", "héllo")
        loaded = loadTextFile("data/notes.txt")
        dir_exists = fileExists("data", false)
        file_only = fileExists("data", true, false)
    )"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("files")->Start());
    for (const char* szName :
         {"parent", "inner_parent", "absolute", "builtin_write", "create_absolute", "create_parent", "file_only"})
        EXPECT_EQ(ResourceGlobal("files", szName), "false") << szName;
    EXPECT_EQ(ResourceGlobal("files", "builtin"), "true");
    EXPECT_EQ(ResourceGlobal("files", "saved"), "true");
    EXPECT_EQ(ResourceGlobal("files", "loaded"), "héllo");
    EXPECT_EQ(ResourceGlobal("files", "dir_exists"), "true");
    // Neither createFile call may leave a file at the root or in the resources directory.
    EXPECT_FALSE(fs::exists(m_Root / "evil.txt"));
    EXPECT_FALSE(fs::exists(m_Root / "resources" / "evil.txt"));
}

TEST_F(ResourceTest, ArchivedResourceIsReadOnlyAndSeesOnlyItsArchive)
{
    // A two-file TAR written by hand: meta.xml and main.lua.
    auto header = [](const std::string& strName, size_t size)
    {
        // Builds a 512-byte ustar-style header: the name at offset 0, then mode, owner ids, size
        // and time as octal text at offsets 100 to 136, and type '0', a regular file, at 156.
        std::string block(512, '\0');
        std::copy(strName.begin(), strName.end(), block.begin());
        snprintf(&block[100], 8, "%07o", 0644);
        snprintf(&block[108], 8, "%07o", 0);
        snprintf(&block[116], 8, "%07o", 0);
        snprintf(&block[124], 12, "%011zo", size);
        snprintf(&block[136], 12, "%011o", 0);
        block[156] = '0';
        // The checksum is the byte sum of the header with its own eight bytes counted as spaces,
        // so they are filled first. It is written as six octal digits and a NUL, which leaves the
        // field's last byte a space.
        std::fill(block.begin() + 148, block.begin() + 156, ' ');
        unsigned sum = 0;
        for (unsigned char c : block)
            sum += c;
        snprintf(&block[148], 8, "%06o", sum);
        return block;
    };
    auto entry = [&](const std::string& strName, const std::string& strData)
    {
        std::string padded = strData;
        // Data is padded to whole 512-byte blocks: 20 bytes become 512, 512 stay 512, and 513
        // become 1024.
        padded.resize((strData.size() + 511) / 512 * 512, '\0');
        return header(strName, strData.size()) + padded;
    };
    std::string strMain = R"(
        secret = openFile("outside.txt") ~= nil
        writable = openFile("main.lua", true) ~= nil
        created = createFile("new.txt") ~= nil
        readable = openFile("main.lua") ~= nil
    )";
    Write("outside.txt", "secret");
    Write("packed.TAR",
          entry("meta.xml", Meta(Script("main.lua"))) + entry("main.lua", strMain) + std::string(1024, '\0'));
    m_pMgr->RefreshResources(false);
    CResource* pResource = Find("packed");
    ASSERT_NE(pResource, nullptr);
    EXPECT_TRUE(pResource->IsFromArchive());
    // Script paths of an archived resource are relative to the archive.
    EXPECT_EQ(pResource->GetServerScripts()[0].m_strPath, "main.lua");
    ASSERT_TRUE(pResource->Start());
    // Files outside the archive cannot be opened, and nothing in it can be opened for writing or
    // created; reading its own files still works.
    EXPECT_EQ(ResourceGlobal("packed", "secret"), "false");
    EXPECT_EQ(ResourceGlobal("packed", "writable"), "false");
    EXPECT_EQ(ResourceGlobal("packed", "created"), "false");
    EXPECT_EQ(ResourceGlobal("packed", "readable"), "true");
}

TEST_F(ResourceTest, DependenciesStartFirstAndCyclesEnd)
{
    // a names its dependency "B", so dependency names ignore case; a and b depend on each other.
    AddResource("a", "<dependency src=\"B\"/>" + Script("a.lua"), {{"a.lua", "x = 1"}});
    AddResource("b", "<dependency src=\"a\"/>" + Script("b.lua"), {{"b.lua", "x = 1"}});
    AddResource("c", "<dependency src=\"a\"/>", {});
    m_pMgr->RefreshResources(false);
    // Starting c starts a, which starts b; the loop back to a ends there instead of recursing.
    ASSERT_TRUE(Find("c")->Start());
    EXPECT_TRUE(Find("a")->IsStarted());
    EXPECT_TRUE(Find("b")->IsStarted());
    // Stopping does not stop dependencies.
    EXPECT_TRUE(Find("c")->Stop(false, false));
    EXPECT_TRUE(Find("a")->IsStarted());
}

TEST_F(ResourceTest, ExportsAndResourceClass)
{
    // Written first with a "<meta/>" body; meta.xml is then overwritten with version, author and
    // description before the refresh reads it.
    AddResource("lib", "<meta/>" + Script("lib.lua"),
                {{"lib.lua", "exportFunction('twice', function(x) return x * 2 end)"}});
    AddResource("user", Script("user.lua"), {{"user.lua", R"(
        local lib = findResourceByName("LIB")
        doubled = lib:getExport("twice")(21)
        missing = lib:getExport("nothing")
        me = thisResource.name
        count = #getResources()
    )"}});
    Write("lib/meta.xml", "<meta version=\"2\" author=\"a\" description=\"d\">" + Script("lib.lua") + "</meta>");
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("lib")->Start());
    ASSERT_TRUE(Find("user")->Start());
    EXPECT_EQ(ResourceGlobal("user", "doubled"), "42");
    EXPECT_EQ(ResourceGlobal("user", "missing"), "nil");
    EXPECT_EQ(ResourceGlobal("user", "me"), "user");
    // Both resources count, so 2.
    EXPECT_EQ(ResourceGlobal("user", "count"), "2");
    // Read from the probe environment. thisResource is nil there because the probe belongs to no
    // resource.
    EXPECT_EQ(Probe("findResourceByName('lib').version .. findResourceByName('lib').author"), "2a");
    EXPECT_EQ(Probe("findResourceByName('lib').isStarted"), "true");
    EXPECT_EQ(Probe("thisResource"), "nil");
    // Stopping clears the exports.
    EXPECT_TRUE(Find("lib")->Stop(false, false));
    EXPECT_EQ(Find("lib")->GetExports().GetCount(), 0u);
}

// Time goes to the resource whose code runs, however its code was reached: a start (with a dependency started on
// the way), an export called from another resource of the same VM, a handler of another resource's event, a
// command, a stop.
TEST_F(ResourceTest, ScriptTimeIsChargedToTheResourceWhoseCodeRuns)
{
    // lib records charged() from its start code, from each export and from each handler. user
    // starts lib as a dependency, calls lib's exports, triggers lib's event, and registers a
    // command and a stop handler.
    AddResource("lib", Script("lib.lua"), {{"lib.lua", R"(
        atStart = charged()
        exportFunction('work', function() return charged() end)
        exportFunction('remember', function(value) remembered = value end)
        exportFunction('fail', function() error("failing export") end)
        addEvent("OnPing")
        addEventHandler("OnPing", function() pinged = charged() end)
        addEventHandler("OnResourceStop", function(event, resource)
            if resource.name == "user" then stopSeenAs = charged() end
        end)
    )"}});
    AddResource("user", "<dependency src=\"lib\"/>" + Script("user.lua"), {{"user.lua", R"(
        atStart = charged()
        viaExport = findResourceByName("lib"):getExport("work")()
        -- A failing export is logged and gives nothing back; the caller goes on.
        local failure = findResourceByName("lib"):getExport("fail")()
        failed = tostring(failure)
        triggerEvent("OnPing")
        afterwards = charged()
        addCommandHandler("who", function() commanded = charged() end)
        addEventHandler("OnResourceStop", function()
            findResourceByName("lib"):getExport("remember")(charged())
        end)
    )"}});
    m_pMgr->RefreshResources(false);
    // The profile is made active before the start, so charged() reports from the first script line
    // on.
    CFrameProfile::SetActive(&m_Profile);
    ASSERT_TRUE(Find("user")->Start());
    EXPECT_EQ(ResourceGlobal("lib", "atStart"), "lib");
    EXPECT_EQ(ResourceGlobal("user", "atStart"), "user");
    EXPECT_EQ(ResourceGlobal("user", "viaExport"), "lib");
    // The failing export's error stays inside lib; user receives nil and carries on.
    EXPECT_EQ(ResourceGlobal("user", "failed"), "nil");
    EXPECT_EQ(ResourceGlobal("lib", "pinged"), "lib");
    EXPECT_EQ(ResourceGlobal("user", "afterwards"), "user");
    EXPECT_TRUE(m_pMgr->GetCommands().ConsoleCommand("/who", nullptr, true));
    EXPECT_EQ(ResourceGlobal("user", "commanded"), "user");
    ASSERT_TRUE(Find("user")->Stop(false, false));
    // The argument was evaluated in user's stop handler before lib's export stored it, so it reads
    // "user".
    EXPECT_EQ(ResourceGlobal("lib", "remembered"), "user");
    EXPECT_EQ(ResourceGlobal("lib", "stopSeenAs"), "lib");
    // With no script running, nothing is charged and the name is empty.
    EXPECT_EQ(m_Profile.GetChargedResource(), "");
}

TEST_F(ResourceTest, StartCanBePreventedAndStopCanBeRefusedUnlessForced)
{
    // guard prevents victim's start and sticky's non-forced stop, and appends every stop it sees
    // to the global stops.
    AddResource("guard", Script("g.lua"), {{"g.lua", R"(
        addEventHandler("OnResourceStart", function(event, resource)
            if resource.name == "victim" then event:preventDefault() end
        end)
        addEventHandler("OnResourceStop", function(event, resource, restarting)
            if resource.name == "sticky" then event:preventDefault() end
            stops = (stops or "") .. resource.name .. tostring(restarting) .. ";"
        end)
    )"}});
    AddResource("victim", Script("v.lua"), {{"v.lua", "x = 1"}});
    AddResource("sticky", Script("s.lua"), {{"s.lua", "x = 1"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("guard")->Start());
    EXPECT_FALSE(Find("victim")->Start());
    EXPECT_FALSE(Find("victim")->IsStarted());
    // A prevented start leaves no Lua environment behind.
    EXPECT_EQ(Find("victim")->GetEnvironment(CLIENT_SCRIPT_LUA), nullptr);
    ASSERT_TRUE(Find("sticky")->Start());
    EXPECT_FALSE(Find("sticky")->Stop(false, false));
    EXPECT_TRUE(Find("sticky")->IsStarted());
    // A forced stop goes through although the handler still calls preventDefault.
    EXPECT_TRUE(Find("sticky")->Stop(false, true));
    EXPECT_FALSE(Find("sticky")->IsStarted());
    // Three stops are seen, each with restarting false: victim after its prevented start, then
    // sticky twice.
    EXPECT_EQ(ResourceGlobal("guard", "stops"), "victimfalse;stickyfalse;stickyfalse;");
}

TEST_F(ResourceTest, StopRemovesWhatTheScriptsRegistered)
{
    // Registers one of each: an event with a handler, a command and an interval timer.
    AddResource("owner", Script("o.lua"), {{"o.lua", R"(
        addEvent("OnCustom")
        addEventHandler("OnCustom", function(event) event:preventDefault() end)
        addCommandHandler("hello", function() end)
        setInterval(function() end, 0)
    )"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("owner")->Start());
    // Run from the probe, which owns nothing, so the result depends only on what owner registered:
    // true before the stop, false after it.
    EXPECT_EQ(Probe("triggerEvent('OnCustom')"), "true");
    EXPECT_TRUE(m_pMgr->GetCommands().HasCommandHandler("hello"));
    EXPECT_EQ(m_pMgr->GetTimers().GetCount(), 1);
    ASSERT_TRUE(Find("owner")->Stop(false, false));
    EXPECT_EQ(Probe("triggerEvent('OnCustom')"), "false");
    EXPECT_FALSE(m_pMgr->GetCommands().HasCommandHandler("hello"));
    EXPECT_EQ(m_pMgr->GetTimers().GetCount(), 0);
    // The stop also releases the Lua environment.
    EXPECT_EQ(Find("owner")->GetEnvironment(CLIENT_SCRIPT_LUA), nullptr);
}

TEST_F(ResourceTest, ATimerMayStopItsOwnResource)
{
    // The first interval stops the resource, and the second would log an error if it ran after
    // that. The key bind checks that binds go with the stop too.
    AddResource("ticker", Script("t.lua"), {{"t.lua", R"(
        setInterval(function() thisResource:stop() end, 0)
        setInterval(function() error("a timer of a stopped resource ran") end, 0)
        bindKey(1, 2, function() end)
    )"}});
    m_pMgr->RefreshResources(false);
    ASSERT_TRUE(Find("ticker")->Start());
    EXPECT_EQ(m_pMgr->GetKeyBinds().GetCount(), 1u);
    testing::internal::CaptureStdout();
    // Interval 0 makes both timers due on every Process call; the second call would run any timer
    // that outlived the stop.
    m_pMgr->Process(0.01);
    m_pMgr->Process(0.01);
    std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Find("ticker")->IsStarted());
    // The captured output must not contain the second timer's message.
    EXPECT_EQ(strLog.find("a timer of a stopped resource ran"), std::string::npos) << strLog;
    EXPECT_EQ(m_pMgr->GetTimers().GetCount(), 0);
    EXPECT_EQ(m_pMgr->GetKeyBinds().GetCount(), 0u);
}

TEST_F(ResourceTest, ConsoleCommandsManageResources)
{
    AddResource("game", Script("g.lua"), {{"g.lua", "x = 1"}});
    m_pMgr->RefreshResources(false);
    CCommandHandlers& commands = m_pMgr->GetCommands();
    // Resource names in commands ignore case.
    EXPECT_TRUE(commands.ConsoleCommand("/start GAME", nullptr, true));
    EXPECT_TRUE(Find("game")->IsStarted());
    EXPECT_TRUE(commands.ConsoleCommand("/restart game", nullptr, true));
    EXPECT_TRUE(Find("game")->IsStarted());
    EXPECT_TRUE(commands.ConsoleCommand("/stop game", nullptr, true));
    EXPECT_FALSE(Find("game")->IsStarted());
    // Restarting a stopped resource starts nothing.
    EXPECT_TRUE(commands.ConsoleCommand("/restart game", nullptr, true));
    EXPECT_FALSE(Find("game")->IsStarted());
    EXPECT_TRUE(commands.ConsoleCommand("/start game", nullptr, true));
    // Started again so that stopall has something to stop.
    EXPECT_TRUE(commands.ConsoleCommand("/stopall", nullptr, true));
    EXPECT_FALSE(Find("game")->IsStarted());
    AddResource("later", "");
    // refresh picks up the resource added after the first scan.
    EXPECT_TRUE(commands.ConsoleCommand("/refresh", nullptr, true));
    EXPECT_NE(Find("later"), nullptr);
}

TEST_F(ResourceTest, ClientInfoRecordAndPublishedFiles)
{
    // The client file's path is mixed-case, and download="false" turns its download flag off.
    AddResource("assets",
                Script("client.lua", "client") + "<file src=\"Img/Logo.PNG\" type=\"client\" download=\"false\"/>",
                {{"client.lua", "print('hi')"}, {"Img/Logo.PNG", "PNGDATA"}});
    m_pMgr->RefreshResources(false);
    CResource* pResource = Find("assets");
    ASSERT_NE(pResource, nullptr);
    ASSERT_EQ(pResource->GetClientFiles().size(), 1u);
    const tClientFile& file = pResource->GetClientFiles()[0];
    // The name hash is taken of the lower-cased path and is 64 characters long. Size and CRC are
    // those of the 7 bytes "PNGDATA", the CRC computed with zlib's crc32.
    EXPECT_EQ(file.m_strNameHash, CMetaLoader::HashName("img/logo.png"));
    EXPECT_EQ(file.m_strNameHash.size(), 64u);
    EXPECT_EQ(file.m_ullSize, 7u);
    EXPECT_EQ(file.m_uiCRC, crc32(0, reinterpret_cast<const Bytef*>("PNGDATA"), 7));
    EXPECT_FALSE(file.m_bDownload);
    // The published copy is named by the hash under htdocs/resources/<resource>.
    std::ifstream published(m_Root / "htdocs" / "resources" / "assets" / file.m_strNameHash, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(published), {}), "PNGDATA");

    // Only started resources that clients need are listed.
    Strong<CUnlimitedStream> pStopped = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    ASSERT_TRUE(m_pMgr->WriteClientInfo(pStopped));
    // With nothing started, the record is only the 4-byte count.
    EXPECT_EQ(pStopped->GetLength(), 4);
    ASSERT_TRUE(pResource->Start());
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    ASSERT_TRUE(m_pMgr->WriteClientInfo(pStream));
    pStream->Seek(0, SEEK_SET);
    CBinaryReader reader(pStream);
    uint32_t uiCount = 0, uiScripts = 0, uiSize = 0, uiFiles = 0, uiFileSize = 0, uiCRC = 0;
    uint8_t ucType = 0;
    std::string strName, strPath, strFileName, strHash;
    // Record order: resource count, name and script count; then, per script, a type byte, its path
    // and a content size, followed by the raw content.
    ASSERT_TRUE(reader.ReadUInt32(&uiCount) && reader.ReadString(strName) && reader.ReadUInt32(&uiScripts) &&
                reader.ReadUInt8(&ucType) && reader.ReadString(strPath) && reader.ReadUInt32(&uiSize));
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(strName, "assets");
    EXPECT_EQ(uiScripts, 1u);
    EXPECT_EQ(ucType, 1);
    EXPECT_EQ(strPath, "/resources/assets/client.lua");
    ASSERT_EQ(uiSize, 11u);
    std::string strContent(uiSize, '\0');
    // The content has no string prefix of its own, so it is read straight from the stream the
    // reader also uses.
    ASSERT_EQ(pStream->Read(strContent.data(), uiSize), uiSize);
    EXPECT_EQ(strContent, "print('hi')");
    // Then come the file count, the file name, the name hash, the size and the CRC.
    ASSERT_TRUE(reader.ReadUInt32(&uiFiles) && reader.ReadString(strFileName) && reader.ReadString(strHash) &&
                reader.ReadUInt32(&uiFileSize) && reader.ReadUInt32(&uiCRC));
    EXPECT_EQ(strFileName, "Img/Logo.PNG");
    EXPECT_EQ(strHash, file.m_strNameHash);
    // Nothing follows the one file.
    EXPECT_EQ(pStream->GetRemaining(), 0);
}

// What lies below htdocs follows the resources on every refresh: new files appear, files a resource no longer lists
// and resources that are gone or no longer load (also from earlier runs) leave nothing behind.
TEST_F(ResourceTest, PublishedFilesFollowTheResources)
{
    const fs::path htdocs = m_Root / "htdocs" / "resources";
    AddResource("assets", "<file src=\"a.bin\" type=\"client\"/>", {{"a.bin", "A"}, {"b.bin", "B"}});
    AddResource("gone", "<file src=\"g.bin\" type=\"client\"/>", {{"g.bin", "G"}});
    AddResource("breaks", "<file src=\"x.bin\" type=\"client\"/>", {{"x.bin", "X"}});
    // A leftover from an earlier run that belongs to no resource; the first refresh must remove
    // it.
    fs::create_directories(htdocs / "earlier");
    std::ofstream(htdocs / "earlier" / "FILE") << "old";
    m_pMgr->RefreshResources(false);
    const std::string strA = CMetaLoader::HashName("a.bin");
    const std::string strB = CMetaLoader::HashName("b.bin");
    EXPECT_TRUE(fs::exists(htdocs / "assets" / strA));
    EXPECT_TRUE(fs::exists(htdocs / "gone" / CMetaLoader::HashName("g.bin")));
    EXPECT_TRUE(fs::exists(htdocs / "breaks" / CMetaLoader::HashName("x.bin")));
    EXPECT_FALSE(fs::exists(htdocs / "earlier"));

    // assets now lists b.bin instead of a.bin, gone is deleted, and breaks points at a missing
    // file, so it no longer loads.
    AddResource("assets", "<file src=\"b.bin\" type=\"client\"/>");
    fs::remove_all(m_Root / "resources" / "gone");
    AddResource("breaks", "<file src=\"missing.bin\" type=\"client\"/>");
    m_pMgr->RefreshResources(false);
    EXPECT_TRUE(fs::exists(htdocs / "assets" / strB));
    // a.bin's copy goes once assets no longer lists it.
    EXPECT_FALSE(fs::exists(htdocs / "assets" / strA));
    EXPECT_FALSE(fs::exists(htdocs / "gone"));
    EXPECT_FALSE(fs::exists(htdocs / "breaks"));
}

TEST_F(ResourceTest, LongClientFileNamesAreCut)
{
    // 300 characters in two path components, each short enough for the file system.
    std::string strSource = std::string(150, 'a') + "/" + std::string(149, 'b');
    // 150 + 1 + 149 = 300 characters.
    AddResource("long", "<file src=\"" + strSource + "\" type=\"client\"/>", {{strSource, "data"}});
    m_pMgr->RefreshResources(false);
    ASSERT_NE(Find("long"), nullptr);
    const tClientFile& file = Find("long")->GetClientFiles().at(0);
    // Cut to 255 characters: 150 a's, the slash and 104 b's. The hash is taken of the cut name,
    // while the size is that of the real file.
    EXPECT_EQ(file.m_strName, strSource.substr(0, 255));
    EXPECT_EQ(file.m_strNameHash, CMetaLoader::HashName(strSource.substr(0, 255)));
    EXPECT_EQ(file.m_ullSize, 4u);
    EXPECT_TRUE(fs::exists(m_Root / "htdocs" / "resources" / "long" / file.m_strNameHash));
}

} // namespace
