#include "ResourceServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

const char* const DOCUMENTS[] = {"Defines.xml", "EventTypes.xml", "Commands.xml", "Documentation.xml"};

bool IsWellFormed(const fs::path& file)
{
    std::string strCommand = "xmllint --noout '" + file.string() + "'";
    return std::system(strCommand.c_str()) == 0;
}

const tinyxml2::XMLElement* FindByName(const tinyxml2::XMLElement* pParent, const char* szTag, const char* szName)
{
    for (const tinyxml2::XMLElement* pChild = pParent->FirstChildElement(szTag); pChild != nullptr;
         pChild = pChild->NextSiblingElement(szTag))
    {
        if (const char* szValue = pChild->Attribute("Name"); szValue != nullptr && std::string(szValue) == szName)
            return pChild;
    }
    return nullptr;
}

// The switch runs the command once the server is up; the console command writes the files again.
TEST(DumpDocumentationTest, SwitchAndCommandWriteWellFormedFiles)
{
    ResourceServer server;
    server.AddLuaResource("events", "addEvent('CustomEvent') print('custom event added')");
    ASSERT_TRUE(server.Start("<resource src=\"events\"/>", "", {"-dumpdoc"}));
    ServerProcess& process = server.Process();
    ASSERT_TRUE(process.WaitForOutput("Documentation dumped")) << process.Output();
    EXPECT_EQ(process.Output().find("is not recognized"), std::string::npos) << process.Output();

    const fs::path directory = process.Directory() / "Documentation";
    for (const char* szFile : DOCUMENTS)
    {
        ASSERT_TRUE(fs::exists(directory / szFile)) << szFile;
        EXPECT_TRUE(IsWellFormed(directory / szFile)) << szFile;
        fs::remove(directory / szFile);
    }
    // The editor definitions are written beside them (their content is checked in the server's unit tests).
    for (const char* szFile : {"server.d.ts", "server.lua", "server.nut"})
        EXPECT_GT(fs::file_size(directory / "types" / szFile), 0u) << szFile;
    // The start list ran before the switch, so the script's event type is not in the first dump: the console
    // command writes the files again, now with it.
    ASSERT_TRUE(process.WaitForOutput("custom event added"));
    process.WriteInput("dumpdoc\n");
    // Console lines run in order, so the files are written once the next line's output shows.
    ASSERT_TRUE(server.Console("say after the dump", "after the dump"));
    for (const char* szFile : DOCUMENTS)
        EXPECT_TRUE(IsWellFormed(directory / szFile)) << szFile;

    tinyxml2::XMLDocument events;
    ASSERT_EQ(events.LoadFile((directory / "EventTypes.xml").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* pCustom = FindByName(events.RootElement(), "EventType", "CustomEvent");
    ASSERT_NE(pCustom, nullptr);
    EXPECT_EQ(pCustom->Attribute("Arguments"), nullptr);
    EXPECT_STREQ(pCustom->Attribute("CanPreventDefault"), "true");
    const tinyxml2::XMLElement* pJoin = FindByName(events.RootElement(), "EventType", "OnPlayerJoin");
    ASSERT_NE(pJoin, nullptr);
    EXPECT_STREQ(pJoin->Attribute("Arguments"), "1");
    EXPECT_STREQ(pJoin->Attribute("CanPreventDefault"), "false");

    tinyxml2::XMLDocument commands;
    ASSERT_EQ(commands.LoadFile((directory / "Commands.xml").c_str()), tinyxml2::XML_SUCCESS);
    for (const char* szCommand : {"dumpdoc", "say", "start", "refresh"})
        EXPECT_NE(FindByName(commands.RootElement(), "Command", szCommand), nullptr) << szCommand;
}

} // namespace
