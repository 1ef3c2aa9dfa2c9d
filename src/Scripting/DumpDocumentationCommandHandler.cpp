/*
 * Handles a console command that dumps the server's script API into a Documentation directory
 * under the file system's root. Execute resolves that root, creates the directory and calls
 * WriteDocuments. WriteDocuments writes four XML files with tinyxml2: defines, event types,
 * commands and the reflected namespace tree. It then writes TypeScript, Lua and Squirrel
 * definitions into a types subdirectory. Each writer reports whether its file was saved, and
 * WriteDocuments runs them all even after a failure. m_ClassElements maps each reflected class to
 * its XML element while the tree is dumped, so derived classes can nest under their bases.
 */
#include "Scripting/DumpDocumentationCommandHandler.h"

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/FileSystem.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/Definitions/LuaDefinitionWriter.h"
#include "Scripting/Definitions/SquirrelDefinitionWriter.h"
#include "Scripting/Definitions/TypeScriptDefinitionWriter.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <tinyxml2.h>

namespace Orvane3D
{

namespace
{
// Placed as the first comment in Documentation.xml to explain the letters of each function's Mask
// attribute.
constexpr const char* MASK_LEGEND = "\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n"
                                    "        s - string\n        c - function/callback\n        x - class/instance\n"
                                    "        z - vector2D\n        v - vector3D\n        t - thiscall\n"
                                    "        | - optional arguments\n        * - infinite arguments\n"
                                    "        . - any type\n    ";

// A document that starts with the XML declaration and holds one root element.
tinyxml2::XMLElement* NewDocument(tinyxml2::XMLDocument& document, const char* szRoot)
{
    // tinyxml2 wraps this text in <? ?>, giving the XML declaration before the root.
    document.InsertFirstChild(document.NewDeclaration("xml version=\"1.0\" "));
    // InsertEndChild returns an XMLNode*; the node passed is the new element, so the cast matches
    // what is returned.
    return static_cast<tinyxml2::XMLElement*>(document.InsertEndChild(document.NewElement(szRoot)));
}

bool Save(tinyxml2::XMLDocument& document, const std::string& strPath)
{
    return document.SaveFile(strPath.c_str()) == tinyxml2::XML_SUCCESS;
}

bool SaveText(const std::string& strPath, const std::string& strText)
{
    // Binary mode writes the text's newlines unchanged, and trunc replaces any earlier file.
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file << strText;
    // good() is false when the file could not be opened or the write failed.
    return file.good();
}

// Comment text may not hold "--" nor end with "-", or the file would not be well-formed XML; descriptions come from
// scripts, so such runs are spaced out.
std::string CommentText(const std::string& strText)
{
    std::string strSafe;
    for (char c : strText)
    {
        // A hyphen after a hyphen gets a space before it, and a trailing hyphen gets one after it;
        // "a--b-" becomes "a- -b- ".
        if (c == '-' && !strSafe.empty() && strSafe.back() == '-')
            strSafe += ' ';
        strSafe += c;
    }
    if (!strSafe.empty() && strSafe.back() == '-')
        strSafe += ' ';
    return strSafe;
}

// Maps reflected property type codes to type names. Any code not listed returns nullptr, and
// DumpMembers then leaves out the Type attribute.
const char* TypeName(unsigned char type)
{
    switch (type)
    {
    case 0:
        return "void";
    case 1:
        return "bool";
    case 2:
        return "string";
    case 4:
        return "int";
    case 5:
    case 16:
        return "number";
    case 6:
        return "NetObject";
    case 7:
        return "Object";
    case 8:
        return "Vector2D";
    case 9:
        return "Vector3D";
    case 10:
        return "Vector4D";
    case 11:
        return "Matrix4x4";
    case 15:
        return "int64";
    default:
        return nullptr;
    }
}

const char* BoolText(bool bValue)
{
    return bValue ? "true" : "false";
}
} // namespace

void CDumpDocumentationCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    Context* pContext = Context::GetCurrent();
    std::string strBase;
    // Without a context, a file system or a resolved root, the command returns without writing or
    // logging anything.
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr ||
        !pContext->GetFileSystem()->ResolvePath("", strBase))
        return;
    // Adds a separator so the directory name joins onto the root path.
    if (!strBase.empty() && strBase.back() != '/')
        strBase += '/';
    std::string strDirectory = strBase + "Documentation";
    // An existing directory is left as it is, and its files are overwritten.
    mkdir(strDirectory.c_str(), 0755);
    WriteDocuments(strDirectory);
    // The message is logged whatever WriteDocuments returns.
    GetRegistry()->GetLogger()->Log(LOG_INFO, "Documentation dumped");
}

