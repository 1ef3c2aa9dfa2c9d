#pragma once

#include "Scripting/ResourceCommandHandler.h"

#include <string>
#include <unordered_map>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace Orvane3D
{

class ReflectedClass;
class ReflectedMembers;
class ReflectedNamespace;

// The console command "dumpdoc": writes the script interface of the running server (definitions, event types,
// commands and the namespace tree) as four XML files in "Documentation" beside the executable, and the editor
// definitions of the same interface for each language in "Documentation/types".
class CDumpDocumentationCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;

    // Writes the four files into the directory (which must exist) and the editor definitions into its "types"
    // folder; false when one could not be saved.
    bool WriteDocuments(const std::string& strDirectory);

private:
    bool WriteDefines(const std::string& strPath);
    bool WriteEventTypes(const std::string& strPath);
    bool WriteCommands(const std::string& strPath);
    bool WriteDocumentation(const std::string& strPath);
    bool WriteEditorDefinitions(const std::string& strDirectory);
    void DebugDumpNamespace(tinyxml2::XMLDocument& document, const ReflectedNamespace* pNamespace,
                            tinyxml2::XMLElement* pParent);
    // Properties, then functions, into the element.
    static void DumpMembers(tinyxml2::XMLDocument& document, const ReflectedMembers& members,
                            tinyxml2::XMLElement* pElement);

    // The element written for each class, so that derived classes go inside their base's.
    std::unordered_map<const ReflectedClass*, tinyxml2::XMLElement*> m_ClassElements;
};

} // namespace Orvane3D
