/*
 * Runs the server's dumpdoc handler into a temporary directory and checks the files it writes.
 * Each file must pass xmllint. Documentation.xml is then loaded and its functions are counted the
 * same way as the server's registered reflection tree; both counts must match, and each key must
 * occur once. A few spot checks follow on attributes and on derived classes being nested in their
 * base class.
 */
#include "Engine/Context.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServer.h"
#include "Scripting/DumpDocumentationCommandHandler.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{

using Counts = std::map<std::string, int>;

// Every function of the registered tree, keyed by its namespace path and name, or by its class and name (a derived
// class is written inside its base's element, which may sit in another namespace).
void CountRegistered(const ReflectedNamespace* pNamespace, const std::string& strPath, Counts& counts)
{
    // Paths start at "" and each level adds "/name", so the global namespace's functions are keyed
    // "/global::name".
    std::string strHere = strPath + "/" + pNamespace->GetName();
    for (const auto& pFunction : pNamespace->GetFunctions())
        counts[strHere + "::" + pFunction->GetName()]++;
    for (const auto& pClass : pNamespace->GetClasses())
    {
        for (const auto& pFunction : pClass->GetFunctions())
            counts[std::string(pClass->GetName()) + ":" + pFunction->GetName()]++;
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
        CountRegistered(pChild.get(), strHere, counts);
}

// The same from the written tree, where derived classes sit inside their bases.
void CountWritten(const tinyxml2::XMLElement* pElement, const std::string& strPath, Counts& counts)
{
    for (const tinyxml2::XMLElement* pChild = pElement->FirstChildElement(); pChild != nullptr;
         pChild = pChild->NextSiblingElement())
    {
        std::string strTag = pChild->Name();
        const char* szName = pChild->Attribute("Name");
        // A failed ASSERT here returns only from this call of CountWritten, not from the test.
        ASSERT_NE(szName, nullptr) << strTag;
        if (strTag == "Namespace")
            CountWritten(pChild, strPath + "/" + szName, counts);
        else if (strTag == "Class")
        {
            for (const tinyxml2::XMLElement* pFunction = pChild->FirstChildElement("Function"); pFunction != nullptr;
                 pFunction = pFunction->NextSiblingElement("Function"))
                counts[std::string(szName) + ":" + pFunction->Attribute("Name")]++;
            // Recurses with the same path, so derived classes nested in this class are counted
            // under their own names.
            CountWritten(pChild, strPath, counts);
        }
        else if (strTag == "Function" && pElement->Name() == std::string("Namespace"))
            counts[strPath + "::" + szName]++;
    }
}

// Returns the first child with the given tag and Name attribute, or nullptr.
const tinyxml2::XMLElement* FindChild(const tinyxml2::XMLElement* pParent, const char* szTag, const char* szName)
{
    for (const tinyxml2::XMLElement* pChild = pParent->FirstChildElement(szTag); pChild != nullptr;
         pChild = pChild->NextSiblingElement(szTag))
    {
        if (std::string(pChild->Attribute("Name")) == szName)
            return pChild;
    }
    return nullptr;
}

TEST(DumpDocumentationTest, EveryRegisteredNativeIsWrittenOnce)
{
    Context context;
    CGTAServer server;
    auto* pHandler =
        dynamic_cast<CDumpDocumentationCommandHandler*>(server.GetCommandHandlers().FindCommandHandler("dumpdoc"));
    ASSERT_NE(pHandler, nullptr);
    // dumpdoc must be marked as a restricted command.
    EXPECT_TRUE(pHandler->IsRestricted());

    // The process id in the name keeps concurrent runs apart.
    const fs::path directory = fs::temp_directory_path() / ("dumpdoc-" + std::to_string(getpid()));
    fs::create_directories(directory);
    ASSERT_TRUE(pHandler->WriteDocuments(directory.string()));
    for (const char* szFile : {"Defines.xml", "EventTypes.xml", "Commands.xml", "Documentation.xml"})
    {
        std::string strCommand = "xmllint --noout '" + (directory / szFile).string() + "'";
        // xmllint --noout prints nothing and exits 0 for a well-formed file.
        EXPECT_EQ(std::system(strCommand.c_str()), 0) << szFile;
    }

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile((directory / "Documentation.xml").c_str()), tinyxml2::XML_SUCCESS);
    // The directory is deleted as soon as the document is in memory.
    fs::remove_all(directory);
    const tinyxml2::XMLElement* pGlobal = document.RootElement()->FirstChildElement("Namespace");
    ASSERT_NE(pGlobal, nullptr);
    EXPECT_STREQ(pGlobal->Attribute("Name"), "global");
    // The root element must open with a comment.
    ASSERT_NE(document.RootElement()->FirstChild()->ToComment(), nullptr);

    Counts registered;
    Counts written;
    CountRegistered(server.GetScripting().GetGlobal(), "", registered);
    CountWritten(document.RootElement(), "", written);
    // Keeps an empty or nearly empty registry from passing the comparison below.
    EXPECT_GT(registered.size(), 100u);
    // Map equality needs the same keys with the same counts on both sides.
    EXPECT_EQ(written, registered);
    for (const auto& [strKey, iCount] : written)
        EXPECT_EQ(iCount, 1) << strKey << " is registered more than once";

    const tinyxml2::XMLElement* pAdd = FindChild(pGlobal, "Function", "addCommandHandler");
    ASSERT_NE(pAdd, nullptr);
    // Attributes are compared as exact strings, including the mask and the required argument
    // count.
    EXPECT_STREQ(pAdd->Attribute("Mask"), "sc|b");
    EXPECT_STREQ(pAdd->Attribute("RequiredArguments"), "2");
    EXPECT_STREQ(pAdd->Attribute("Obsolete"), "false");
    const tinyxml2::XMLElement* pEvent = FindChild(pGlobal, "Class", "Event");
    ASSERT_NE(pEvent, nullptr);
    EXPECT_NE(FindChild(pEvent, "Class", "CancellableEvent"), nullptr);
    // CancellableEvent appears only inside Event, not again at the top level of global.
    EXPECT_EQ(FindChild(pGlobal, "Class", "CancellableEvent"), nullptr);
}

} // namespace