bool CDumpDocumentationCommandHandler::WriteDocuments(const std::string& strDirectory)
{
    bool bSaved = WriteDefines(strDirectory + "/Defines.xml");
    // The write call sits left of the &&, so it runs even when an earlier file failed.
    bSaved = WriteEventTypes(strDirectory + "/EventTypes.xml") && bSaved;
    bSaved = WriteCommands(strDirectory + "/Commands.xml") && bSaved;
    bSaved = WriteDocumentation(strDirectory + "/Documentation.xml") && bSaved;
    // The stored elements belong to the document WriteDocumentation destroyed on return, so the
    // map is emptied before any later dump.
    m_ClassElements.clear();
    return WriteEditorDefinitions(strDirectory + "/types") && bSaved;
}

bool CDumpDocumentationCommandHandler::WriteEditorDefinitions(const std::string& strDirectory)
{
    mkdir(strDirectory.c_str(), 0755);
    // One model is built and shared by all three definition writers.
    SApiModel model = SApiModel::Build(*m_pResourceMgr->GetScripting(), m_pResourceMgr->GetEvents());
    bool bSaved = SaveText(strDirectory + "/server.d.ts", CTypeScriptDefinitionWriter(model).Write());
    bSaved = SaveText(strDirectory + "/server.lua", CLuaDefinitionWriter(model).Write()) && bSaved;
    return SaveText(strDirectory + "/server.nut", CSquirrelDefinitionWriter(model).Write()) && bSaved;
}

bool CDumpDocumentationCommandHandler::WriteDefines(const std::string& strPath)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* pRoot = NewDocument(document, "Defines");
    for (const CDefineHandlers::SDefine& define : m_pResourceMgr->GetScripting()->GetDefineHandlers().GetDefines())
    {
        tinyxml2::XMLElement* pDefine = pRoot->InsertNewChildElement("Define");
        pDefine->SetAttribute("Name", define.strName.c_str());
        // Unsigned defines print uiValue; all others print the value from GetSigned.
        std::string strValue = define.bUnsigned ? std::to_string(define.uiValue) : std::to_string(define.GetSigned());
        pDefine->SetAttribute("Value", strValue.c_str());
    }
    return Save(document, strPath);
}

bool CDumpDocumentationCommandHandler::WriteEventTypes(const std::string& strPath)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* pRoot = NewDocument(document, "EventTypes");
    for (const auto& [uiKey, pType] : m_pResourceMgr->GetEvents().GetEventTypes())
    {
        // Each event type's description becomes a comment just before its element.
        pRoot->InsertEndChild(document.NewComment(CommentText(pType->GetDescription()).c_str()));
        tinyxml2::XMLElement* pElement = pRoot->InsertNewChildElement("EventType");
        pElement->SetAttribute("Name", pType->GetName().c_str());
        pElement->SetAttribute("Hash", std::to_string(pType->GetKey()).c_str());
        // An argument count of -1 leaves out the Arguments attribute.
        if (pType->GetArgumentCount() != -1)
            pElement->SetAttribute("Arguments", pType->GetArgumentCount());
        pElement->SetAttribute("CanPreventDefault", BoolText(pType->IsCancellable()));
    }
    return Save(document, strPath);
}

