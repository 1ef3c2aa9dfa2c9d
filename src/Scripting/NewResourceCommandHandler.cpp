/*
 * Handles the newresource console command. It parses a name and a language, then validates the
 * name and creates a folder under the resources directory. It writes the language template's files
 * into that folder and has the resource manager load the new resource, but does not start it.
 * Every check reports one error and returns before any later step runs, so a bad, overlong or
 * taken name creates nothing on disk.
 */
#include "Scripting/NewResourceCommandHandler.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ResourceTemplate.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace Orvane3D
{

namespace
{
constexpr const char* USAGE = "Usage: newresource NAME lua|javascript|squirrel";

// Resolves a virtual path to a native one through the current context's file system. The result is
// nullopt when there is no context, no file system, or the path does not resolve.
std::optional<std::string> NativePath(std::string_view path)
{
    Context* pContext = Context::GetCurrent();
    std::string strNative;
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr ||
        !pContext->GetFileSystem()->ResolvePath(path, strNative))
        return std::nullopt;
    return strNative;
}
} // namespace

bool CNewResourceCommandHandler::IsPlainName(const std::string& strName)
{
    // A name has 1 to MAX_NAME_LENGTH characters, and a leading '-' is refused even though '-' is
    // allowed later in the name. For example, "my-map_2" passes, while "-x" and "my map" fail.
    if (strName.empty() || strName.size() > MAX_NAME_LENGTH || strName[0] == '-')
        return false;
    for (char c : strName)
    {
        // Only ASCII letters, digits, '_' and '-' pass, so any non-ASCII byte, such as part of a
        // UTF-8 letter, rejects the name.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

void CNewResourceCommandHandler::Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient)
{
    std::istringstream words(szParameters != nullptr ? szParameters : "");
    std::string strName, strLanguage, strExtra;
    // At most three whitespace-separated words are read. A third word means surplus arguments, so
    // "newresource foo lua bar" is a usage error like a missing name.
    words >> strName >> strLanguage >> strExtra;
    // An unrecognised language gives no template, and that is reported with the usage line as
    // well.
    std::optional<CResourceTemplate> resourceTemplate = CResourceTemplate::ForLanguage(strLanguage);
    if (strName.empty() || !resourceTemplate || !strExtra.empty())
        return Report(LOG_ERROR, "%s", USAGE);
    if (!IsPlainName(strName))
        return Report(LOG_ERROR, "Cannot create resource %s: a name is letters, digits, '_' and '-' only",
                      strName.substr(0, MAX_NAME_LENGTH).c_str());
    std::optional<std::string> resources = NativePath("/resources");
    // The empty virtual path resolves to the base folder, which is used below to find
    // Documentation/types.
    std::optional<std::string> base = NativePath("");
    if (!resources || !base)
        return Report(LOG_ERROR, "Cannot create resource %s: no resources folder", strName.c_str());
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::path(*resources) / strName;
    // A name counts as taken if the manager already knows a resource by it or if anything already
    // exists at the target folder path.
    if (m_pResourceMgr->FindResourceByName(strName.c_str()) != nullptr || std::filesystem::exists(directory, error))
        return Report(LOG_ERROR, "Cannot create resource %s: the name is taken", strName.c_str());
    std::filesystem::create_directories(directory, error);
    if (error)
        return Report(LOG_ERROR, "Cannot create resource %s: unable to create its folder", strName.c_str());

    // The definitions are written beside the documentation; the editor finds them relative to the resource.
    const std::filesystem::path types = std::filesystem::path(*base) / "Documentation" / "types";
    // Gives the types folder relative to the new resource folder, with forward slashes on every
    // platform. For example, base /g and resources /g/resources give "../../Documentation/types"
    // for a resource in /g/resources/foo.
    std::string strTypes = std::filesystem::proximate(types, directory, error).generic_string();
    for (const CResourceTemplate::SFile& file : resourceTemplate->Files(strName, strTypes))
    {
        // Binary mode writes the template text byte for byte, with no newline translation, and
        // trunc replaces any existing file.
        std::ofstream stream(directory / file.m_strName, std::ios::binary | std::ios::trunc);
        stream << file.m_strText;
        if (!stream.good())
            return Report(LOG_ERROR, "Cannot create resource %s: unable to write its files", strName.c_str());
    }
    // Registers the resource under its virtual path /resources/NAME; the message below tells the
    // user how to start it.
    m_pResourceMgr->EnsureLoadedResource(strName.c_str(), "/resources/" + strName, "", false);
    std::string strDone =
        "Created resource " + strName + " (" + resourceTemplate->GetLanguage() + "); \"start " + strName + "\" runs it";
    Report(LOG_INFO, "%s", strDone.c_str());
}

} // namespace Orvane3D