bool CDumpDocumentationCommandHandler::WriteCommands(const std::string& strPath)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* pRoot = NewDocument(document, "Commands");
    for (const auto& [uiKey, pHandler] : GetRegistry()->GetHandlers())
    {
        tinyxml2::XMLElement* pElement = pRoot->InsertNewChildElement("Command");
        pElement->SetAttribute("Name", pHandler->GetName().c_str());
        // The key is written as a decimal string attribute.
        pElement->SetAttribute("Hash", std::to_string(pHandler->GetKey()).c_str());
    }
    return Save(document, strPath);
}

bool CDumpDocumentationCommandHandler::WriteDocumentation(const std::string& strPath)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* pRoot = NewDocument(document, "Documentation");
    pRoot->InsertEndChild(document.NewComment(MASK_LEGEND));
    // The dump starts at the global namespace and recurses from there.
    DebugDumpNamespace(document, m_pResourceMgr->GetScripting()->GetGlobal(), pRoot);
    return Save(document, strPath);
}

void CDumpDocumentationCommandHandler::DumpMembers(tinyxml2::XMLDocument& document, const ReflectedMembers& members,
                                                   tinyxml2::XMLElement* pElement)
{
    for (const auto& pProperty : members.GetProperties())
    {
        tinyxml2::XMLElement* pChild = pElement->InsertNewChildElement("Property");
        pChild->SetAttribute("Name", pProperty->GetName());
        pChild->SetAttribute("ReadOnly", BoolText(pProperty->IsReadOnly()));
        // GetFlag's value is written as the Obsolete attribute.
        pChild->SetAttribute("Obsolete", BoolText(pProperty->GetFlag()));
        if (const char* szType = TypeName(pProperty->GetType()))
            pChild->SetAttribute("Type", szType);
    }
    for (const auto& pFunction : members.GetFunctions())
    {
        tinyxml2::XMLElement* pChild = pElement->InsertNewChildElement("Function");
        pChild->SetAttribute("Name", pFunction->GetName());
        pChild->SetAttribute("Mask", pFunction->GetFunction().GetMask());
        // Besides the full mask, the element records the count of required arguments.
        pChild->SetAttribute("RequiredArguments", pFunction->GetFunction().CalcArgumentCount());
        pChild->SetAttribute("Obsolete", BoolText(pFunction->GetFlag()));
    }
}

void CDumpDocumentationCommandHandler::DebugDumpNamespace(tinyxml2::XMLDocument& document,
                                                          const ReflectedNamespace* pNamespace,
                                                          tinyxml2::XMLElement* pParent)
{
    // The element is built detached and added to its parent at the end, so child namespaces follow
    // this namespace's classes within it.
    tinyxml2::XMLElement* pElement = document.NewElement("Namespace");
    pElement->SetAttribute("Name", pNamespace->GetName());
    DumpMembers(document, *pNamespace, pElement);
    for (const auto& pClass : pNamespace->GetClasses())
    {
        // A derived class goes inside its base's element; a base that has not been written (it lives in a namespace
        // written later) leaves the class in its own namespace.
        tinyxml2::XMLElement* pContainer = pElement;
        if (pClass->GetBase() != nullptr)
        {
            // Bases are found by pointer, and the map spans the whole dump, so a base written in
            // an earlier namespace is found.
            auto it = m_ClassElements.find(pClass->GetBase());
            if (it != m_ClassElements.end())
                pContainer = it->second;
        }
        tinyxml2::XMLElement* pClassElement = pContainer->InsertNewChildElement("Class");
        pClassElement->SetAttribute("Name", pClass->GetName());
        DumpMembers(document, *pClass, pClassElement);
        // Recorded after insertion so classes written later can nest under this one.
        m_ClassElements[pClass.get()] = pClassElement;
    }
    for (const auto& pChild : pNamespace->GetNamespaces())
        DebugDumpNamespace(document, pChild.get(), pElement);
    // Appended last, after all of its contents are built.
    pParent->InsertEndChild(pElement);
}

} // namespace Orvane3D
